// Messages: sending (at once on the window's own thread, through the owner's
// queue from other threads), posting, the per-thread queues with their
// timers, and the default window procedure.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "kernel/virtual_ticks.h"
#include "platform/winerror.h"
#include "platform/winnls.h"
#include "platform/winsync.h"
#include "windows/window_internal.h"

namespace tavo::win {

std::shared_ptr<ThreadQueue> QueueOfThreadId(DWORD id);

// Runs the messages other threads have sent to this queue, one at a time, and tells whether there
// were any. Each is taken off the list before its procedure runs, so a nested call from inside
// that procedure cannot deliver it twice. The procedure runs outside the locked blocks.
bool DeliverSent(const std::shared_ptr<ThreadQueue>& q) {
  bool any = false;
  for (;;) {
    std::shared_ptr<SentMessage> m;
    {
      std::lock_guard g(Lock());
      if (q->sent.empty()) break;
      m = q->sent.front();
      q->sent.pop_front();
      ++q->inSend;
    }
    any = true;
    LRESULT r = 0;
    // If the window has gone in the meantime, the result stays 0, but the message is still marked
    // done so that its sender stops waiting.
    if (auto w = Find(m->window)) r = CallProc(w->proc, w->procAnsi, m->window, m->message, m->wParam, m->lParam);
    {
      std::lock_guard g(Lock());
      --q->inSend;
      // The result and done are set under the same lock, so a sender that sees done also sees the
      // result.
      m->result = r;
      m->done = true;
    }
    QueueChanged().notify_all();
  }
  return any;
}

// Fills in the header and sends it to the parent of a child window, or to the owner of any other.
// Returns the receiver's answer, or 0 when the control or header is missing. The send is
// synchronous, so header may live on the caller's stack and carry changes back.
LRESULT Notify(HWND control, UINT code, NMHDR* header) {
  auto w = Find(control);
  if (!w || !header) return 0;
  header->hwndFrom = control;
  header->idFrom = static_cast<UINT_PTR>(w->id);
  header->code = code;
  HWND parent = (w->style & WS_CHILD) ? w->parent : w->owner;
  return SendMessageW(parent, WM_NOTIFY, static_cast<WPARAM>(w->id), reinterpret_cast<LPARAM>(header));
}

namespace {

bool matches(const MSG& m, HWND window, UINT lo, UINT hi) {
  // A window filter lets messages for its children through too. Thread messages have no window and
  // pass only when no window is asked for.
  if (window && m.hwnd != window && !IsChild(window, m.hwnd)) return false;
  // Both limits zero means no message filter, not message number 0.
  if (lo == 0 && hi == 0) return true;
  return m.message >= lo && m.message <= hi;
}

DWORD now() { return GetTickCount(); }

// Looks in a fixed order: sent messages are run first, then a matching posted message, then the
// quit flag, then the timer that has been due longest. Timers therefore wait while posted messages
// match. Without PM_REMOVE the same message is found again next time.
bool peek(const std::shared_ptr<ThreadQueue>& q, MSG* msg, HWND window, UINT lo, UINT hi, UINT remove) {
  DeliverSent(q);
  std::lock_guard g(Lock());
  for (auto it = q->posted.begin(); it != q->posted.end(); ++it) {
    if (!matches(*it, window, lo, hi)) continue;
    *msg = *it;
    if (remove & PM_REMOVE) q->posted.erase(it);
    return true;
  }
  // The quit flag ignores the lo and hi range but is held back while a window filter is set.
  if (q->quit && !window) {
    *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q->quitCode), 0, now(), {0, 0}};
    if (remove & PM_REMOVE) q->quit = false;
    return true;
  }
  const ULONGLONG t = GetTickCount64();
  ThreadQueue::Timer* best = nullptr;
  for (auto& tm : q->timers) {
    MSG probe{tm.window, WM_TIMER, tm.id, 0, 0, {0, 0}};
    if (tm.due <= t && matches(probe, window, lo, hi) && (!best || tm.due < best->due)) best = &tm;
  }
  if (best) {
    *msg = MSG{best->window, WM_TIMER, best->id, reinterpret_cast<LPARAM>(best->proc), static_cast<DWORD>(t), {0, 0}};
    // The next due time counts from now, not from the missed one, so late ticks merge. A 100 ms
    // timer due at 1000 and fetched at 1350 is next due at 1450, with one WM_TIMER instead of
    // four.
    if (remove & PM_REMOVE) best->due = t + std::max<UINT>(best->elapse, 1);
    return true;
  }
  return false;
}

}  // namespace

