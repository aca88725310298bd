// Records of the calls that leave the process, and those calls: the shell,
// help, process starts, sounds and the common file dialogs answer at once
// from what tests set up, and start nothing.
#include "windows/call_records.h"

#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "platform/commdlg.h"
#include "platform/htmlhelp.h"
#include "platform/shellapi.h"
#include "platform/tavo_sim_window.h"
#include "platform/winerror.h"
#include "platform/winprocess.h"
#include "platform/winsync.h"

namespace tavo::win {
namespace {

// The texts are copies, but function is kept as a bare pointer, so it must outlive the record; the
// callers here pass string literals. An empty optional stands for a text that was null.
struct Call {
  const char* function;
  HWND window;
  std::optional<std::u16string> text[4];
  ULONG_PTR n1, n2;
};

// State shared by the recording functions and the tavo_sim_ calls; lock guards the other fields.
struct Calls {
  std::mutex lock;
  std::deque<Call> calls;
  // Answers are used first in, first out. An entry without a value is a queued Cancel.
  std::deque<std::optional<std::u16string>> fileAnswers;
  BOOL processOk = TRUE;
  DWORD processError = 0;
  DWORD dialogError = 0;
  DWORD nextId = 0x1000;
};

// Created on first use and not deleted, so the records stay usable while other static objects are
// being destroyed at exit.
Calls& calls() {
  static auto* c = new Calls;
  return *c;
}

BOOL fileDialog(const char* name, OPENFILENAMEW* ofn) {
  Calls& c = calls();
  // A null or wrongly sized structure is turned away before anything else, so the call is not
  // recorded and no queued answer is used up.
  if (!ofn || ofn->lStructSize != sizeof(OPENFILENAMEW)) {
    std::lock_guard g(c.lock);
    c.dialogError = CDERR_STRUCTSIZE;
    return FALSE;
  }
  // RecordCall takes the same non-recursive mutex, so it has to run before the lock below is
  // taken. It also has to come before lpstrFile is overwritten, so that the record shows the
  // caller's initial file name.
  RecordCall(name, ofn->hwndOwner, ofn->lpstrInitialDir, ofn->lpstrFile, ofn->lpstrTitle, nullptr, ofn->Flags,
             ofn->nFilterIndex);
  std::optional<std::u16string> answer;
  {
    std::lock_guard g(c.lock);
    // Resetting the error lets a caller tell Cancel, which leaves 0, from a failure. An empty
    // queue gives the same result as a queued Cancel.
    c.dialogError = 0;
    if (!c.fileAnswers.empty()) {
      answer = c.fileAnswers.front();
      c.fileAnswers.pop_front();
    }
  }
  if (!answer) return FALSE;  // the user's Cancel
  const std::u16string& path = *answer;
  // The extra one is for the terminator: a path of 12 characters needs nMaxFile of at least 13.
  // The answer has already left the queue, so a retry with a larger buffer gets the next one.
  if (!ofn->lpstrFile || path.size() + 1 > ofn->nMaxFile) {
    std::lock_guard g(c.lock);
    c.dialogError = FNERR_BUFFERTOOSMALL;
    if (ofn->lpstrFile && ofn->nMaxFile >= 1) ofn->lpstrFile[0] = static_cast<WCHAR>(path.size() + 1);
    return FALSE;
  }
  path.copy(ofn->lpstrFile, path.size());
  ofn->lpstrFile[path.size()] = 0;
  // For C:\docs\a.txt the last separator is at 7, so the name starts at 8; the dot is at 9 and the
  // extension offset is 10. In C:\a.b\c the dot at 4 lies before the name at 7, so it belongs to a
  // folder and the extension offset is 0.
  const size_t slash = path.find_last_of(u"\\/");
  const size_t nameAt = slash == std::u16string::npos ? 0 : slash + 1;
  const size_t dot = path.find_last_of(u'.');
  ofn->nFileOffset = static_cast<WORD>(nameAt);
  ofn->nFileExtension = static_cast<WORD>(dot != std::u16string::npos && dot >= nameAt ? dot + 1 : 0);
  if (ofn->lpstrFileTitle && ofn->nMaxFileTitle > 0) {
    const std::u16string title = path.substr(nameAt);
    // A title that does not fit is cut to leave room for the terminator, and the call still
    // succeeds.
    const size_t n = std::min<size_t>(title.size(), ofn->nMaxFileTitle - 1);
    title.copy(ofn->lpstrFileTitle, n);
    ofn->lpstrFileTitle[n] = 0;
  }
  return TRUE;
}

}  // namespace

// Copies the texts, so callers may reuse their buffers afterwards. A pointer that really holds an
// integer resource identifier cannot be read as a string and is stored as if it were null. The
// lock is taken here, so a caller must not already hold it.
void RecordCall(const char* function, HWND window, const WCHAR* t1, const WCHAR* t2, const WCHAR* t3,
                const WCHAR* t4, ULONG_PTR n1, ULONG_PTR n2) {
  Call call{function, window, {}, n1, n2};
  const WCHAR* t[4] = {t1, t2, t3, t4};
  for (int i = 0; i < 4; ++i)
    if (t[i] && !IS_INTRESOURCE(t[i])) call.text[i] = std::u16string(t[i]);
  Calls& c = calls();
  std::lock_guard g(c.lock);
  c.calls.push_back(std::move(call));
}

}  // namespace tavo::win

