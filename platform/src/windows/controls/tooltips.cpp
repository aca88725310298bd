// tooltips_class32: the tools of a window (rectangles or child windows)
// and their texts, a string of the tool's module when given by id, or asked
// of the owner when the text is LPSTR_TEXTCALLBACKW. The tips are never
// shown (there is no pointer); tests read the tools back with
// TTM_GETTOOLINFOW and TTM_GETTEXTW.
#include <algorithm>
#include <string>
#include <vector>

#include "windows/controls/control_classes.h"
#include "windows/controls/control_common.h"

namespace tavo::controls {
namespace {

// Stores the tools registered with each tooltip window and answers queries about them; nothing
// here watches the mouse or pops up a tip. A tool is identified by its hwnd and id together, which
// Find looks up for the messages that add, update or read one. TakeText turns the caller's text
// into a stored string or a callback mark, and GiveText copies it back into a caller's buffer.
// Each message that takes a TOOLINFOW must pass Sized before a field of it is read.
struct Tool {
  UINT flags = 0;
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  RECT rect{};
  HINSTANCE hinst = nullptr;
  std::u16string text;
  bool callback = false;
  LPARAM lParam = 0;
};

struct Tooltip {
  std::vector<Tool> tools;
  int maxWidth = -1;
  bool active = true;
};

StateTable<Tooltip>& States() {
  static auto* t = new StateTable<Tooltip>;
  return *t;
}

// Callers may pass the older, shorter struct. The V1 size reaches through lpszText, so after this
// check only lParam needs the further V2 test.
bool Sized(const TOOLINFOW* ti) { return ti != nullptr && ti->cbSize >= TTTOOLINFOW_V1_SIZE; }

// The pointer leads into the vector, so it must not be kept across an insertion or removal. ti
// must have passed Sized.
Tool* Find(Tooltip* s, const TOOLINFOW* ti) {
  for (Tool& t : s->tools)
    if (t.hwnd == ti->hwnd && t.id == ti->uId) return &t;
  return nullptr;
}

void TakeText(Tool* t, const TOOLINFOW* ti) {
  // LPSTR_TEXTCALLBACKW is a marker value and not a readable address, so it must be caught before
  // the pointer is used as a string.
  t->callback = ti->lpszText == LPSTR_TEXTCALLBACKW;
  t->text.clear();
  if (t->callback || ti->lpszText == nullptr) return;
  // A pointer value that fits in 16 bits is a string resource id. The string is loaded now and cut
  // at 1023 characters; a failed load leaves the text empty.
  if (IS_INTRESOURCE(ti->lpszText)) {
    WCHAR buffer[1024];
    int n = LoadStringW(ti->hinst, static_cast<UINT>(reinterpret_cast<ULONG_PTR>(ti->lpszText)), buffer, 1024);
    if (n > 0) t->text.assign(reinterpret_cast<const char16_t*>(buffer), static_cast<size_t>(n));
    return;
  }
  t->text = TextOf(ti->lpszText);
}

void GiveText(const Tool& t, LPWSTR out, size_t room) {
  if (out == nullptr || room == 0) return;
  // With room 80 at most 79 characters are copied, then the terminator. The check for zero room
  // above keeps room - 1 from wrapping round.
  size_t n = std::min(t.text.size(), room - 1);
  std::copy(t.text.begin(), t.text.begin() + static_cast<ptrdiff_t>(n), out);
  out[n] = 0;
}

}  // namespace

LRESULT CALLBACK TooltipProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  Tooltip* s = States().Get(w);
  if (s == nullptr) {
    if (message != WM_NCCREATE) return DefWindowProcW(w, message, wParam, lParam);
    s = States().Make(w);
  }
  auto* ti = reinterpret_cast<TOOLINFOW*>(lParam);
  switch (message) {
    case WM_NCDESTROY:
      States().Drop(w);
      return DefWindowProcW(w, message, wParam, lParam);
    case TTM_ADDTOOLW: {
      if (!Sized(ti)) return FALSE;
      Tool t;
      t.flags = ti->uFlags;
      t.hwnd = ti->hwnd;
      t.id = ti->uId;
      t.rect = ti->rect;
      t.hinst = ti->hinst;
      t.lParam = ti->cbSize >= TTTOOLINFOW_V2_SIZE ? ti->lParam : 0;
      TakeText(&t, ti);
      // Adding the same hwnd and id again replaces the tool in its place, so the pair stays unique
      // and the count doesn't grow.
      if (Tool* old = Find(s, ti)) *old = t;
      else s->tools.push_back(t);
      return TRUE;
    }
    case TTM_DELTOOLW:
      if (!Sized(ti)) return 0;
      s->tools.erase(std::remove_if(s->tools.begin(), s->tools.end(),
                                    [&](const Tool& t) { return t.hwnd == ti->hwnd && t.id == ti->uId; }),
                     s->tools.end());
      return 0;
    case TTM_UPDATETIPTEXTW: {
      if (!Sized(ti)) return 0;
      Tool* t = Find(s, ti);
      if (t != nullptr) {
        // Only the module and text change; flags, rectangle and lParam stay. An unknown tool is
        // ignored.
        t->hinst = ti->hinst;
        TakeText(t, ti);
      }
      return 0;
    }
    case TTM_NEWTOOLRECTW: {
      if (!Sized(ti)) return 0;
      if (Tool* t = Find(s, ti)) t->rect = ti->rect;
      return 0;
    }
    case TTM_GETTOOLINFOW:
    case TTM_GETTEXTW: {
      if (!Sized(ti)) return FALSE;
      Tool* t = Find(s, ti);
      if (t == nullptr) return FALSE;
      if (message == TTM_GETTOOLINFOW) {
        ti->uFlags = t->flags;
        ti->rect = t->rect;
        ti->hinst = t->hinst;
        if (ti->cbSize >= TTTOOLINFOW_V2_SIZE) ti->lParam = t->lParam;
        // A callback tool gets the marker back in the pointer itself, and the caller's buffer
        // isn't written.
        if (t->callback) ti->lpszText = LPSTR_TEXTCALLBACKW;
        else GiveText(*t, ti->lpszText, 80);  // the caller's buffer, as the system assumes
      } else {
        // wParam is the size of the buffer in characters; zero means the caller gave none, and 80
        // is assumed.
        GiveText(*t, ti->lpszText, wParam != 0 ? static_cast<size_t>(wParam) : 80);
      }
      return TRUE;
    }
    case TTM_GETTOOLCOUNT:
      return static_cast<LRESULT>(s->tools.size());
    case TTM_SETMAXTIPWIDTH: {
      int previous = s->maxWidth;
      s->maxWidth = static_cast<int>(lParam);
      return previous;
    }
    case TTM_GETMAXTIPWIDTH:
      return s->maxWidth;
    case TTM_ACTIVATE:
      s->active = wParam != 0;
      return 0;
    case WM_PAINT:
    case WM_PRINTCLIENT:
      return Paint(w, message, wParam, [&](HDC dc, const RECT& client) {
        FillColour(dc, client, GetSysColor(COLOR_INFOBK));
        FrameColour(dc, client, GetSysColor(COLOR_INFOTEXT));
      });
    default:
      return DefWindowProcW(w, message, wParam, lParam);
  }
}

}  // namespace tavo::controls
