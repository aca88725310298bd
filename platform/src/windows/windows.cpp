// Window records: classes, creation and destruction, window longs, text,
// parent and owner chains, focus and rectangles. Handles count from 0x10010
// in steps of 4 and are never reused, so a destroyed window stays unknown.
#include <algorithm>
#include <cstring>

#include "platform/winerror.h"
#include "platform/winnls.h"
#include "platform/winstring.h"
#include "platform/winsync.h"
#include "platform/winwindow.h"
#include "windows/window_internal.h"

namespace tavo::win {
namespace {

// Keeps a simulated window system in process-wide tables: window records by handle, classes in
// order of registration, and message queues by thread. CreateWindowExW resolves a class, enters a
// record and then sends the creation messages; DestroyWindow sends the closing messages and takes
// the records out again. Parent and child are linked both ways by handle, with the parent's list
// in z-order, topmost first, so both sides have to change together. Code that sends messages gives
// up its hold on Lock() first, because a window procedure may call back into these functions or
// destroy the window.
struct Tables {
  std::map<ULONG_PTR, std::shared_ptr<Window>> windows;
  std::vector<std::shared_ptr<WndClass>> classes;
  std::map<std::thread::id, std::shared_ptr<ThreadQueue>> queues;
  ULONG_PTR next = 0x10010;
  ATOM nextAtom = 0xC000;
};

// Does no locking itself; callers hold Lock() for as long as they use what they got from it.
Tables& tables() {
  static Tables* t = new Tables;  // outlives static destructors of modules
  return *t;
}

// Folds ASCII letters only: 'a' (0x61) becomes 'A' (0x41), while accented letters come back
// unchanged and so compare exactly.
char16_t fold(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

bool sameName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

// Takes a class name or an atom carried in the pointer value, as IS_INTRESOURCE tells them apart.
// The atom test has to come first, since an atom must not be read as a string. The caller holds
// Lock(), because the class list is walked here.
std::shared_ptr<WndClass> findClass(LPCWSTR name) {
  if (!name) return nullptr;
  for (auto& c : tables().classes) {
    if (IS_INTRESOURCE(name)) {
      if (c->atom == static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name))) return c;
    } else if (sameName(c->name, name)) {
      return c;
    }
  }
  return nullptr;
}

// A record's rect is relative to its parent's top left corner, so the origins of the whole parent
// chain are added up. A child at (10,20)-(60,40) in a parent placed at (100,200) gives
// (110,220)-(160,240). Owners do not count, only parents.
RECT screenRect(const Window& w) {
  RECT r = w.rect;
  for (HWND p = w.parent; p;) {
    auto pw = Find(p);
    // A parent that is no longer in the table ends the walk, and the sum so far is the answer.
    if (!pw) break;
    r.left += pw->rect.left;
    r.right += pw->rect.left;
    r.top += pw->rect.top;
    r.bottom += pw->rect.top;
    p = pw->parent;
  }
  return r;
}

void sendDestroy(HWND window);

}  // namespace

Window::~Window() = default;

// Recursive because functions that hold it call others that take it again, such as CreateWindowExW
// calling Find and CurrentQueue. Allocated once and never deleted, so it can still be used while
// static objects are being destroyed.
std::recursive_mutex& Lock() {
  static auto* m = new std::recursive_mutex;
  return *m;
}

// The "any" kind is needed to wait on Lock(), since std::condition_variable works only with a
// plain std::mutex.
std::condition_variable_any& QueueChanged() {
  static auto* c = new std::condition_variable_any;
  return *c;
}

// Hands out shared ownership, so a record stays valid for its holder even after sendNcDestroy has
// taken it out of the table. Holding a record therefore does not prove that the window still
// exists; IsWindow does. Leaves the last error alone.
std::shared_ptr<Window> Find(HWND window) {
  std::lock_guard g(Lock());
  auto& m = tables().windows;
  auto it = m.find(reinterpret_cast<ULONG_PTR>(window));
  return it == m.end() ? nullptr : it->second;
}

std::shared_ptr<Window> FindOrFail(HWND window) {
  auto w = Find(window);
  if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return w;
}

// Makes the calling thread's queue on first use. Both forms of the thread's identity are stored:
// DestroyWindow compares the std::thread::id, while QueueOfThreadId and GetWindowThreadProcessId
// work with the numeric one.
std::shared_ptr<ThreadQueue> CurrentQueue() {
  std::lock_guard g(Lock());
  auto& q = tables().queues[std::this_thread::get_id()];
  if (!q) {
    q = std::make_shared<ThreadQueue>();
    q->thread = std::this_thread::get_id();
    q->threadId = GetCurrentThreadId();
  }
  return q;
}

// The map is keyed by std::thread::id, so a numeric id needs a scan. A thread that has not yet
// gone through CurrentQueue has no queue, and the result is null.
std::shared_ptr<ThreadQueue> QueueOfThreadId(DWORD id) {
  std::lock_guard g(Lock());
  for (auto& [k, q] : tables().queues)
    if (q->threadId == id) return q;
  return nullptr;
}