using namespace tavo::win;

extern "C" {

HINSTANCE ShellExecuteW(HWND window, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, INT show) {
  RecordCall("ShellExecuteW", window, verb, file, parameters, directory, static_cast<ULONG_PTR>(show), 0);
  // ShellExecuteW reports success with a value above 32, so callers take this as a successful
  // start.
  return reinterpret_cast<HINSTANCE>(static_cast<ULONG_PTR>(42));
}

HWND HtmlHelpW(HWND caller, LPCWSTR file, UINT command, DWORD_PTR data) {
  RecordCall("HtmlHelpW", caller, file, nullptr, nullptr, nullptr, command, data);
  return nullptr;
}

BOOL WinHelpW(HWND window, LPCWSTR helpFile, UINT command, ULONG_PTR data) {
  RecordCall("WinHelpW", window, helpFile, nullptr, nullptr, nullptr, command, data);
  return TRUE;
}

BOOL MessageBeep(UINT type) {
  RecordCall("MessageBeep", nullptr, nullptr, nullptr, nullptr, nullptr, type, 0);
  return TRUE;
}

BOOL CreateProcessW(LPCWSTR application, LPWSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL,
                    DWORD flags, LPVOID, LPCWSTR directory, STARTUPINFOW* startup, PROCESS_INFORMATION* info) {
  // Recorded before the outcome is decided, so starts that are set to fail show up too.
  RecordCall("CreateProcessW", nullptr, application, commandLine, directory, nullptr, flags,
             startup ? startup->wShowWindow : 0);
  Calls& c = calls();
  BOOL ok;
  DWORD err;
  DWORD id;
  {
    std::lock_guard g(c.lock);
    ok = c.processOk;
    err = c.processError;
    // The step comes before the read: the first process gets 0x1004 and its thread 0x1005. Steps
    // of 4 keep a thread's number from meeting the next process's, and a failed start uses up a
    // number as well.
    id = c.nextId += 4;
  }
  if (!ok) {
    SetLastError(err);
    return FALSE;
  }
  // Tested after the configured failure, so an error set by a test wins over
  // ERROR_INVALID_PARAMETER.
  if (!application && !commandLine) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Both handles are new manual-reset events, so repeated waits on them succeed. The caller closes
  // them as it would real process handles; without info none are created.
  if (info) {
    // Signalled at once: the process has already ended.
    info->hProcess = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    info->hThread = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    info->dwProcessId = id;
    info->dwThreadId = id + 1;
  }
  return TRUE;
}

BOOL GetOpenFileNameW(OPENFILENAMEW* ofn) { return fileDialog("GetOpenFileNameW", ofn); }
BOOL GetSaveFileNameW(OPENFILENAMEW* ofn) { return fileDialog("GetSaveFileNameW", ofn); }

DWORD CommDlgExtendedError() {
  std::lock_guard g(calls().lock);
  return calls().dialogError;
}

// A null path queues a Cancel. Each dialog that gets past the size check takes one entry.
void tavo_sim_QueueFileDialogAnswer(LPCWSTR path) {
  std::lock_guard g(calls().lock);
  calls().fileAnswers.push_back(path ? std::optional<std::u16string>(path) : std::nullopt);
}

// Holds for later CreateProcessW calls until it is set again or cleared; error matters only while
// ok is false.
void tavo_sim_SetCreateProcessResult(BOOL ok, DWORD error) {
  std::lock_guard g(calls().lock);
  calls().processOk = ok;
  calls().processError = error;
}

DWORD tavo_sim_GetCallCount() {
  std::lock_guard g(calls().lock);
  return static_cast<DWORD>(calls().calls.size());
}

// The texts in out point into the stored record. Later calls are appended to the deque and leave
// them valid, but tavo_sim_ClearCalls ends their life.
BOOL tavo_sim_GetCall(DWORD index, TAVO_SIM_CALL* out) {
  std::lock_guard g(calls().lock);
  auto& v = calls().calls;
  if (!out || index >= v.size()) return FALSE;
  const Call& c = v[index];
  auto text = [](const std::optional<std::u16string>& t) -> const WCHAR* { return t ? t->c_str() : nullptr; };
  *out = TAVO_SIM_CALL{c.function, c.window, text(c.text[0]), text(c.text[1]), text(c.text[2]), text(c.text[3]),
                       c.n1, c.n2};
  return TRUE;
}

// Also drops unused dialog answers and makes process starts succeed again, so one test's setup
// does not reach the next. Process numbers carry on from where they were.
void tavo_sim_ClearCalls() {
  std::lock_guard g(calls().lock);
  calls().calls.clear();
  calls().fileAnswers.clear();
  calls().processOk = TRUE;
  calls().processError = 0;
}

}  // extern "C"