// Waits until something may have arrived for the thread: a sent or posted
// message, a quit, or the next timer. On the virtual clock an idle wait
// moves the clock to the next due timer after a real grace of 100 ms, as
// the timed waits of the sync area do.
// maxRealMs bounds the wait (0: no bound).
bool WaitForWork(const std::shared_ptr<ThreadQueue>& q, DWORD maxRealMs) {
  std::unique_lock g(Lock());
  auto pending = [&] { return !q->sent.empty() || !q->posted.empty() || q->quit; };
  if (pending()) return true;
  ULONGLONG due = ~0ull;
  // Computed once is enough: SetTimer and KillTimer change only the calling thread's queue, and
  // that thread is the one waiting here.
  for (auto& tm : q->timers) due = std::min(due, tm.due);
  const auto start = std::chrono::steady_clock::now();
  const bool virt = tavo::ticks::Active();
  for (;;) {
    if (pending()) return true;
    const ULONGLONG t = GetTickCount64();
    // Also guarantees that due - t below cannot wrap.
    if (due != ~0ull && t >= due) return true;
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    if (maxRealMs && elapsed >= maxRealMs) return false;
    if (virt && due != ~0ull && elapsed >= 100) {
      // The lock is released before the clock is moved. Returning true then sends the caller back
      // to look for the timer, which is now due.
      g.unlock();
      tavo::ticks::AdvanceTo(due);
      return true;
    }
    long long nap = 20;
    // On the real clock the nap ends when the next timer is due. On the virtual clock due - t is
    // not real time, so the nap stays at 20 ms. Waking that often also lets maxRealMs be checked;
    // with 30 the wait can last until about 40.
    if (!virt && due != ~0ull) nap = std::min<long long>(nap, static_cast<long long>(due - t));
    QueueChanged().wait_for(g, std::chrono::milliseconds(std::max<long long>(nap, 1)));
  }
}

}  // namespace tavo::win

using namespace tavo::win;

