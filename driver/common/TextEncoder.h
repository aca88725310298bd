// Text encoder: the reversible scramble + Base64 form in which text settings
// (fax sub-addresses and passwords, encoded text options, texts an outside
// tool asks to encode) are stored and sent, plus the small conversions that
// live beside it.
//
// The scramble is obfuscation, not protection: anyone holding a package
// build can reverse it. Every deliverable links this one unit so that text
// scrambled by one of them is readable by all the others.
//
// Buffers handed out by this unit come from GlobalAlloc (zero-filled); the
// caller frees them with GlobalFree (or sys_GlobalFreeSafe).
#pragma once

#include "platform/wintypes.h"

// Status values of the coder routines.
enum : INT {
  ENC_OK = 0,
  ENC_ERR_NULL = -1,       // a null pointer argument
  ENC_ERR_LENGTH = -2,     // a length or capacity that is not positive
  ENC_ERR_CAPACITY = -3,   // the output capacity is too small
  ENC_ERR_BADTEXT = -4,    // not well-formed Base64 (bad character, cut-off group, data after padding)
  ENC_ERR_ALLOC = -10,     // work buffer not allocated, or a negative length
};

// The scramble key: four bytes, one value for the whole package.
// kEncDefaultKey is the built-in default. A machine may override it with the
// registry value ENC_KEY_REG_VALUE (REG_BINARY of exactly 4 bytes) under
// HKEY_LOCAL_MACHINE\ENC_KEY_REG_PATH; every deliverable on that machine then
// reads the same override. A value of any other type or size is ignored.
inline constexpr BYTE kEncDefaultKey[4] = {0x5A, 0xC3, 0x17, 0x8E};
#define ENC_KEY_REG_PATH u"SOFTWARE\\Tavo\\TextEncoder"
#define ENC_KEY_REG_VALUE u"ScrambleKey"

// Copies the key in use into key[0..3]. Read on first use and cached for the
// process; thread-safe.
void enc_GetKey(BYTE key[4]);
// Drops the cached key so the next use reads the setting again (for a
// changed override; tests).
void enc_ReloadKey();

// Scrambles n bytes of src into dst (capacity bytes): byte k XOR key[k mod 4].
// Applied to scrambled bytes it gives the plain bytes back. *outLen = bytes
// written, also after ENC_ERR_CAPACITY (the whole groups that fitted).
// Returns ENC_OK, ENC_ERR_NULL, ENC_ERR_LENGTH (n or capacity <= 0),
// ENC_ERR_CAPACITY (capacity < n). src and dst may be the same buffer.
INT ZelkEncrypt(const BYTE* src, INT n, BYTE* dst, INT* outLen, INT capacity);

// Standard Base64 (RFC 4648 alphabet, '=' padding, no line breaks) of n bytes.
// Needs capacity >= 4*ceil(n/3) + 1 although no terminator is written (callers
// supply zero-filled buffers). *outLen = 4*ceil(n/3).
// Returns ENC_OK, ENC_ERR_NULL, ENC_ERR_LENGTH, ENC_ERR_CAPACITY.
INT ZelkBinToB64(const BYTE* src, INT n, char* dst, INT* outLen, INT capacity);

// True for the blanks the decoder skips: codes 9-13 and 32.
BOOL ZelkIsB64Space(INT c);

// Decodes at most n characters of Base64 text (a NUL ends it earlier);
// blanks anywhere are skipped. Needs capacity >= 3*ceil(n/4).
// *outLen = decoded bytes (0 on any error).
// Returns ENC_OK, ENC_ERR_NULL, ENC_ERR_LENGTH, ENC_ERR_CAPACITY, or
// ENC_ERR_BADTEXT for a character outside the alphabet, a final group of
// fewer than four characters, misplaced '=' or data after the padding.
INT ZelkB64ToBin(const char* src, INT n, BYTE* dst, INT* outLen, INT capacity);

// Base64 length of n bytes plus a terminator: (n + 2) / 3 * 4 + 1;
// ENC_ERR_ALLOC for a negative n or one whose size does not fit an INT.
INT enc_Base64Size(INT n);

// Scramble, then Base64 into dst (capacity characters). Status of the first
// step that fails; ENC_ERR_ALLOC when the work buffer cannot be allocated.
INT enc_ScrambleBase64(const BYTE* src, INT n, char* dst, INT* outLen, INT capacity);

// Decode, then unscramble into dst (capacity bytes); statuses as above.
INT enc_Base64Unscramble(const char* src, INT n, BYTE* dst, INT* outLen, INT capacity);

// Mode 1 encodes a wide text (through the ANSI code page), any other mode
// decodes one. Returns 1 with a new zero-terminated wide string in *out
// (GlobalFree), or 0 with *out unchanged (null or empty text, a text the
// code page cannot convert, a coder error).
BOOL enc_EncodeText(INT mode, LPCWSTR text, LPWSTR* out);

// Wide text -> new zero-terminated text in the code page (checked with
// sys_CheckCodePage). Returns 1 with *outLen = bytes without the terminator,
// or 0 with *out null.
BOOL sys_WideToCodePage(LPCWSTR text, char** out, INT* outLen, UINT codePage);

// Zero-terminated text in the code page -> new wide text. Returns 1 with
// *outCount = characters including the terminator, or 0 with *out null.
BOOL sys_CodePageToWide(const char* text, LPWSTR* out, INT* outCount, UINT codePage);

// 1 (Letter region) or 2 (A4 region) from the user's country. lookUp 0
// answers 2 without looking anything up. Cached for the process otherwise.
INT sys_GetPaperRegion(BOOL lookUp);
// Region 1 or 2 becomes the cached answer of sys_GetPaperRegion; other
// values are ignored.
void sys_SetMeasureOverride(INT region);
// The rule behind it: 1 for dialling codes 1-2, 50-59 and 500-599, else 2.
INT sys_PaperRegionOfCountry(DWORD countryCode);

// Signed unit conversions, rounding half away from zero
// (850 hundredths of an inch <-> 2159 tenths of a millimetre).
LONG sys_TenthMmToHundredthInch(LONG tenthMm);
LONG sys_HundredthInchToTenthMm(LONG hundredthInch);

// Splits a hundredths value: 850 -> 8 and 50 (oneDigit: 8 and 5).
// Returns 1, or 0 when an out pointer is null.
BOOL sys_SplitHundredths(BOOL oneDigit, WORD value, WORD* intPart, WORD* fraction);

// True when the file exists and was last written at least `seconds` seconds
// ago (a file written in the future is not older).
BOOL sys_IsFileOlderThan(LPCWSTR path, DWORD seconds);
