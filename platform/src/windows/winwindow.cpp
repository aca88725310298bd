// Windows of the simulated system: handles counted from 0x10010, never
// reused, so a closed window's handle stays unknown.
#include "platform/winwindow.h"

#include <map>
#include <mutex>

#include "platform/winerror.h"

namespace {

// Keeps a small table of window records, each just a parent and an instance, with one mutex
// guarding the records, the handle counter and the active handle. Creating adds a record,
// destroying erases it, and the queries look it up by handle. No messages are sent.
struct Window {
  HWND parent;
  HINSTANCE instance;
};

struct Table {
  std::mutex lock;
  std::map<ULONG_PTR, Window> windows;
  ULONG_PTR next = 0x10010;
  ULONG_PTR active = 0;
};

Table& table() {
  static Table t;
  return t;
}

}  // namespace

HWND GetParent(HWND window) {
  Table& t = table();
  std::lock_guard g(t.lock);
  auto it = t.windows.find(reinterpret_cast<ULONG_PTR>(window));
  if (it == t.windows.end()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  return it->second.parent;
}

BOOL IsWindow(HWND window) {
  Table& t = table();
  std::lock_guard g(t.lock);
  return t.windows.count(reinterpret_cast<ULONG_PTR>(window)) != 0;
}

LONG_PTR GetWindowLongPtrW(HWND window, int index) {
  Table& t = table();
  std::lock_guard g(t.lock);
  auto it = t.windows.find(reinterpret_cast<ULONG_PTR>(window));
  if (it == t.windows.end() || index != GWLP_HINSTANCE) {
    // Only GWLP_HINSTANCE is answered; an unknown window is reported ahead of an unsupported
    // index.
    SetLastError(it == t.windows.end() ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
    return 0;
  }
  return reinterpret_cast<LONG_PTR>(it->second.instance);
}

HWND tavo_sim_CreateWindow(HWND parent, HINSTANCE instance) {
  Table& t = table();
  std::lock_guard g(t.lock);
  const ULONG_PTR h = t.next;
  t.next += 4;
  // The parent is stored as given, without a check that it exists.
  t.windows[h] = Window{parent, instance};
  return reinterpret_cast<HWND>(h);
}

BOOL tavo_sim_DestroyWindow(HWND window) {
  Table& t = table();
  std::lock_guard g(t.lock);
  return t.windows.erase(reinterpret_cast<ULONG_PTR>(window)) != 0;
}

HWND GetActiveWindow() {
  Table& t = table();
  std::lock_guard g(t.lock);
  // The stored handle is checked on reading, so once the active window is destroyed the answer is
  // null.
  return t.windows.count(t.active) != 0 ? reinterpret_cast<HWND>(t.active) : nullptr;
}

void tavo_sim_SetActiveWindow(HWND window) {
  Table& t = table();
  std::lock_guard g(t.lock);
  t.active = reinterpret_cast<ULONG_PTR>(window);
}
