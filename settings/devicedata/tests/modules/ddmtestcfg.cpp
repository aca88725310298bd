// A driver configuration library as the device-data library finds it: its
// string 32766 names the settings-access library (the package's own unless
// the build names another).
#include <cstring>

#include "platform/wintypes.h"

TAVO_EXPORT INT TavoResLoadStringW(UINT id, WCHAR* buffer, INT capacity) {
#ifndef DDM_TEST_ACCESS_LIBRARY
#define DDM_TEST_ACCESS_LIBRARY u"tavojdm.dll"
#endif
  static const char16_t kName[] = DDM_TEST_ACCESS_LIBRARY;
  if (id != 32766) return 0;
  const INT n = static_cast<INT>(sizeof kName / 2 - 1);
  if (capacity <= 0) return n;
  const INT copy = n < capacity - 1 ? n : capacity - 1;
  std::memcpy(buffer, kName, static_cast<size_t>(copy) * 2);
  buffer[copy] = 0;
  return copy;
}