// Calls a window procedure and converts text when it was set through an A function. Only
// WM_SETTEXT and WM_GETTEXT are converted; other messages reach an ANSI procedure with their
// parameters as they are.
LRESULT CallProc(WNDPROC proc, bool ansi, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!proc) return 0;
  if (!ansi || (message != WM_SETTEXT && message != WM_GETTEXT)) return proc(window, message, wParam, lParam);
  if (message == WM_SETTEXT) {
    const auto* w = reinterpret_cast<LPCWSTR>(lParam);
    if (!w) return proc(window, message, wParam, 0);
    // With length -1 the count includes the terminator, so "abc" measures 4.
    const int n = WideCharToMultiByte(CP_ACP, 0, w, -1, nullptr, 0, nullptr, nullptr);
    // At least one byte is kept, so the procedure gets a valid empty string even if the measuring
    // call returned 0.
    std::string a(static_cast<size_t>(std::max(n, 1)), '\0');
    WideCharToMultiByte(CP_ACP, 0, w, -1, a.data(), n, nullptr, nullptr);
    // The converted text lives only until this call returns, so a procedure that wants to keep it
    // has to copy it.
    return proc(window, message, wParam, reinterpret_cast<LPARAM>(a.c_str()));
  }
  // WM_GETTEXT from a wide caller to an A procedure.
  auto* out = reinterpret_cast<LPWSTR>(lParam);
  if (!out || wParam == 0) return 0;
  // Allows two bytes for each wide character, as double-byte code pages need, and one more: a wide
  // buffer of 10 gives 21 bytes. The zero fill keeps the text terminated even if the procedure
  // writes nothing.
  std::string a(wParam * 2 + 1, '\0');
  proc(window, message, a.size(), reinterpret_cast<LPARAM>(a.data()));
  const int n = MultiByteToWideChar(CP_ACP, 0, a.c_str(), -1, out, static_cast<int>(wParam));
  if (n <= 0) {
    out[wParam - 1] = 0;
    out[0] = 0;
    return 0;
  }
  // n counts the terminator but WM_GETTEXT reports the length without it: "abc" converts to n = 4
  // and returns 3.
  out[n - 1] = 0;
  return n - 1;
}

// Built-in classes: the dialog class and the message-only helper.
void EnsureSystemClasses() {
  // Several threads may create their first window at once; call_once makes the late ones wait
  // until both classes are in the table.
  static std::once_flag once;
  std::call_once(once, [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefDlgProcW;
    // Takes the larger of the two sizes, so that a whole LONG_PTR at DWLP_USER always passes the
    // bounds check in GetWindowLongPtrW and SetWindowLongPtrW.
    wc.cbWndExtra = DLGWINDOWEXTRA < static_cast<int>(DWLP_USER + sizeof(LONG_PTR))
                        ? static_cast<int>(DWLP_USER + sizeof(LONG_PTR))
                        : DLGWINDOWEXTRA;
    wc.lpszClassName = u"#32770";
    wc.style = CS_GLOBALCLASS;
    RegisterClassW(&wc);
    WNDCLASSW plain{};
    plain.lpfnWndProc = DefWindowProcW;
    plain.lpszClassName = u"TavoSimWindow";
    plain.style = CS_GLOBALCLASS;
    RegisterClassW(&plain);
  });
}

