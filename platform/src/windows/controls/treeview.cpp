// SysTreeView32: items with text and a parameter under parents, expanded
// or collapsed, one selected, drawn as indented lines with +/- buttons.
// A click on an item selects it (TVN_SELCHANGINGW may refuse, then
// TVN_SELCHANGEDW); a click on its button expands or collapses it
// (TVN_ITEMEXPANDINGW may refuse, then TVN_ITEMEXPANDEDW). TVM_EXPAND and
// TVM_SELECTITEM from the program change state as the system does.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "windows/controls/control_classes.h"
#include "windows/controls/control_common.h"

namespace tavo::controls {
namespace {

// One item. Links between items are ids, and both ends must agree: a node listed in children names
// that parent, and a node in the tree's roots has parent 0.
struct Node {
  std::u16string text;
  LPARAM param = 0;
  UINT state = 0;
  int image = 0, selectedImage = 0;
  int childrenFlag = 0;  // cChildren as given
  ULONG_PTR parent = 0;  // 0: root
  std::vector<ULONG_PTR> children;
};

// State of one control. The map owns the nodes; roots and each node's children hold only the
// order. Ids count up from 0x1000, so 0 can stand for no item and the handle of a deleted item
// finds nothing.
struct Tree {
  std::map<ULONG_PTR, Node> nodes;
  std::vector<ULONG_PTR> roots;
  ULONG_PTR next = 0x1000;
  ULONG_PTR selected = 0;
  // Id of the item drawn in the first row. When it is 0 or has no row, because an ancestor is
  // collapsed, the loops that look for it start at row 0.
  ULONG_PTR top = 0;
  HFONT font = nullptr;
};

// The table is allocated once and never freed, so it is still there for windows destroyed while
// the program's static objects are torn down.
StateTable<Tree>& States() {
  static auto* t = new StateTable<Tree>;
  return *t;
}

ULONG_PTR Id(HTREEITEM h) { return reinterpret_cast<ULONG_PTR>(h); }
HTREEITEM Handle(ULONG_PTR id) { return reinterpret_cast<HTREEITEM>(id); }
bool IsRoot(HTREEITEM h) { return h == nullptr || h == TVI_ROOT; }

// Looks up without inserting, so 0 gives null. The pointer survives changes to other nodes, as
// std::map does not move its elements.
Node* NodeOf(Tree* s, ULONG_PTR id) {
  auto it = s->nodes.find(id);
  return it != s->nodes.end() ? &it->second : nullptr;
}

// The parent must be 0 or exist, since operator[] would add an empty node under an unknown id.
std::vector<ULONG_PTR>& Siblings(Tree* s, ULONG_PTR parent) {
  return parent == 0 ? s->roots : s->nodes[parent].children;
}

// The items a person sees, top to bottom: each item, then its children
// when it is expanded.
void Visible(Tree* s, const std::vector<ULONG_PTR>& level, int depth, std::vector<std::pair<ULONG_PTR, int>>* out) {
  for (ULONG_PTR id : level) {
    out->push_back({id, depth});
    Node& n = s->nodes[id];
    if (n.state & TVIS_EXPANDED) Visible(s, n.children, depth + 1, out);
  }
}

// Rebuilt on each call from the current state. With A expanded over B and C, followed by root D,
// the result is (A,0), (B,1), (C,1), (D,0); with A collapsed it is (A,0), (D,0).
std::vector<std::pair<ULONG_PTR, int>> Rows(Tree* s) {
  std::vector<std::pair<ULONG_PTR, int>> rows;
  Visible(s, s->roots, 0, &rows);
  return rows;
}

// Removes a whole subtree, children first, so that no node outlives the parent it names. Selection
// and top row go back to 0 when they pointed into it.
void Erase(Tree* s, ULONG_PTR id) {
  Node* n = NodeOf(s, id);
  if (n == nullptr) return;
  // The loop runs over a copy because each nested call removes its child from n->children.
  for (ULONG_PTR c : std::vector<ULONG_PTR>(n->children)) Erase(s, c);
  auto& sib = Siblings(s, n->parent);
  sib.erase(std::remove(sib.begin(), sib.end(), id), sib.end());
  if (s->selected == id) s->selected = 0;
  if (s->top == id) s->top = 0;
  s->nodes.erase(id);
}

void Fill(const Node& n, ULONG_PTR id, TVITEMW* item) {
  item->hItem = Handle(id);
  // A stateMask of 0 counts as all bits; Tell depends on this, as it leaves stateMask zeroed.
  if (item->mask & TVIF_STATE) item->state = n.state & (item->stateMask != 0 ? item->stateMask : ~0u);
  if (item->mask & TVIF_PARAM) item->lParam = n.param;
  if (item->mask & TVIF_IMAGE) item->iImage = n.image;
  if (item->mask & TVIF_SELECTEDIMAGE) item->iSelectedImage = n.selectedImage;
  if (item->mask & TVIF_CHILDREN) item->cChildren = n.children.empty() ? n.childrenFlag : 1;
  if ((item->mask & TVIF_TEXT) && item->pszText != nullptr && item->cchTextMax > 0) {
    // One place is kept for the terminator: "Folder" with cchTextMax 4 comes out as "Fol".
    size_t k = std::min(n.text.size(), static_cast<size_t>(item->cchTextMax) - 1);
    std::copy(n.text.begin(), n.text.begin() + static_cast<ptrdiff_t>(k), item->pszText);
    item->pszText[k] = 0;
  }
}

// The reverse of Fill: fields outside the mask keep their values, so TVM_SETITEMW can change one
// property and TVM_INSERTITEMW starts from the defaults in Node.
void Take(Node* n, const TVITEMW& item) {
  if ((item.mask & TVIF_TEXT) && item.pszText != LPSTR_TEXTCALLBACKW) n->text = TextOf(item.pszText);
  if (item.mask & TVIF_PARAM) n->param = item.lParam;
  // Only bits named in stateMask change: state 0x22 with stateMask 0x20 and item state 0 becomes
  // 0x02.
  if (item.mask & TVIF_STATE) n->state = (n->state & ~item.stateMask) | (item.state & item.stateMask);
  if (item.mask & TVIF_IMAGE) n->image = item.iImage;
  if (item.mask & TVIF_SELECTEDIMAGE) n->selectedImage = item.iSelectedImage;
  if (item.mask & TVIF_CHILDREN) n->childrenFlag = item.cChildren;
}

// Returns the parent's answer, which callers take as a refusal when a "changing" or "expanding"
// code gets a non-zero one. An id of 0 leaves that side zeroed apart from its mask.
LRESULT Tell(HWND w, Tree* s, UINT code, UINT action, ULONG_PTR before, ULONG_PTR after) {
  NMTREEVIEWW nm{};
  nm.action = action;
  nm.itemOld.mask = nm.itemNew.mask = TVIF_HANDLE | TVIF_STATE | TVIF_PARAM;
  if (Node* o = NodeOf(s, before)) Fill(*o, before, &nm.itemOld);
  if (Node* n = NodeOf(s, after)) Fill(*n, after, &nm.itemNew);
  return NotifyParent(w, &nm.hdr, code);
}

// Keeps a fixed order: ask the parent, move the id together with the TVIS_SELECTED bit, repaint,
// report. Selecting the current item succeeds without a message, and id 0 clears the selection.
bool Select(HWND w, Tree* s, ULONG_PTR id, UINT action) {
  if (id == s->selected) return true;
  if (Tell(w, s, TVN_SELCHANGINGW, action, s->selected, id) != 0) return false;
  ULONG_PTR before = s->selected;
  if (Node* o = NodeOf(s, before)) o->state &= ~static_cast<UINT>(TVIS_SELECTED);
  s->selected = id;
  if (Node* n = NodeOf(s, id)) n->state |= TVIS_SELECTED;
  InvalidateRect(w, nullptr, FALSE);
  Tell(w, s, TVN_SELCHANGEDW, action, before, id);
  return true;
}

// Changes the state bit alone; the caller repaints and notifies. An item already in the wanted
// state still gives true.
bool Expand(Tree* s, ULONG_PTR id, UINT how) {
  Node* n = NodeOf(s, id);
  if (n == nullptr) return false;
  // The low two bits hold the action; further flags in the message are ignored.
  UINT code = how & 3;
  if (code == TVE_EXPAND) n->state |= TVIS_EXPANDED;
  else if (code == TVE_COLLAPSE) n->state &= ~static_cast<UINT>(TVIS_EXPANDED);
  else if (code == TVE_TOGGLE) n->state ^= TVIS_EXPANDED;
  else return false;
  return true;
}

// Draw, the hit test and TVM_GETITEMRECT share this height, so a change here moves all three
// together.
LONG RowHeight(HWND w, Tree* s) { return LineHeight(w, s->font) + 2; }
const LONG kIndent = 19;

void Draw(HWND w, Tree* s, HDC dc, const RECT& c) {
  FontScope font(dc, s->font);
  FillColour(dc, c, GetSysColor(COLOR_WINDOW));
  RECT in = c;
  if (GetWindowLongPtrW(w, GWL_EXSTYLE) & WS_EX_CLIENTEDGE) {
    SunkenEdge(dc, c);
    in = RECT{c.left + 2, c.top + 2, c.right - 2, c.bottom - 2};
  }
  SaveDC(dc);
  IntersectClipRect(dc, in.left, in.top, in.right, in.bottom);
  auto rows = Rows(s);
  size_t first = 0;
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].first == s->top) first = i;
  LONG h = RowHeight(w, s);
  bool buttons = (Style(w) & TVS_HASBUTTONS) != 0;
  bool atRoot = (Style(w) & TVS_LINESATROOT) != 0;
  int mode = SetBkMode(dc, TRANSPARENT);
  for (size_t i = first; i < rows.size(); ++i) {
    LONG y = in.top + static_cast<LONG>(i - first) * h;
    if (y >= in.bottom) break;
    Node& n = s->nodes[rows[i].first];
    // Buttons on root items need a column of their own, which moves each level right by one: depth
    // 1 then starts 2 + 2 * 19 = 40 pixels in. WM_LBUTTONDOWN repeats this sum and must change
    // with it.
    LONG x = in.left + 2 + (rows[i].second + (buttons && atRoot ? 1 : 0)) * kIndent;
    if (buttons && (!n.children.empty() || n.childrenFlag > 0) && (rows[i].second > 0 || atRoot)) {
      RECT box{x - kIndent + 5, y + h / 2 - 4, x - kIndent + 14, y + h / 2 + 5};
      FillColour(dc, box, GetSysColor(COLOR_WINDOW));
      FrameColour(dc, box, GetSysColor(COLOR_BTNSHADOW));
      FillColour(dc, RECT{box.left + 2, box.top + 4, box.right - 2, box.top + 5}, GetSysColor(COLOR_WINDOWTEXT));
      // The horizontal bar alone is the minus; a collapsed item gets the vertical one too, which
      // makes a plus.
      if (!(n.state & TVIS_EXPANDED))
        FillColour(dc, RECT{box.left + 4, box.top + 2, box.left + 5, box.bottom - 2}, GetSysColor(COLOR_WINDOWTEXT));
    }
    RECT measure{0, 0, 0, 0};
    DrawTextW(dc, W(n.text), static_cast<int>(n.text.size()), &measure, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    RECT label{x, y, x + (measure.right - measure.left) + 4, y + h};
    bool selected = rows[i].first == s->selected;
    if (selected) FillColour(dc, label, GetSysColor(COLOR_HIGHLIGHT));
    SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : Enabled(w) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
    RECT t{label.left + 2, label.top, label.right, label.bottom};
    DrawTextW(dc, W(n.text), static_cast<int>(n.text.size()), &t, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  }
  SetBkMode(dc, mode);
  RestoreDC(dc, -1);
}

}  // namespace

// State exists from WM_NCCREATE to WM_NCDESTROY, and messages outside that span go to
// DefWindowProcW. WM_NCCREATE itself reaches the default case once the state is made.
LRESULT CALLBACK TreeViewProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  Tree* s = States().Get(w);
  if (s == nullptr) {
    if (message != WM_NCCREATE) return DefWindowProcW(w, message, wParam, lParam);
    s = States().Make(w);
  }
  switch (message) {
    case WM_NCDESTROY:
      States().Drop(w);
      return DefWindowProcW(w, message, wParam, lParam);
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFONT:
      s->font = reinterpret_cast<HFONT>(wParam);
      if (LOWORD(lParam)) InvalidateRect(w, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(s->font);
    case TVM_INSERTITEMW: {
      const auto* ins = reinterpret_cast<const TVINSERTSTRUCTW*>(lParam);
      if (ins == nullptr) return 0;
      ULONG_PTR parent = IsRoot(ins->hParent) ? 0 : Id(ins->hParent);
      if (parent != 0 && NodeOf(s, parent) == nullptr) return 0;
      ULONG_PTR id = s->next++;
      Node n;
      n.parent = parent;
      Take(&n, ins->item);
      n.state &= ~static_cast<UINT>(TVIS_SELECTED);
      auto& sib = Siblings(s, parent);
      auto at = sib.end();
      if (ins->hInsertAfter == TVI_FIRST) {
        at = sib.begin();
      } else if (ins->hInsertAfter == TVI_SORT) {
        // Goes before the first sibling with greater text, so the siblings must be sorted already;
        // an equal text lands after its twin. The comparison is by code unit, which puts "Z"
        // before "a".
        at = std::find_if(sib.begin(), sib.end(), [&](ULONG_PTR o) { return s->nodes[o].text > n.text; });
      } else if (ins->hInsertAfter != TVI_LAST) {
        auto after = std::find(sib.begin(), sib.end(), Id(ins->hInsertAfter));
        if (after != sib.end()) at = after + 1;
      }
      sib.insert(at, id);
      // Must follow the search above, which reads n.text, because the text is moved away here.
      s->nodes.emplace(id, std::move(n));
      if (s->top == 0) s->top = s->roots.empty() ? id : s->roots.front();
      InvalidateRect(w, nullptr, FALSE);
      return reinterpret_cast<LRESULT>(Handle(id));
    }
    case TVM_DELETEITEM: {
      auto h = reinterpret_cast<HTREEITEM>(lParam);
      // Null or TVI_ROOT empties the control. The id counter keeps running, so handles from before
      // stay unknown.
      if (IsRoot(h)) {
        s->nodes.clear();
        s->roots.clear();
        s->selected = s->top = 0;
      } else {
        if (NodeOf(s, Id(h)) == nullptr) return FALSE;
        Erase(s, Id(h));
        if (s->top == 0 && !s->roots.empty()) s->top = s->roots.front();
      }
      InvalidateRect(w, nullptr, TRUE);
      return TRUE;
    }
    case TVM_EXPAND: {
      bool ok = Expand(s, Id(reinterpret_cast<HTREEITEM>(lParam)), static_cast<UINT>(wParam));
      InvalidateRect(w, nullptr, FALSE);
      return ok ? TRUE : FALSE;
    }
    case TVM_GETCOUNT:
      return static_cast<LRESULT>(s->nodes.size());
    case TVM_SETIMAGELIST:
      return 0;
    case TVM_GETNEXTITEM: {
      ULONG_PTR id = Id(reinterpret_cast<HTREEITEM>(lParam));
      Node* n = NodeOf(s, id);
      auto sibling = [&](int step) -> ULONG_PTR {
        if (n == nullptr) return 0;
        auto& sib = Siblings(s, n->parent);
        auto it = std::find(sib.begin(), sib.end(), id);
        if (it == sib.end()) return 0;
        if (step > 0) return it + 1 != sib.end() ? *(it + 1) : 0;
        return it != sib.begin() ? *(it - 1) : 0;
      };
      // Visible here means having a row, whether or not it lies inside the window. An item under a
      // collapsed parent has none and gives 0.
      auto visible = [&](int step) -> ULONG_PTR {
        auto rows = Rows(s);
        for (size_t i = 0; i < rows.size(); ++i)
          if (rows[i].first == id) {
            if (step > 0) return i + 1 < rows.size() ? rows[i + 1].first : 0;
            return i > 0 ? rows[i - 1].first : 0;
          }
        return 0;
      };
      ULONG_PTR out = 0;
      switch (wParam) {
        case TVGN_ROOT: out = s->roots.empty() ? 0 : s->roots.front(); break;
        case TVGN_NEXT: out = sibling(1); break;
        case TVGN_PREVIOUS: out = sibling(-1); break;
        case TVGN_PARENT: out = n != nullptr ? n->parent : 0; break;
        case TVGN_CHILD:
          if (IsRoot(reinterpret_cast<HTREEITEM>(lParam))) out = s->roots.empty() ? 0 : s->roots.front();
          else out = n != nullptr && !n->children.empty() ? n->children.front() : 0;
          break;
        case TVGN_FIRSTVISIBLE: out = s->top; break;
        case TVGN_NEXTVISIBLE: out = visible(1); break;
        case TVGN_PREVIOUSVISIBLE: out = visible(-1); break;
        case TVGN_CARET: out = s->selected; break;
        default: break;
      }
      return reinterpret_cast<LRESULT>(Handle(out));
    }
    case TVM_SELECTITEM: {
      ULONG_PTR id = Id(reinterpret_cast<HTREEITEM>(lParam));
      // An id of 0 passes: it clears the selection, or puts the view back at row 0.
      if (id != 0 && NodeOf(s, id) == nullptr) return FALSE;
      if (wParam == TVGN_FIRSTVISIBLE) {
        s->top = id;
        InvalidateRect(w, nullptr, FALSE);
        return TRUE;
      }
      if (wParam == TVGN_CARET) return Select(w, s, id, TVC_UNKNOWN) ? TRUE : FALSE;
      return FALSE;
    }
    case TVM_ENSUREVISIBLE: {
      Node* n = NodeOf(s, Id(reinterpret_cast<HTREEITEM>(lParam)));
      if (n == nullptr) return FALSE;
      // Opens each ancestor so that the item gets a row; the item's own expanded state is left
      // alone.
      for (ULONG_PTR p = n->parent; p != 0; p = s->nodes[p].parent) s->nodes[p].state |= TVIS_EXPANDED;
      InvalidateRect(w, nullptr, FALSE);
      return TRUE;
    }
    case TVM_GETITEMW:
    case TVM_SETITEMW: {
      auto* item = reinterpret_cast<TVITEMW*>(lParam);
      if (item == nullptr) return FALSE;
      Node* n = NodeOf(s, Id(item->hItem));
      if (n == nullptr) return FALSE;
      if (message == TVM_GETITEMW) Fill(*n, Id(item->hItem), item);
      else Take(n, *item);
      if (message == TVM_SETITEMW) InvalidateRect(w, nullptr, FALSE);
      return TRUE;
    }
    case TVM_GETITEMRECT: {
      auto* r = reinterpret_cast<RECT*>(lParam);
      if (r == nullptr) return FALSE;
      // The caller passes the item handle in the first bytes of the rectangle, so it must be read
      // before *r is written.
      ULONG_PTR id = Id(*reinterpret_cast<HTREEITEM*>(lParam));
      auto rows = Rows(s);
      size_t first = 0;
      for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].first == s->top) first = i;
      for (size_t i = first; i < rows.size(); ++i)
        if (rows[i].first == id) {
          RECT c{};
          GetClientRect(w, &c);
          LONG h = RowHeight(w, s), y = static_cast<LONG>(i - first) * h;
          *r = RECT{c.left, y, c.right, y + h};
          return TRUE;
        }
      return FALSE;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      if (!Enabled(w)) return 0;
      if (GetFocus() != w) SetFocus(w);
      POINT p = MousePoint(lParam);
      auto rows = Rows(s);
      size_t first = 0;
      for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].first == s->top) first = i;
      LONG h = RowHeight(w, s);
      // Counts rows down from the top one: y 40 at height 18 is row first + 2.
      size_t index = first + static_cast<size_t>(std::max<LONG>(0, p.y) / h);
      if (index >= rows.size()) return 0;
      ULONG_PTR id = rows[index].first;
      bool atRoot = (Style(w) & TVS_LINESATROOT) != 0;
      LONG x = 2 + (rows[index].second + ((Style(w) & TVS_HASBUTTONS) && atRoot ? 1 : 0)) * kIndent;
      // The whole 19 pixel column left of the label counts, not just the drawn box: at depth 1
      // with root buttons, x is 40 and the button takes 21 to 39.
      bool onButton = (Style(w) & TVS_HASBUTTONS) && p.x >= x - kIndent && p.x < x;
      if (onButton || message == WM_LBUTTONDBLCLK) {
        UINT how = (s->nodes[id].state & TVIS_EXPANDED) ? TVE_COLLAPSE : TVE_EXPAND;
        if (Tell(w, s, TVN_ITEMEXPANDINGW, how, 0, id) == 0) {
          Expand(s, id, how);
          InvalidateRect(w, nullptr, FALSE);
          Tell(w, s, TVN_ITEMEXPANDEDW, how, 0, id);
        }
        // A click on the button leaves the selection alone; a double-click on the rest of the row
        // goes on to Select.
        if (onButton) return 0;
      }
      Select(w, s, id, TVC_BYMOUSE);
      return 0;
    }
    case WM_ENABLE:
      InvalidateRect(w, nullptr, TRUE);
      return 0;
    case WM_ERASEBKGND:
      // Draw fills the entire client area, so erasing first would only add flicker.
      return 1;
    case WM_PAINT:
    case WM_PRINTCLIENT:
      return Paint(w, message, wParam, [&](HDC dc, const RECT& client) { Draw(w, s, dc, client); });
    default:
      return DefWindowProcW(w, message, wParam, lParam);
  }
}

}  // namespace tavo::controls
