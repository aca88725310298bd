// GUIDs and CoCreateGuid (random version-4 GUIDs from the host's random source).
#pragma once
#include "platform/wintypes.h"

using HRESULT = LONG;
#ifndef S_OK
#define S_OK ((HRESULT)0L)
#endif
#ifndef E_FAIL
#define E_FAIL ((HRESULT)0x80004005L)
#endif
#ifndef E_INVALIDARG
#define E_INVALIDARG ((HRESULT)0x80070057L)
#endif

struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};
static_assert(sizeof(GUID) == 16);

extern "C" {
// Null guid: E_INVALIDARG.
WINAPI_EXPORT HRESULT CoCreateGuid(GUID* guid);
}
