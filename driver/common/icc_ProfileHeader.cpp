/*
 * Reads the first 132 bytes of a file and compares four-byte signatures at offsets 36, 16, 12 and
 * 20 in that order, returning the first mismatch as a negative code.
 */
#include "driver/common/icc_ProfileHeader.h"

#include <cstring>

#include "platform/winfile.h"
#include "platform/winhandle.h"

namespace {
bool is(const BYTE* p, const char* sig) { return std::memcmp(p, sig, 4) == 0; }
}  // namespace

INT icc_CheckProfileHeader(LPCSTR path) {
  if (path == nullptr) return -1;
  HANDLE f = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return -2;
  BYTE h[132];
  DWORD got = 0;
  INT r = 0;
  if (!ReadFile(f, h, sizeof h, &got, nullptr) || got != sizeof h) r = -3;
  else if (!is(h + 36, "acsp")) r = -5;
  else if (!is(h + 16, "RGB ") || !(is(h + 12, "mntr") || is(h + 12, "scnr"))) r = -6;
  else if (!is(h + 20, "XYZ ") && !is(h + 20, "Lab ")) r = -7;
  // A failed close is reported only when the header passed, so an earlier cause survives.
  if (!CloseHandle(f) && r == 0) r = -4;
  return r;
}
