// A configuration library for the printer-context tests: its
// DrvDocumentEvent notes each event with its input, and how many calls the
// recording rendering library had seen by then, so a test can lay the
// events among the driver's calls.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "driver/graphics/tests/recorder/ZbRecorder.h"
#include "platform/wingdi_print.h"
#include "platform/winload.h"

namespace {

std::mutex g_lock;
std::vector<std::string> g_trace;

int recorderCount() {
  HMODULE m = GetModuleHandleW(u"zbreczd.dll");
  auto count = m ? tavo_proc<ZBREC_CountFn>(m, "ZBREC_Count") : nullptr;
  return count ? count() : 0;
}

}  // namespace

extern "C" {

TAVO_EXPORT int DrvDocumentEvent(HANDLE, HDC dc, int event, ULONG inSize, PVOID in, ULONG, PVOID) {
  std::string note = "event " + std::to_string(event) + " at " + std::to_string(recorderCount());
  if (event == DOCUMENTEVENT_STARTDOCPOST && in != nullptr && inSize >= sizeof(LONG)) {
    LONG job = 0;
    std::memcpy(&job, in, sizeof job);
    note += " job " + std::to_string(job);
  }
  if (event == DOCUMENTEVENT_ESCAPE && in != nullptr && inSize >= sizeof(DOCEVENT_ESCAPE))
    note += " escape " + std::to_string(static_cast<const DOCEVENT_ESCAPE*>(in)->iEscape);
  if (dc == nullptr) note += " nodc";
  std::lock_guard<std::mutex> hold(g_lock);
  g_trace.push_back(note);
  return DOCUMENTEVENT_SUCCESS;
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
