// The modal loop of dialogs and property sheets, and what drives it in tests.
#include <cstdio>
#include <vector>

#include "platform/tavo_sim_window.h"
#include "platform/winerror.h"
#include "windows/window_internal.h"

namespace tavo::win {

// Pumps messages for a modal window until its done flag, or its dialog record, says it has ended,
// and gives an installed driver a turn whenever the queue is empty. The driver and idle limit are
// shared under Lock(), while the stack of modal windows is kept per thread. If the driver declines
// and no work comes, the loop closes the window itself.
bool WaitForWork(const std::shared_ptr<ThreadQueue>& q, DWORD maxRealMs);
void QueueScriptedDialogResult(INT_PTR result);

namespace {

struct Driver {
  tavo_sim_ModalDriver fn = nullptr;
  void* context = nullptr;
  DWORD idleLimit = 5000;
};

Driver& driver() {
  static auto* d = new Driver;
  return *d;
}

thread_local std::vector<HWND> t_modalStack;

bool ended(HWND window, const bool* done) {
  if (done) return *done;
  auto w = Find(window);
  if (!w) return true;
  std::lock_guard g(Lock());
  return !w->dialog || w->dialog->ended;
}

}  // namespace

void RunModalLoop(HWND window, const bool* done, int kind) {
  auto q = CurrentQueue();
  HWND owner = GetWindow(window, GW_OWNER);
  const bool ownerWasEnabled = owner && IsWindowEnabled(owner);
  if (ownerWasEnabled) EnableWindow(owner, FALSE);
  t_modalStack.push_back(window);
  DWORD step = 0;
  int closeTries = 0;
  while (!ended(window, done)) {
    MSG m;
    if (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.message == WM_QUIT) {
        // Posted again so that an outer loop also sees the quit.
        PostQuitMessage(static_cast<int>(m.wParam));
        break;
      }
      if (!IsDialogMessageW(window, &m)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
      }
      continue;
    }
    tavo_sim_ModalDriver fn;
    void* ctx;
    DWORD limit;
    {
      std::lock_guard g(Lock());
      fn = driver().fn;
      ctx = driver().context;
      limit = driver().idleLimit;
    }
    // Called on copies taken above, outside the lock. A true answer means another round: the queue
    // is drained first and step is one higher.
    if (fn && fn(ctx, window, step++)) continue;
    if (ended(window, done)) break;
    // A limit of 0 becomes a wait of 1 ms.
    if (WaitForWork(q, limit ? limit : 1)) continue;
    // Nobody is going to end it: the close box, then a plain end.
    if (closeTries++ == 0) {
      std::fprintf(stderr, "tavo: modal %s %p idle, closed\n", kind ? "sheet" : "dialog", static_cast<void*>(window));
      PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    } else if (!done) {
      EndDialog(window, IDCANCEL);
    } else {
      break;
    }
  }
  t_modalStack.pop_back();
  // Only the call that disabled the owner enables it again, so a nested modal window leaves it
  // disabled for the outer one.
  if (ownerWasEnabled && IsWindow(owner)) EnableWindow(owner, TRUE);
}

}  // namespace tavo::win

using namespace tavo::win;

extern "C" {

void tavo_sim_SetModalDriver(tavo_sim_ModalDriver fn, void* context) {
  std::lock_guard g(Lock());
  driver().fn = fn;
  driver().context = context;
}

void tavo_sim_SetModalIdleLimit(DWORD milliseconds) {
  std::lock_guard g(Lock());
  driver().idleLimit = milliseconds;
}

void tavo_sim_QueueDialogResult(INT_PTR result) { QueueScriptedDialogResult(result); }

HWND tavo_sim_GetModalWindow() { return t_modalStack.empty() ? nullptr : t_modalStack.back(); }

}  // extern "C"
