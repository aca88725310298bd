// A configuration library for the document-event tests: its
// DrvDocumentEvent hands every event to the real library (tavoiu) and notes
// each event's answer and each escape sent on the DC meanwhile (GDI reports
// every ExtEscape as DOCUMENTEVENT_ESCAPE first), so a test reads what the
// library sent the graphics driver, in order.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/wingdi_print.h"
#include "platform/winload.h"

namespace {

using EventFn = int (*)(HANDLE, HDC, int, ULONG, PVOID, ULONG, PVOID);

std::mutex g_lock;
std::vector<std::string> g_trace;

EventFn real() {
  static HMODULE ui = LoadLibraryW(u"tavoiu.dll");
  static EventFn fn = ui ? tavo_proc<EventFn>(ui, "DrvDocumentEvent") : nullptr;
  return fn;
}

void note(std::string s) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_trace.push_back(std::move(s));
}

}  // namespace

extern "C" {

TAVO_EXPORT int DrvDocumentEvent(HANDLE printer, HDC dc, int event, ULONG inSize, PVOID in, ULONG outSize,
                                 PVOID out) {
  if (event == DOCUMENTEVENT_ESCAPE && in != nullptr && inSize >= sizeof(DOCEVENT_ESCAPE)) {
    const auto* e = static_cast<const DOCEVENT_ESCAPE*>(in);
    char line[96];
    std::snprintf(line, sizeof line, "esc %04X in %d out %lu", static_cast<unsigned>(e->iEscape & 0xFFFF),
                  e->cjInput, static_cast<unsigned long>(outSize));
    note(line);
    // A stamp state's value tells the two halves of the transfer apart.
    if ((e->iEscape & 0xFFFF) == 0x5021 && e->cjInput >= 2 && e->pvInData != nullptr) {
      unsigned short v = 0;
      std::memcpy(&v, e->pvInData, 2);
      note("state " + std::to_string(v));
    }
  }
  EventFn f = real();
  const int r = f ? f(printer, dc, event, inSize, in, outSize, out) : DOCUMENTEVENT_UNSUPPORTED;
  if (event != DOCUMENTEVENT_ESCAPE) note("event " + std::to_string(event) + " = " + std::to_string(r));
  return r;
}

// The notes so far, one a line; cleared by the call.
TAVO_EXPORT int EVTRACE_Take(char* buffer, int size) {
  std::lock_guard<std::mutex> hold(g_lock);
  std::string all;
  for (const std::string& n : g_trace) all += n + "\n";
  g_trace.clear();
  const int n = static_cast<int>(all.size());
  if (buffer != nullptr && size > n) std::memcpy(buffer, all.c_str(), all.size() + 1);
  return n;
}
}
