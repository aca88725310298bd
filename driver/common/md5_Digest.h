// MD5 message digest (RFC 1321), used to make the printer identifier. One
// context per digest; no shared state.
#pragma once

#include "platform/wintypes.h"

struct Md5Context {
  DWORD state[4];   // A, B, C, D
  DWORD count[2];   // message length in bits, low word first
  BYTE buffer[64];  // input not yet transformed
};

void md5_Init(Md5Context* ctx);
// Adds n bytes of input; any n, any number of calls.
void md5_Update(Md5Context* ctx, const void* bytes, DWORD n);
// Pads, writes the 16-byte digest and wipes the context.
void md5_Final(Md5Context* ctx, BYTE digest[16]);
// One 64-byte block into state.
void md5_Transform(DWORD state[4], const BYTE block[64]);