extern "C" {

LRESULT CallWindowProcW(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return CallProc(proc, false, window, message, wParam, lParam);
}

LRESULT CallWindowProcA(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return CallProc(proc, true, window, message, wParam, lParam);
}

// For a window of the calling thread the procedure is called directly. Otherwise the message joins
// the owner's queue and the caller waits, running messages sent to itself meanwhile but leaving
// posted ones where they are. Without that, two threads sending to each other would wait forever.
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto w = FindOrFail(window);
  if (!w) return 0;
  auto me = CurrentQueue();
  if (w->queue == me) return CallProc(w->proc, w->procAnsi, window, message, wParam, lParam);
  // Shared ownership keeps the record alive if this method gives up while the owner's thread is
  // still working on it.
  auto m = std::make_shared<SentMessage>();
  m->window = window;
  m->message = message;
  m->wParam = wParam;
  m->lParam = lParam;
  {
    std::lock_guard g(Lock());
    w->queue->sent.push_back(m);
  }
  QueueChanged().notify_all();
  for (;;) {
    {
      std::unique_lock g(Lock());
      if (m->done) return m->result;
      if (me->sent.empty())
        QueueChanged().wait_for(g, std::chrono::milliseconds(20));
      // Tested before the window is looked up, so a message that destroyed its own window still
      // returns its result.
      if (m->done) return m->result;
      // The owner thread may be gone for good.
      if (!Find(window)) return 0;
    }
    // Whoever we wait on may be sending to us.
    DeliverSent(me);
  }
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto w = FindOrFail(window);
  if (!w) return 0;
  // Only WM_SETTEXT and WM_GETTEXT to a wide procedure need their text converted; everything else
  // is passed on with its parameters unchanged.
  if (w->procAnsi || (message != WM_SETTEXT && message != WM_GETTEXT)) {
    if (!w->procAnsi) return SendMessageW(window, message, wParam, lParam);
    // An A procedure gets A texts as they are.
    return w->queue == CurrentQueue() ? w->proc(window, message, wParam, lParam)
                                      : SendMessageW(window, message, wParam, lParam);
  }
  if (message == WM_SETTEXT) {
    const auto* a = reinterpret_cast<LPCSTR>(lParam);
    if (!a) return SendMessageW(window, message, wParam, 0);
    const int n = MultiByteToWideChar(CP_ACP, 0, a, -1, nullptr, 0);
    // The count includes the terminator because the input length is -1. If the conversion fails
    // and n is 0, one zero character still makes a valid empty text.
    std::u16string t(static_cast<size_t>(std::max(n, 1)), u'\0');
    MultiByteToWideChar(CP_ACP, 0, a, -1, t.data(), n);
    return SendMessageW(window, message, wParam, reinterpret_cast<LPARAM>(t.c_str()));
  }
  auto* out = reinterpret_cast<LPSTR>(lParam);
  if (!out || wParam == 0) return 0;
  std::u16string t(wParam + 1, u'\0');
  SendMessageW(window, WM_GETTEXT, wParam, reinterpret_cast<LPARAM>(t.data()));
  // On success n counts the terminator, so "abc" gives 4 and the method returns 3. The conversion
  // returns 0 when the text does not fit, which can happen although the wide text was limited to
  // wParam, since a character may take several bytes.
  int n = WideCharToMultiByte(CP_ACP, 0, t.c_str(), -1, out, static_cast<int>(wParam), nullptr, nullptr);
  if (n <= 0) {
    // Cut at the buffer, never past it.
    out[wParam - 1] = 0;
    n = static_cast<int>(std::strlen(out)) + 1;
  }
  out[n - 1] = 0;
  return n - 1;
}

// Returns without waiting for the message to be handled, so whatever wParam or lParam points to
// must still exist then. With a null window the message goes to the calling thread's own queue.
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<ThreadQueue> q;
  if (!window) {
    q = CurrentQueue();
  } else {
    auto w = FindOrFail(window);
    if (!w) return FALSE;
    q = w->queue;
  }
  {
    std::lock_guard g(Lock());
    q->posted.push_back(MSG{window, message, wParam, lParam, GetTickCount(), {0, 0}});
  }
  QueueChanged().notify_all();
  return TRUE;
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return PostMessageW(window, message, wParam, lParam);
}

BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  auto q = QueueOfThreadId(threadId);
  if (!q) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  {
    std::lock_guard g(Lock());
    // Having no window, it is seen only by a loop that reads without a window filter, and
    // DispatchMessageW ignores it; the loop has to handle it itself.
    q->posted.push_back(MSG{nullptr, message, wParam, lParam, GetTickCount(), {0, 0}});
  }
  QueueChanged().notify_all();
  return TRUE;
}

void PostQuitMessage(int exitCode) {
  auto q = CurrentQueue();
  {
    std::lock_guard g(Lock());
    // A flag rather than a queued message: matching posted messages are still read first, and a
    // second call before it is read just replaces the exit code.
    q->quit = true;
    q->quitCode = exitCode;
  }
  QueueChanged().notify_all();
}

