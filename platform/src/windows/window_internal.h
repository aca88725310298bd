// Internal: the window records, classes and thread queues shared by the
// window manager's units (windows, messages, dialogs, property sheets).
// One recursive lock guards every table; no window procedure is ever
// called with it held.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/winuser.h"

namespace tavo::win {

struct WndClass {
  std::u16string name;  // as registered
  ATOM atom = 0;
  WNDPROC proc = nullptr;
  bool ansi = false;
  UINT style = 0;
  int wndExtra = 0;
  HINSTANCE instance = nullptr;
  HBRUSH background = nullptr;
  HICON icon = nullptr;
  int windows = 0;  // live windows of the class
};

struct SentMessage;

// A thread's message queue: messages sent to its windows by other threads,
// posted messages and timers.
struct ThreadQueue {
  std::thread::id thread;
  DWORD threadId = 0;
  std::deque<std::shared_ptr<SentMessage>> sent;
  std::deque<MSG> posted;
  struct Timer {
    HWND window;
    UINT_PTR id;
    UINT elapse;
    ULONGLONG due;
    TIMERPROC proc;
  };
  std::vector<Timer> timers;
  bool quit = false;
  int quitCode = 0;
  HWND focus = nullptr;
  HWND active = nullptr;
  int inSend = 0;  // depth of sent messages being handled for other threads
};

struct SentMessage {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  LRESULT result = 0;
  bool done = false;
};

struct DialogState;

struct Window {
  HWND handle = nullptr;
  std::shared_ptr<WndClass> cls;
  WNDPROC proc = nullptr;
  bool procAnsi = false;
  HWND parent = nullptr;  // WS_CHILD windows
  HWND owner = nullptr;   // top-level windows
  HINSTANCE instance = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
  LONG_PTR id = 0;
  LONG_PTR userData = 0;
  std::vector<BYTE> extra;
  std::u16string text;
  RECT rect{};  // relative to the parent's client area (screen for top-level)
  std::shared_ptr<ThreadQueue> queue;
  std::vector<HWND> children;  // in z-order, first on top
  bool destroying = false;
  bool redraw = true;
  std::unique_ptr<DialogState> dialog;  // dialogs only
  ~Window();
};

std::recursive_mutex& Lock();
// Notified on every change of a queue (sent, posted, timers, quit) and of
// a sent message's completion.
std::condition_variable_any& QueueChanged();

// The live window behind a handle (null for unknown or destroyed ones).
std::shared_ptr<Window> Find(HWND window);
// Same, but setting ERROR_INVALID_WINDOW_HANDLE when there is none.
std::shared_ptr<Window> FindOrFail(HWND window);
// The calling thread's queue, made on first use.
std::shared_ptr<ThreadQueue> CurrentQueue();

// Calls a window procedure, turning the texts of the A procedures' text
// messages (the procedure is taken as wide unless `ansi`).
LRESULT CallProc(WNDPROC proc, bool ansi, HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Delivers the messages other threads sent to this thread's windows; true
// when it delivered any.
bool DeliverSent(const std::shared_ptr<ThreadQueue>& q);

// Registers the built-in class (name, procedure) once.
void EnsureSystemClasses();

// The dialog manager's per-dialog state (dialogs.cpp).
struct DialogState {
  DLGPROC proc = nullptr;
  bool ansiProc = false;
  bool ended = false;
  bool modal = false;
  INT_PTR result = 0;
  int baseX = 8;  // base units of the dialog's font
  int baseY = 16;
  HFONT font = nullptr;
  bool ownFont = false;
  HWND focusSaved = nullptr;
};

// Runs the modal loop of a window until its dialog state (or, for windows
// without one, `*done`) says it has ended; the owner is disabled around it.
// kind: 0 dialog, 1 property sheet.
void RunModalLoop(HWND window, const bool* done, int kind);

// Sends WM_NOTIFY from a control to its parent with the record's header
// filled from the control.
LRESULT Notify(HWND control, UINT code, NMHDR* header);

}  // namespace tavo::win
