// A configuration library that calls back into GDI from its document
// events, as the user-interface library does: at STARTDOCPOST it sends an
// escape on the context, at ENDPAGE it draws a black square on the page
// (its stamp). What the calls answered is kept for the test.
#include <mutex>
#include <string>

#include "platform/wingdi.h"
#include "platform/wingdi_print.h"
#include "platform/winload.h"

namespace {

std::mutex g_lock;
std::string g_said;

void note(const std::string& s) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_said += s + "\n";
}

}  // namespace

extern "C" {

TAVO_EXPORT int DrvDocumentEvent(HANDLE, HDC dc, int event, ULONG, PVOID, ULONG, PVOID) {
  if (event == DOCUMENTEVENT_STARTDOCPOST) {
    const WORD privateCode = 0x5001;
    note("escape " + std::to_string(ExtEscape(dc, QUERYESCSUPPORT, 2, reinterpret_cast<LPCSTR>(&privateCode), 0,
                                              nullptr)));
  } else if (event == DOCUMENTEVENT_ENDPAGE) {
    HGDIOBJ old = SelectObject(dc, GetStockObject(BLACK_BRUSH));
    note("stamp " + std::to_string(PatBlt(dc, 100, 100, 50, 50, PATCOPY)));
    SelectObject(dc, old);
  }
  return DOCUMENTEVENT_SUCCESS;
}

// What the events' calls answered since the last take; its length.
TAVO_EXPORT int EVDRAW_Take(char* buffer, int size) {
  std::lock_guard<std::mutex> hold(g_lock);
  const int n = static_cast<int>(g_said.size());
  if (buffer != nullptr && size > n) {
    g_said.copy(buffer, g_said.size());
    buffer[n] = '\0';
  }
  g_said.clear();
  return n;
}

}  // extern "C"
