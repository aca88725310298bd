/*
 * Fills a GUID with 16 random bytes from getrandom, looping over short reads, then stamps the
 * version and variant bits; guid is written only on success.
 */
#include "platform/winguid.h"

#include <sys/random.h>

#include <cstring>

extern "C" HRESULT CoCreateGuid(GUID* guid) {
  if (!guid) return E_INVALIDARG;
  BYTE b[16];
  size_t got = 0;
  while (got < sizeof b) {
    ssize_t n = getrandom(b + got, sizeof b - got, 0);
    if (n <= 0) return E_FAIL;
    got += static_cast<size_t>(n);
  }
  b[7] = static_cast<BYTE>((b[7] & 0x0F) | 0x40);  // version 4 (high nibble of Data3)
  b[8] = static_cast<BYTE>((b[8] & 0x3F) | 0x80);  // variant 1
  std::memcpy(guid, b, sizeof b);
  return S_OK;
}