namespace {

// WM_DESTROY to the window and then its children (parent first), as the
// system sends it.
void sendDestroy(HWND window) {
  auto w = Find(window);
  if (!w) return;
  // Runs without the lock. The record is still in the table, so the handler can use the handle as
  // usual.
  CallWindowProcW(w->proc, window, WM_DESTROY, 0, 0);
  std::vector<HWND> kids;
  {
    std::lock_guard g(Lock());
    // A copy, taken after the handler has run: it leaves out children the handler removed, and it
    // stays steady while the children's own handlers change the list. A child that has gone by its
    // turn is skipped by the Find above.
    kids = w->children;
  }
  for (HWND k : kids) sendDestroy(k);
}

// WM_NCDESTROY children first, then the window; each record leaves the
// table right after its WM_NCDESTROY.
void sendNcDestroy(HWND window) {
  auto w = Find(window);
  if (!w) return;
  std::vector<HWND> kids;
  {
    std::lock_guard g(Lock());
    // The copy is essential here, because each recursive call erases its window from this very
    // list.
    kids = w->children;
  }
  for (HWND k : kids) sendNcDestroy(k);
  // The last message the window gets, sent while its handle can still be found. Everything below
  // is done under one hold of the lock, so other threads see the window either whole or gone.
  CallWindowProcW(w->proc, window, WM_NCDESTROY, 0, 0);
  std::lock_guard g(Lock());
  auto& t = tables();
  t.windows.erase(reinterpret_cast<ULONG_PTR>(window));
  // Pairs with the increment in CreateWindowExW; UnregisterClassW refuses a class until this count
  // is back at zero.
  if (w->cls) --w->cls->windows;
  if (w->parent) {
    // When a whole tree goes down the parent is still in the table at this point, as children are
    // removed first.
    if (auto p = t.windows.find(reinterpret_cast<ULONG_PTR>(w->parent)); p != t.windows.end()) {
      auto& c = p->second->children;
      c.erase(std::remove(c.begin(), c.end(), window), c.end());
    }
  }
  // The queue must not go on naming a dead handle, so focus, active window, timers and posted
  // messages for it are dropped.
  if (w->queue) {
    auto& q = *w->queue;
    if (q.focus == window) q.focus = nullptr;
    if (q.active == window) q.active = nullptr;
    q.timers.erase(std::remove_if(q.timers.begin(), q.timers.end(),
                                  [&](const ThreadQueue::Timer& tm) { return tm.window == window; }),
                   q.timers.end());
    q.posted.erase(std::remove_if(q.posted.begin(), q.posted.end(), [&](const MSG& m) { return m.hwnd == window; }),
                   q.posted.end());
    // Senders waiting on the window get 0.
    for (auto it = q.sent.begin(); it != q.sent.end();) {
      if ((*it)->window == window) {
        (*it)->done = true;
        // erase returns the following element, so the iterator moves on only in the other branch.
        it = q.sent.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Wakes the waiting threads so that they look again at the done flags set above.
  QueueChanged().notify_all();
}

}  // namespace

}  // namespace tavo::win

using namespace tavo::win;

extern "C" {

// Checks a class description and adds it to the table. Returns the new atom, or 0 with the last
// error set, in which case the table is unchanged.
ATOM RegisterClassExW(const WNDCLASSEXW* wc) {
  if (!wc || wc->cbSize != sizeof(WNDCLASSEXW) || !wc->lpfnWndProc || !wc->lpszClassName ||
      wc->cbWndExtra < 0 || wc->cbWndExtra > 40000) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard g(Lock());
  // Names are unique over the whole table, ignoring ASCII case and whichever instance registers
  // them. The lock is held from this test to the push_back, so two threads cannot both add the
  // same name.
  if (!IS_INTRESOURCE(wc->lpszClassName) && findClass(wc->lpszClassName)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  auto c = std::make_shared<WndClass>();
  // An atom can be used to look a class up but not to name a new one.
  if (IS_INTRESOURCE(wc->lpszClassName)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  c->name = wc->lpszClassName;
  c->atom = tables().nextAtom++;
  c->proc = wc->lpfnWndProc;
  c->style = wc->style;
  c->wndExtra = wc->cbWndExtra;
  c->instance = wc->hInstance;
  c->background = wc->hbrBackground;
  c->icon = wc->hIcon;
  tables().classes.push_back(c);
  return c->atom;
}

// Widens the description and leaves the checks to RegisterClassExW. Null is caught here because
// the fields are read before that call.
ATOM RegisterClassW(const WNDCLASSW* wc) {
  if (!wc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  WNDCLASSEXW ex{};
  ex.cbSize = sizeof ex;
  ex.style = wc->style;
  ex.lpfnWndProc = wc->lpfnWndProc;
  ex.cbClsExtra = wc->cbClsExtra;
  ex.cbWndExtra = wc->cbWndExtra;
  ex.hInstance = wc->hInstance;
  ex.hIcon = wc->hIcon;
  ex.hCursor = wc->hCursor;
  ex.hbrBackground = wc->hbrBackground;
  ex.lpszMenuName = wc->lpszMenuName;
  ex.lpszClassName = wc->lpszClassName;
  return RegisterClassExW(&ex);
}

// The instance is ignored, as classes are not kept apart by module. Takes a name or an atom, like
// the other lookups.
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE) {
  std::lock_guard g(Lock());
  auto c = findClass(className);
  if (!c) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  // Counts windows whose records are still in the table, so a class can be removed only after the
  // last WM_NCDESTROY of its windows.
  if (c->windows > 0) {
    SetLastError(ERROR_CLASS_HAS_WINDOWS);
    return FALSE;
  }
  auto& v = tables().classes;
  v.erase(std::remove(v.begin(), v.end(), c), v.end());
  return TRUE;
}

BOOL GetClassInfoExW(HINSTANCE, LPCWSTR className, WNDCLASSEXW* wc) {
  EnsureSystemClasses();
  std::lock_guard g(Lock());
  auto c = findClass(className);
  if (!c || !wc) {
    // An unknown class is reported ahead of a null output pointer.
    SetLastError(c ? ERROR_INVALID_PARAMETER : ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  *wc = WNDCLASSEXW{};
  wc->cbSize = sizeof *wc;
  wc->style = c->style;
  wc->lpfnWndProc = c->proc;
  wc->cbWndExtra = c->wndExtra;
  wc->hInstance = c->instance;
  wc->hIcon = c->icon;
  wc->hbrBackground = c->background;
  // This is the caller's own pointer, not the table's string, so it stays valid only as long as
  // the caller keeps it. If the lookup was by atom, it is the atom again.
  wc->lpszClassName = className;
  // Atoms start at 0xC000, so the value also serves as TRUE.
  return c->atom;
}

int GetClassNameW(HWND window, LPWSTR buffer, int size) {
  auto w = FindOrFail(window);
  if (!w || !buffer || size <= 0) return 0;
  const std::u16string& n = w->cls->name;
  // Leaves room for the terminator: a name of 6 characters with size 4 copies 3, ends with a zero
  // and returns 3.
  const int k = std::min(static_cast<int>(n.size()), size - 1);
  std::copy_n(n.data(), k, buffer);
  buffer[k] = 0;
  return k;
}

// Works in two stages: the record is built and entered in the tables under the lock, then the
// messages are sent without it. A failure in the first stage leaves no trace; one in the second
// goes through DestroyWindow, because the window is already known by then.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  // Comes before the lock is taken. A thread holding Lock() while it waited for another thread's
  // registration would block that registration, which needs the same lock.
  EnsureSystemClasses();
  std::shared_ptr<Window> w = std::make_shared<Window>();
  {
    std::lock_guard g(Lock());
    w->cls = findClass(className);
    if (!w->cls) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    // A message-only window is kept as a plain window without a parent, so asking for WS_CHILD
    // together with HWND_MESSAGE fails below.
    if (parent == HWND_MESSAGE) parent = nullptr;
    std::shared_ptr<Window> pw;
    if (parent) {
      pw = Find(parent);
      if (!pw) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
      }
    } else if (style & WS_CHILD) {
      SetLastError(ERROR_TLW_WITH_WSCHILD);
      return nullptr;
    }
    if (style & WS_CHILD) {
      w->parent = parent;
      // For a child window the menu argument carries the control id instead of a menu.
      w->id = reinterpret_cast<LONG_PTR>(menu);
    } else if (pw) {
      // The owner of a top-level window is the parent's top-level window.
      HWND top = parent;
      // Climbs while the window is a child: if the given parent is a button inside a dialog, the
      // dialog becomes the owner.
      for (auto t = pw; t && (t->style & WS_CHILD) && t->parent; t = Find(t->parent)) top = t->parent;
      w->owner = top;
    }
    // Mirroring passes to children unless the parent says otherwise.
    if (pw && (pw->exStyle & WS_EX_LAYOUTRTL) && !(pw->exStyle & WS_EX_NOINHERITLAYOUT) && (style & WS_CHILD))
      exStyle |= WS_EX_LAYOUTRTL;
    auto& t = tables();
    w->handle = reinterpret_cast<HWND>(t.next);
    t.next += 4;
    w->proc = w->cls->proc;
    w->procAnsi = w->cls->ansi;
    w->instance = instance;
    // The visible bit is held back so that ShowWindow at the end sees a change from hidden to
    // shown and sends WM_SHOWWINDOW.
    w->style = style & ~WS_VISIBLE;
    w->exStyle = exStyle;
    w->extra.assign(static_cast<size_t>(w->cls->wndExtra), 0);
    // A default in x settles y as well, and a default width settles the height; y and height are
    // not tested by themselves.
    if (x == CW_USEDEFAULT) x = y = 0;
    if (width == CW_USEDEFAULT) width = height = 0;
    w->rect = RECT{x, y, x + width, y + height};
    // Ties the window to the creating thread. DestroyWindow refuses other threads, and SetFocus
    // refuses windows of other queues.
    w->queue = CurrentQueue();
    // Has to be done before WM_NCCREATE, since SendMessageW and the handlers reach the window by
    // its handle.
    t.windows[reinterpret_cast<ULONG_PTR>(w->handle)] = w;
    ++w->cls->windows;
    if (pw && (style & WS_CHILD)) pw->children.push_back(w->handle);
  }
  HWND h = w->handle;
  // Position and size are given with the defaults already resolved, and style still holds
  // WS_VISIBLE although the record does not yet.
  CREATESTRUCTW cs{};
  cs.lpCreateParams = param;
  cs.hInstance = instance;
  cs.hMenu = menu;
  cs.hwndParent = parent;
  cs.cx = width;
  cs.cy = height;
  cs.x = x;
  cs.y = y;
  cs.style = static_cast<LONG>(style);
  cs.lpszName = windowName;
  cs.lpszClass = className;
  cs.dwExStyle = exStyle;
  // WM_NCCREATE refuses with 0 and WM_CREATE with -1. After a refused WM_NCCREATE the second
  // message is not sent.
  if (!SendMessageW(h, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) ||
      SendMessageW(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(h);
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS == GetLastError() ? GetLastError() : ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A handler may have destroyed the window and still reported success, so the handle is checked
  // before it is used again.
  if (!IsWindow(h)) return nullptr;
  if ((style & WS_CHILD) && !(exStyle & WS_EX_NOPARENTNOTIFY) && parent)
    SendMessageW(parent, WM_PARENTNOTIFY, MAKEWPARAM(WM_CREATE, static_cast<WORD>(reinterpret_cast<ULONG_PTR>(menu))),
                 reinterpret_cast<LPARAM>(h));
  if (style & WS_VISIBLE) ShowWindow(h, SW_SHOW);
  return h;
}

// Takes down owned windows, then the window with its children. Only the thread whose queue the
// window belongs to may do this.
BOOL DestroyWindow(HWND window) {
  auto w = FindOrFail(window);
  if (!w) return FALSE;
  if (w->queue && w->queue->thread != std::this_thread::get_id()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  {
    std::lock_guard g(Lock());
    // A handler that calls DestroyWindow again on a window already going down gets TRUE and starts
    // no second round of messages.
    if (w->destroying) return TRUE;
    w->destroying = true;
  }
  // Owned windows go first.
  std::vector<HWND> owned;
  {
    std::lock_guard g(Lock());
    // Handles are gathered first, because each DestroyWindow below erases entries from the map
    // being walked.
    for (auto& [h, o] : tables().windows)
      if (o->owner == window && !o->destroying) owned.push_back(o->handle);
  }
  for (HWND o : owned) DestroyWindow(o);
  // Sent before any WM_DESTROY, so the parent hears of it while the child is still whole. The low
  // word is the message and the high word the child's id.
  if ((w->style & WS_CHILD) && w->parent && !(w->exStyle & WS_EX_NOPARENTNOTIFY))
    SendMessageW(w->parent, WM_PARENTNOTIFY, MAKEWPARAM(WM_DESTROY, static_cast<WORD>(w->id)),
                 reinterpret_cast<LPARAM>(window));
  if (w->style & WS_VISIBLE) {
    std::lock_guard g(Lock());
    // The bit is cleared directly, so no WM_SHOWWINDOW is sent on the way out.
    w->style &= ~WS_VISIBLE;
  }
  // Children being destroyed are marked too, so that they cannot be
  // destroyed twice from their own WM_DESTROY handlers.
  std::vector<std::shared_ptr<Window>> all{w};
  // The list grows as it is walked, which reaches grandchildren too. An index is used because
  // push_back may move the elements and invalidate iterators.
  for (size_t i = 0; i < all.size(); ++i) {
    std::lock_guard g(Lock());
    for (HWND k : all[i]->children)
      if (auto kw = Find(k)) {
        kw->destroying = true;
        all.push_back(kw);
      }
  }
  // Two full passes: the tree gets its WM_DESTROY messages first and records start to leave the
  // table only in the second, so a WM_DESTROY handler can still reach its children.
  sendDestroy(window);
  sendNcDestroy(window);
  return TRUE;
}

BOOL IsWindow(HWND window) { return Find(window) != nullptr; }

// Climbs from the window and stops at the first one without WS_CHILD, so ownership does not count
// and a window is not its own child.
BOOL IsChild(HWND parent, HWND window) {
  for (auto w = Find(window); w && (w->style & WS_CHILD) && w->parent; w = Find(w->parent))
    if (w->parent == parent) return TRUE;
  return FALSE;
}

// Looks at the window's own bit only; a disabled parent does not change the answer.
BOOL IsWindowEnabled(HWND window) {
  auto w = FindOrFail(window);
  return w && !(w->style & WS_DISABLED);
}

// The window and each parent up to the top-level one must have WS_VISIBLE. A chain that breaks off
// at an unknown parent counts as not visible.
BOOL IsWindowVisible(HWND window) {
  for (auto w = Find(window); w; w = (w->style & WS_CHILD) ? Find(w->parent) : nullptr)
    if (!(w->style & WS_VISIBLE)) return FALSE;
    else if (!(w->style & WS_CHILD)) return TRUE;
  return FALSE;
}

// Returns whether the window was disabled before, not whether the call worked: enabling a disabled
// window gives TRUE.
BOOL EnableWindow(HWND window, BOOL enable) {
  auto w = FindOrFail(window);
  if (!w) return FALSE;
  bool wasDisabled;
  {
    std::lock_guard g(Lock());
    wasDisabled = (w->style & WS_DISABLED) != 0;
    // Nothing to change: for a window already enabled and enable = TRUE both sides are false, so
    // it returns without sending WM_ENABLE.
    if (wasDisabled == !enable) return wasDisabled;
    if (enable)
      w->style &= ~WS_DISABLED;
    else
      w->style |= WS_DISABLED;
  }
  if (!enable && w->queue && w->queue->focus == window) SetFocus(nullptr);
  SendMessageW(window, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return wasDisabled;
}

// Any command but SW_HIDE counts as showing; minimizing and maximizing are not told apart. Returns
// the earlier visibility.
BOOL ShowWindow(HWND window, int command) {
  auto w = FindOrFail(window);
  if (!w) return FALSE;
  const bool show = command != SW_HIDE;
  bool was;
  {
    std::lock_guard g(Lock());
    was = (w->style & WS_VISIBLE) != 0;
  }
  if (was != show) {
    // Sent before the bit changes, so a handler that reads the style still sees the old state.
    SendMessageW(window, WM_SHOWWINDOW, show, 0);
    std::lock_guard g(Lock());
    if (show)
      w->style |= WS_VISIBLE;
    else
      w->style &= ~WS_VISIBLE;
  }
  return was;
}

BOOL UpdateWindow(HWND window) { return IsWindow(window) ? TRUE : (SetLastError(ERROR_INVALID_WINDOW_HANDLE), FALSE); }

// Answers with the parent for a child and with the owner for a top-level window. Null can mean
// that there is neither, or that the handle is unknown; only the second sets the last error.
HWND GetParent(HWND window) {
  auto w = FindOrFail(window);
  if (!w) return nullptr;
  return (w->style & WS_CHILD) ? w->parent : w->owner;
}

HWND SetParent(HWND window, HWND newParent) {
  auto w = FindOrFail(window);
  if (!w) return nullptr;
  std::shared_ptr<Window> np;
  // The new parent is looked up before the old link is cut, so a bad handle leaves the tree as it
  // was.
  if (newParent && !(np = FindOrFail(newParent))) return nullptr;
  std::lock_guard g(Lock());
  HWND old = w->parent;
  if (old)
    if (auto op = Find(old)) {
      auto& c = op->children;
      c.erase(std::remove(c.begin(), c.end(), window), c.end());
    }
  // WS_CHILD is not touched, so a caller that turns a top-level window into a child has to change
  // the style as well.
  w->parent = newParent;
  if (np) np->children.push_back(window);
  return old ? old : GetDesktopWindow();
}

HWND GetAncestor(HWND window, UINT flags) {
  auto w = FindOrFail(window);
  if (!w) return nullptr;
  switch (flags) {
    case GA_PARENT:
      return (w->style & WS_CHILD) ? w->parent : GetDesktopWindow();
    case GA_ROOT:
    case GA_ROOTOWNER: {
      HWND h = window;
      for (auto c = w; c;) {
        // GA_ROOT stops at the first window without WS_CHILD, while GA_ROOTOWNER goes on through
        // owners. For a button in dialog D owned by frame F, the first gives D and the second F.
        HWND up = (c->style & WS_CHILD) ? c->parent : (flags == GA_ROOTOWNER ? c->owner : nullptr);
        if (!up) break;
        h = up;
        c = Find(up);
      }
      return h;
    }
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
  }
}

// Siblings come from the parent's child list, where the front is the top of the z-order and "next"
// leads towards the bottom.
HWND GetWindow(HWND window, UINT relation) {
  auto w = FindOrFail(window);
  if (!w) return nullptr;
  std::lock_guard g(Lock());
  if (relation == GW_OWNER) return (w->style & WS_CHILD) ? nullptr : w->owner;
  if (relation == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
  // Top-level windows are in no such list, so sibling queries on them give null.
  if (!(w->style & WS_CHILD) || !w->parent) return nullptr;
  auto p = Find(w->parent);
  if (!p) return nullptr;
  const auto& s = p->children;
  auto it = std::find(s.begin(), s.end(), window);
  if (it == s.end()) return nullptr;
  switch (relation) {
    case GW_HWNDFIRST: return s.front();
    case GW_HWNDLAST: return s.back();
    case GW_HWNDNEXT: return it + 1 == s.end() ? nullptr : *(it + 1);
    case GW_HWNDPREV: return it == s.begin() ? nullptr : *(it - 1);
    default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
  }
}

// Gives 0x1000C, one step below the first handle handed out, so it cannot be mistaken for a
// created window. It has no record, and calls that look it up fail as for an unknown handle.
HWND GetDesktopWindow() { return reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0x10010 - 4)); }

DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId) {
  auto w = FindOrFail(window);
  if (!w) return 0;
  // One simulated process, so the id is the same for any window.
  if (processId) *processId = 1;
  return w->queue ? w->queue->threadId : 0;
}

// Negative indexes name fixed fields; zero and above are byte offsets into the extra bytes that
// the class asked for.
LONG_PTR GetWindowLongPtrW(HWND window, int index) {
  auto w = FindOrFail(window);
  if (!w) return 0;
  std::lock_guard g(Lock());
  switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT: return reinterpret_cast<LONG_PTR>((w->style & WS_CHILD) ? w->parent : w->owner);
    case GWLP_ID: return w->id;
    // Going through LONG extends the sign: a style with the top bit set, such as WS_POPUP, comes
    // back as a negative number.
    case GWL_STYLE: return static_cast<LONG>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG>(w->exStyle);
    case GWLP_USERDATA: return w->userData;
    default: break;
  }
  // The whole value has to fit: with 16 extra bytes and 8-byte values, index 8 is the last valid
  // one. The sign test comes first because a negative index would turn into a huge size_t.
  if (index < 0 || static_cast<size_t>(index) + sizeof(LONG_PTR) > w->extra.size()) {
    // The dialog's own slot is read from its state so that DWLP_DLGPROC
    // answers for dialogs with any class extra.
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  LONG_PTR v;
  // Offsets need not be aligned for a LONG_PTR, so the bytes are copied instead of read through a
  // cast pointer.
  std::memcpy(&v, w->extra.data() + index, sizeof v);
  return v;
}

// Returns the previous value. As 0 may be a genuine old value, it does not by itself show failure.
LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value) {
  auto w = FindOrFail(window);
  if (!w) return 0;
  LONG_PTR old = 0;
  {
    std::lock_guard g(Lock());
    switch (index) {
      case GWLP_WNDPROC:
        old = reinterpret_cast<LONG_PTR>(w->proc);
        w->proc = reinterpret_cast<WNDPROC>(value);
        // A procedure set through this function takes wide text; SetWindowLongPtrA sets the flag
        // again afterwards.
        w->procAnsi = false;
        return old;
      case GWLP_HINSTANCE:
        old = reinterpret_cast<LONG_PTR>(w->instance);
        w->instance = reinterpret_cast<HINSTANCE>(value);
        return old;
      case GWLP_HWNDPARENT:
        if (w->style & WS_CHILD) {
          old = reinterpret_cast<LONG_PTR>(w->parent);
        } else {
          old = reinterpret_cast<LONG_PTR>(w->owner);
          w->owner = reinterpret_cast<HWND>(value);
        }
        return old;
      case GWLP_ID:
        old = w->id;
        w->id = value;
        return old;
      case GWLP_USERDATA:
        old = w->userData;
        w->userData = value;
        return old;
      case GWL_STYLE:
      case GWL_EXSTYLE:
        // Style changes leave the switch and the locked block, because they send a message that
        // must not go out under the lock.
        break;
      default:
        if (index < 0 || static_cast<size_t>(index) + sizeof(LONG_PTR) > w->extra.size()) {
          SetLastError(ERROR_INVALID_INDEX);
          return 0;
        }
        std::memcpy(&old, w->extra.data() + index, sizeof old);
        std::memcpy(w->extra.data() + index, &value, sizeof value);
        // The dialog state holds its own copy of the procedure, which has to follow the value in
        // the extra bytes.
        if (index == DWLP_DLGPROC && w->dialog) w->dialog->proc = reinterpret_cast<DLGPROC>(value);
        return old;
    }
  }
  // Styles: the window hears of the change after it is made.
  struct StyleStruct {
    DWORD styleOld;
    DWORD styleNew;
  } ss{};
  {
    std::lock_guard g(Lock());
    DWORD& field = index == GWL_STYLE ? w->style : w->exStyle;
    ss.styleOld = field;
    ss.styleNew = static_cast<DWORD>(value);
    field = ss.styleNew;
  }
  SendMessageW(window, WM_STYLECHANGED, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&ss));
  return static_cast<LONG>(ss.styleOld);
}

LONG_PTR GetWindowLongPtrA(HWND window, int index) { return GetWindowLongPtrW(window, index); }

// The flag can only be set after the wide call, which clears it. From then on CallProc converts
// text for this procedure.
LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value) {
  LONG_PTR old = SetWindowLongPtrW(window, index, value);
  if (index == GWLP_WNDPROC)
    if (auto w = Find(window)) w->procAnsi = true;
  return old;
}

// Narrowed to LONG, so this suits styles and ids rather than pointer values in a 64-bit build.
LONG GetWindowLongW(HWND window, int index) { return static_cast<LONG>(GetWindowLongPtrW(window, index)); }
LONG SetWindowLongW(HWND window, int index, LONG value) {
  return static_cast<LONG>(SetWindowLongPtrW(window, index, value));
}

// Null text is sent as an empty string, so the procedure does not have to handle a null pointer.
BOOL SetWindowTextW(HWND window, LPCWSTR text) {
  if (!FindOrFail(window)) return FALSE;
  return SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : u"")) != 0;
}

BOOL SetWindowTextA(HWND window, LPCSTR text) {
  if (!FindOrFail(window)) return FALSE;
  return SendMessageA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")) != 0;
}

int GetWindowTextW(HWND window, LPWSTR buffer, int size) {
  if (!buffer || size <= 0) return 0;
  // Done before the handle is checked, so the caller has a terminated string even when the window
  // is unknown.
  buffer[0] = 0;
  if (!FindOrFail(window)) return 0;
  return static_cast<int>(SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextA(HWND window, LPSTR buffer, int size) {
  if (!buffer || size <= 0) return 0;
  buffer[0] = 0;
  if (!FindOrFail(window)) return 0;
  return static_cast<int>(SendMessageA(window, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthW(HWND window) {
  if (!FindOrFail(window)) return 0;
  return static_cast<int>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0));
}

// Moves the focus within the calling thread's queue; null takes it away. A null result means
// either a refusal or that nothing had the focus before.
HWND SetFocus(HWND window) {
  auto q = CurrentQueue();
  std::shared_ptr<Window> w;
  if (window) {
    w = FindOrFail(window);
    if (!w) return nullptr;
    if (w->queue != q) {
      SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
    if (w->style & WS_DISABLED) return nullptr;
  }
  HWND old;
  {
    std::lock_guard g(Lock());
    old = q->focus;
    // Setting the same focus again sends no messages.
    if (old == window) return old;
    // Stored before the messages go out, so GetFocus called in either handler already gives the
    // new window.
    q->focus = window;
  }
  if (old && IsWindow(old)) SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
  // The WM_KILLFOCUS handler may have destroyed the new window, hence the second check.
  if (window && IsWindow(window)) SendMessageW(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

HWND GetFocus() {
  auto q = CurrentQueue();
  std::lock_guard g(Lock());
  return q->focus;
}

HWND GetActiveWindow() {
  auto q = CurrentQueue();
  std::lock_guard g(Lock());
  return q->active;
}

// Only swaps the handle in the calling thread's queue; no activation messages are sent.
HWND SetActiveWindow(HWND window) {
  auto q = CurrentQueue();
  if (window && !FindOrFail(window)) return nullptr;
  std::lock_guard g(Lock());
  HWND old = q->active;
  q->active = window;
  return old;
}

// A null from SetActiveWindow may mean failure or just no earlier active window; IsWindow settles
// which.
BOOL SetForegroundWindow(HWND window) { return SetActiveWindow(window) != nullptr || IsWindow(window); }
HWND GetForegroundWindow() { return GetActiveWindow(); }

BOOL GetWindowRect(HWND window, RECT* rect) {
  auto w = FindOrFail(window);
  if (!w || !rect) return FALSE;
  std::lock_guard g(Lock());
  *rect = screenRect(*w);
  return TRUE;
}

// Windows have no frame here: the client area is the whole rect moved to (0,0). ClientToScreen
// relies on the same rule when it adds the window's own corner.
BOOL GetClientRect(HWND window, RECT* rect) {
  auto w = FindOrFail(window);
  if (!w || !rect) return FALSE;
  std::lock_guard g(Lock());
  *rect = RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  return TRUE;
}

// Updates the rect and the z-order under the lock, then sends messages only for what really
// changed.
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  auto w = FindOrFail(window);
  if (!w) return FALSE;
  bool sized = false, moved = false;
  {
    std::lock_guard g(Lock());
    RECT& r = w->rect;
    if (!(flags & SWP_NOMOVE)) {
      moved = r.left != x || r.top != y;
      // The far edges move before left and top are overwritten, which keeps the size: with left
      // 10, right 60 and x = 30, right becomes 80 and the width stays 50.
      r.right += x - r.left;
      r.bottom += y - r.top;
      r.left = x;
      r.top = y;
    }
    if (!(flags & SWP_NOSIZE)) {
      // Measured after the move above, which does not alter the size, so a pure move is not taken
      // for a resize.
      sized = r.right - r.left != cx || r.bottom - r.top != cy;
      r.right = r.left + cx;
      r.bottom = r.top + cy;
    }
    if (!(flags & SWP_NOZORDER) && w->parent)
      if (auto p = Find(w->parent)) {
        auto& c = p->children;
        // Taken out before the position is looked up, since erasing invalidates iterators. Moving
        // A behind B in A, B, C leaves B, C and then gives B, A, C.
        c.erase(std::remove(c.begin(), c.end(), window), c.end());
        auto at = c.begin();
        if (insertAfter == HWND_BOTTOM) {
          at = c.end();
        } else if (insertAfter != HWND_TOP && insertAfter != HWND_TOPMOST && insertAfter != HWND_NOTOPMOST) {
          auto f = std::find(c.begin(), c.end(), insertAfter);
          // An insertAfter that is not a sibling puts the window on top.
          at = f == c.end() ? c.begin() : f + 1;
        }
        c.insert(at, window);
      }
  }
  if (flags & SWP_SHOWWINDOW) ShowWindow(window, SW_SHOW);
  if (flags & SWP_HIDEWINDOW) ShowWindow(window, SW_HIDE);
  if (moved) SendMessageW(window, WM_MOVE, 0, MAKELPARAM(x, y));
  if (sized) SendMessageW(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(cx, cy));
  return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL) {
  // SWP_NOZORDER matters: without it the null insertAfter would count as HWND_TOP and raise the
  // window.
  return SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL ClientToScreen(HWND window, POINT* point) {
  auto w = FindOrFail(window);
  if (!w || !point) return FALSE;
  std::lock_guard g(Lock());
  RECT r = screenRect(*w);
  point->x += r.left;
  point->y += r.top;
  return TRUE;
}

BOOL ScreenToClient(HWND window, POINT* point) {
  auto w = FindOrFail(window);
  if (!w || !point) return FALSE;
  std::lock_guard g(Lock());
  RECT r = screenRect(*w);
  point->x -= r.left;
  point->y -= r.top;
  return TRUE;
}

// Null on either side stands for the screen, whose origin is (0,0). With from at (100,50) and to
// at (30,20) the shift is (70,30), so the point (5,5) becomes (75,35).
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
  POINT o{0, 0};
  if (from && !ClientToScreen(from, &o)) return 0;
  POINT t{0, 0};
  if (to && !ClientToScreen(to, &t)) return 0;
  const LONG dx = o.x - t.x, dy = o.y - t.y;
  for (UINT i = 0; points && i < count; ++i) {
    points[i].x += dx;
    points[i].y += dy;
  }
  // The shift is packed with x in the low word and y in the high word. It is 0 when both origins
  // agree, the same value as on failure.
  return MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy));
}

// The point is relative to the parent. Looks at direct children only, and gives the parent itself
// when none of them is hit.
HWND ChildWindowFromPoint(HWND parent, POINT point) {
  auto w = FindOrFail(parent);
  if (!w) return nullptr;
  std::lock_guard g(Lock());
  // Right and bottom edges lie outside: a window 100 wide takes x from 0 to 99.
  if (point.x < 0 || point.y < 0 || point.x >= w->rect.right - w->rect.left || point.y >= w->rect.bottom - w->rect.top)
    return nullptr;
  // The list runs from the top of the z-order down, so the first hit is the uppermost child.
  for (HWND k : w->children)
    if (auto kw = Find(k)) {
      const RECT& r = kw->rect;
      if (point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom) return k;
    }
  return parent;
}

HWND WindowFromPoint(POINT point) {
  std::vector<std::shared_ptr<Window>> tops;
  {
    std::lock_guard g(Lock());
    for (auto& [h, w] : tables().windows)
      if (!(w->style & WS_CHILD) && (w->style & WS_VISIBLE)) tops.push_back(w);
  }
  // The map is sorted by handle and handles only grow, so walking it backwards tries the newest
  // top-level window first.
  for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
    HWND at = (*it)->handle;
    POINT p = point;
    ScreenToClient(at, &p);
    HWND c = ChildWindowFromPoint(at, p);
    // Goes down one level at a time and ends when the window found is its own answer, meaning that
    // no child lies under the point.
    while (c && c != at) {
      at = c;
      // ScreenToClient changes the point in place, so each level starts again from the screen
      // position.
      p = point;
      ScreenToClient(at, &p);
      c = ChildWindowFromPoint(at, p);
    }
    if (c) return at;
  }
  return nullptr;
}

LONG GetDialogBaseUnits() { return MAKELONG(8, 16); }

BOOL MapDialogRect(HWND dialog, RECT* rect) {
  auto w = FindOrFail(dialog);
  if (!w || !rect) return FALSE;
  // Windows without dialog state use the same 8 by 16 base as GetDialogBaseUnits.
  int bx = 8, by = 16;
  {
    std::lock_guard g(Lock());
    if (w->dialog) {
      bx = w->dialog->baseX;
      by = w->dialog->baseY;
    }
  }
  // Horizontal units are quarters of the base width and vertical ones eighths of the base height:
  // with 8 by 16, a rect 50 by 14 becomes 100 by 28. The product is formed in 64 bits so that it
  // cannot overflow before the division.
  auto mx = [&](LONG v) { return static_cast<LONG>((static_cast<long long>(v) * bx) / 4); };
  auto my = [&](LONG v) { return static_cast<LONG>((static_cast<long long>(v) * by) / 8); };
  rect->left = mx(rect->left);
  rect->right = mx(rect->right);
  rect->top = my(rect->top);
  rect->bottom = my(rect->bottom);
  return TRUE;
}

// The earlier test hooks, kept for the tests that make bare windows.
HWND tavo_sim_CreateWindow(HWND parent, HINSTANCE instance) {
  EnsureSystemClasses();
  // Made without WS_CHILD, so a given parent ends up as the owner side of the record, and
  // GetParent reports it from there.
  return CreateWindowExW(0, u"TavoSimWindow", u"", 0, 0, 0, 0, 0, parent, nullptr, instance, nullptr);
}

BOOL tavo_sim_DestroyWindow(HWND window) {
  // Closes it from any thread; its children go with it.
  auto w = Find(window);
  if (!w) return FALSE;
  auto me = CurrentQueue();
  {
    std::lock_guard g(Lock());
    // DestroyWindow accepts only the thread of the window's queue, so the window is first handed
    // over to the caller's queue.
    w->queue = me;
  }
  return DestroyWindow(window);
}

}  // extern "C"