BOOL PeekMessageW(MSG* msg, HWND window, UINT lo, UINT hi, UINT remove) {
  if (!msg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (window && !FindOrFail(window)) return FALSE;
  return peek(CurrentQueue(), msg, window, lo, hi, remove) ? TRUE : FALSE;
}

// Returns 0 for WM_QUIT and -1 for an error. Since -1 also counts as true, a loop has to test for
// a result above 0.
BOOL GetMessageW(MSG* msg, HWND window, UINT lo, UINT hi) {
  if (!msg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  if (window && !FindOrFail(window)) return -1;
  auto q = CurrentQueue();
  for (;;) {
    if (peek(q, msg, window, lo, hi, PM_REMOVE)) return msg->message == WM_QUIT ? FALSE : TRUE;
    // The filter window can be destroyed while waiting, for example by a sent message that peek
    // has just run; the wait would then have no end.
    if (window && !IsWindow(window)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return -1;
    }
    WaitForWork(q, 0);
  }
}

BOOL WaitMessage() {
  WaitForWork(CurrentQueue(), 0);
  return TRUE;
}

BOOL TranslateMessage(const MSG* msg) {
  if (!msg || msg->message != WM_KEYDOWN) return FALSE;
  WPARAM ch = 0;
  const WPARAM vk = msg->wParam;
  // The virtual-key codes of these keys, of digits and of letters equal their ASCII codes, so they
  // serve as characters directly. Letters come out in lower case: 'A' is 65 and gives 97. Other
  // keys return FALSE and post nothing.
  if (vk == VK_RETURN || vk == VK_ESCAPE || vk == VK_TAB || vk == VK_BACK || vk == VK_SPACE ||
      (vk >= '0' && vk <= '9'))
    ch = vk;
  else if (vk >= 'A' && vk <= 'Z')
    ch = vk + ('a' - 'A');
  if (!ch) return FALSE;
  return PostMessageW(msg->hwnd, WM_CHAR, ch, msg->lParam);
}

LRESULT DispatchMessageW(const MSG* msg) {
  if (!msg) return 0;
  // peek puts the timer's callback in lParam, so a timer with a callback goes straight to it and
  // not to the window procedure.
  if (msg->message == WM_TIMER && msg->lParam) {
    reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
    return 0;
  }
  if (!msg->hwnd) return 0;
  auto w = FindOrFail(msg->hwnd);
  if (!w) return 0;
  // A window procedure runs only on the thread that owns its window, so a message for another
  // thread's window is refused.
  if (w->queue != CurrentQueue()) {
    SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
    return 0;
  }
  return CallProc(w->proc, w->procAnsi, msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL InSendMessage() {
  auto q = CurrentQueue();
  std::lock_guard g(Lock());
  // The count rises only in DeliverSent, that is for messages from other threads; a direct call
  // within one thread does not raise it.
  return q->inSend > 0;
}

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  std::shared_ptr<ThreadQueue> q;
  if (window) {
    auto w = FindOrFail(window);
    if (!w) return 0;
    if (w->queue != CurrentQueue()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return 0;
    }
    q = w->queue;
  } else {
    q = CurrentQueue();
  }
  // Intervals below 10 ms are raised to 10, so a timer of 0 cannot be due all the time.
  elapse = std::clamp<UINT>(elapse, 10, 0x7FFFFFFF);
  const ULONGLONG due = GetTickCount64() + elapse;
  std::lock_guard g(Lock());
  // Without a window the id passed in is replaced by a fresh one, so the caller needs the return
  // value to kill the timer. The counter is guarded by the lock taken above.
  if (!window) {
    static UINT_PTR nextId = 0x7F00;
    id = ++nextId;
  }
  // Window and id together name a timer; setting it again restarts it with the new interval and
  // callback instead of adding a second.
  for (auto& t : q->timers)
    if (t.window == window && t.id == id) {
      t.elapse = elapse;
      t.due = due;
      t.proc = proc;
      return window ? 1 : id;
    }
  q->timers.push_back(ThreadQueue::Timer{window, id, elapse, due, proc});
  QueueChanged().notify_all();
  // A window timer may have id 0, but 0 as a return value means failure, so 1 is returned in its
  // place.
  return window ? (id ? id : 1) : id;
}

// Searches only the calling thread's timers, so a timer has to be killed on the thread that set
// it.
BOOL KillTimer(HWND window, UINT_PTR id) {
  auto q = CurrentQueue();
  std::lock_guard g(Lock());
  auto& v = q->timers;
  auto it = std::find_if(v.begin(), v.end(), [&](const ThreadQueue::Timer& t) { return t.window == window && t.id == id; });
  if (it == v.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  v.erase(it);
  // WM_TIMER already queued for it goes too.
  q->posted.erase(std::remove_if(q->posted.begin(), q->posted.end(),
                                 [&](const MSG& m) { return m.message == WM_TIMER && m.hwnd == window && m.wParam == id; }),
                  q->posted.end());
  return TRUE;
}

LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto w = Find(window);
  if (!w) return 0;
  switch (message) {
    case WM_NCCREATE: {
      const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      // A dialog item's ordinal title (0xFFFF, id) is a resource id, not text.
      if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName) && cs->lpszName[0] != 0xFFFF) {
        std::lock_guard g(Lock());
        w->text = cs->lpszName;
      }
      // Zero here would make the creation of the window fail.
      return TRUE;
    }
    case WM_SETTEXT: {
      std::lock_guard g(Lock());
      const auto* t = reinterpret_cast<LPCWSTR>(lParam);
      w->text = t ? t : u"";
      return TRUE;
    }
    case WM_GETTEXT: {
      auto* out = reinterpret_cast<LPWSTR>(lParam);
      if (!out || wParam == 0) return 0;
      std::lock_guard g(Lock());
      // One place is kept for the terminator: "Hello" with wParam 4 copies "Hel" and returns 3.
      const size_t n = std::min<size_t>(w->text.size(), wParam - 1);
      std::copy_n(w->text.data(), n, out);
      out[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
      std::lock_guard g(Lock());
      return static_cast<LRESULT>(w->text.size());
    }
    case WM_SETREDRAW: {
      std::lock_guard g(Lock());
      w->redraw = wParam != 0;
      return 0;
    }
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_NOTIFYFORMAT:
      return 2;  // NFR_UNICODE
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
      // Tells the list box to carry out its own default action for the key.
      return -1;
    case WM_HELP:
    case WM_CONTEXTMENU:
      // Children pass them up to their parent.
      if ((w->style & WS_CHILD) && w->parent) return SendMessageW(w->parent, message, wParam, lParam);
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits of a system command are used by the system itself and are masked off
      // before comparing. WM_CLOSE is sent to the window, not handled here, so its own procedure
      // can refuse to close.
      if ((wParam & 0xFFF0) == SC_CLOSE) return SendMessageW(window, WM_CLOSE, 0, 0);
      return 0;
    default:
      return 0;
  }
}

// Converts the two text messages and calls DefWindowProcW directly. Going through SendMessageA
// would start again at the window's own procedure, which may be the caller. A null text for
// WM_SETTEXT becomes an empty one.
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SETTEXT) {
    const auto* a = reinterpret_cast<LPCSTR>(lParam);
    std::u16string t;
    if (a) {
      const int n = MultiByteToWideChar(CP_ACP, 0, a, -1, nullptr, 0);
      t.assign(static_cast<size_t>(std::max(n, 1)), u'\0');
      MultiByteToWideChar(CP_ACP, 0, a, -1, t.data(), n);
    }
    return DefWindowProcW(window, message, wParam, reinterpret_cast<LPARAM>(t.c_str()));
  }
  if (message == WM_GETTEXT) {
    auto* out = reinterpret_cast<LPSTR>(lParam);
    if (!out || wParam == 0) return 0;
    std::u16string t(wParam + 1, u'\0');
    DefWindowProcW(window, WM_GETTEXT, wParam, reinterpret_cast<LPARAM>(t.data()));
    int n = WideCharToMultiByte(CP_ACP, 0, t.c_str(), -1, out, static_cast<int>(wParam), nullptr, nullptr);
    if (n <= 0) {
      out[wParam - 1] = 0;
      n = static_cast<int>(std::strlen(out)) + 1;
    }
    out[n - 1] = 0;
    return n - 1;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // extern "C"
