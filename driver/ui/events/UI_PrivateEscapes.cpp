// Private escapes, sending side.
#include "driver/ui/events/UI_PrivateEscapes.h"

#include "platform/wingdi_print.h"

// Everything here ends in one ExtEscape call: the other functions only pair a buffer with its byte
// size, so the null DC check here covers them all.
INT UI_Escape(HDC dc, WORD code, DWORD inSize, const void* in, DWORD outSize, void* out) {
  if (dc == nullptr) return 0;
  return ExtEscape(dc, code, static_cast<int>(inSize), static_cast<LPCSTR>(in), static_cast<int>(outSize),
                   static_cast<LPSTR>(out));
}

INT UI_EscapeU32(HDC dc, WORD code, DWORD value) { return UI_Escape(dc, code, sizeof value, &value, 0, nullptr); }

INT UI_EscapeU16(HDC dc, WORD code, WORD value) { return UI_Escape(dc, code, sizeof value, &value, 0, nullptr); }

INT UI_GetJobDevmode(HDC dc, DrvDevmode* dm) {
  // Stopped here because the size passed on is fixed and would promise 5456 bytes behind a null
  // pointer.
  if (dm == nullptr) return 0;
  return UI_Escape(dc, DRVESC_GETDEVMODE, 0, nullptr, sizeof(DrvDevmode), dm);
}

INT UI_SetJobDevmode(HDC dc, const DrvDevmode* dm) {
  if (dm == nullptr) return 0;
  return UI_Escape(dc, DRVESC_SETDEVMODE, sizeof(DrvDevmode), dm, 0, nullptr);
}

INT UI_QueryU32(HDC dc, WORD code, DWORD* value) {
  DWORD v = 0;
  const INT r = UI_Escape(dc, code, 0, nullptr, sizeof v, &v);
  // A failed escape reads as 0, the same as a real answer of 0; only the returned r tells them
  // apart.
  if (value != nullptr) *value = r > 0 ? v : 0;
  return r;
}
