// Property sheets: a dialog-class frame holding the pages, a tab control
// and the buttons, and the PSN_* / PSM_* protocol between frame and pages.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/prsht.h"
#include "platform/tavo_sim_window.h"
#include "platform/winerror.h"
#include "platform/winnls.h"
#include "windows/dialog_template.h"
#include "windows/window_internal.h"

// Runs a property sheet from its header to its result. Page records are copied into heap objects,
// run builds a frame sized to the largest page template, and page dialogs are made when first
// needed. Messages to the frame reach SheetProc, which finds the Sheet by window and hands over to
// press, switchTo, apply or cancel; these ask the pages through notify, and an answer can hold the
// action back. A modal sheet stays in RunModalLoop until finish sets done, after which the Sheet
// and its pages are freed, while a modeless one returns its window.
struct _PSP {
  std::vector<BYTE> record;  // the caller's record, dwSize bytes (W or A form)
  bool ansi = false;
  std::u16string title;
  std::u16string templateName;  // a named template, kept past the caller's text
  bool taken = false;           // owned by a sheet now

  // createPage pads the record to the full W structure, so the fields can be read through this
  // view. ANSI records use it too, so their text pointers must be read according to ansi.
  PROPSHEETPAGEW* w() { return reinterpret_cast<PROPSHEETPAGEW*>(record.data()); }
  // A page without a callback answers 1, which makePage takes as leave to create the dialog.
  UINT callback(HWND window, UINT message) {
    if (!(w()->dwFlags & PSP_USECALLBACK) || !w()->pfnCallback) return 1;
    return w()->pfnCallback(window, message, w());
  }
};

namespace tavo::win {

void SendTabChanged(HWND sheet, HWND tab, int tabId);
bool SendTabNotifications(HWND sheet, HWND tab, int tabId, bool* refused);

namespace {

constexpr UINT kTcmGetCurSel = 0x1300 + 11;
constexpr UINT kTcmSetCurSel = 0x1300 + 12;
constexpr UINT kTcmInsertItemW = 0x1300 + 62;
// Notification codes are negative, but the code field of NMHDR is unsigned; the cast lets the
// comparisons in SheetProc match.
constexpr UINT kTcnSelChanging = static_cast<UINT>(-552);
constexpr UINT kTcnSelChange = static_cast<UINT>(-551);

// Passed to the tab control by address, so the order and types of the fields must stay as the
// control expects them.
struct TcItemW {
  UINT mask;
  DWORD dwState;
  DWORD dwStateMask;
  LPWSTR pszText;
  int cchTextMax;
  int iImage;
  LPARAM lParam;
};

std::u16string widen(LPCSTR s) {
  if (!s) return {};
  // The length -1 makes the count include the terminating null: "ab" gives 3, and the final resize
  // leaves 2. A failed conversion gives 0, and max keeps the buffer at one unit so that the result
  // is empty.
  const int n = MultiByteToWideChar(CP_ACP, 0, s, -1, nullptr, 0);
  std::u16string w(static_cast<size_t>(std::max(n, 1)), u'\0');
  MultiByteToWideChar(CP_ACP, 0, s, -1, w.data(), n);
  w.resize(static_cast<size_t>(std::max(n, 1) - 1));
  return w;
}

// A text given as a string id or a text of its kind.
std::u16string textOf(HINSTANCE instance, const void* p, bool ansi) {
  if (!p) return {};
  if (IS_INTRESOURCE(p)) {
    WCHAR buf[256];
    const int n = LoadStringW(instance, static_cast<UINT>(reinterpret_cast<ULONG_PTR>(p)), buf, 256);
    // A string that cannot be loaded gives an empty text; one longer than 255 characters is cut.
    return std::u16string(buf, buf + std::max(n, 0));
  }
  return ansi ? widen(static_cast<LPCSTR>(p)) : std::u16string(static_cast<LPCWSTR>(p));
}

// Indirect pages carry the template in memory. For the others it is looked up in the resources, by
// id or by the wide name kept in templateName, which serves ANSI pages as well. Null means that it
// was not found.
const void* templateOf(_PSP* p) {
  PROPSHEETPAGEW* w = p->w();
  if (w->dwFlags & PSP_DLGINDIRECT) return w->pResource;
  LPCWSTR name = IS_INTRESOURCE(w->pszTemplate) ? w->pszTemplate : p->templateName.c_str();
  HRSRC r = FindResourceW(w->hInstance, name, RT_DIALOG);
  return r ? LockResource(LoadResource(w->hInstance, r)) : nullptr;
}

// What names a page in PSN_WIZNEXT / PSN_WIZBACK answers and PSM_SETCURSELID:
// its template field as given, a resource id (or name) or, for
// PSP_DLGINDIRECT pages, the template's address.
LRESULT templateKey(_PSP* p) { return reinterpret_cast<LRESULT>(p->w()->pszTemplate); }

struct Page {
  HPROPSHEETPAGE psp;
  // Null until makePage has succeeded; notify skips such a page.
  HWND dialog = nullptr;
  bool changed = false;
  // Remembers a refusal or failure, so that makePage does not ask the page's callback again.
  bool failed = false;
};

// State of one sheet, allocated by run and found through sheets(). The result counts only once
// done is set; before that, outcome works from restart and applied.
struct Sheet {
  HWND window = nullptr;
  DWORD flags = 0;
  bool wizard = false;
  std::vector<Page> pages;
  // Index into pages, or -1 before the first activation.
  int current = -1;
  HWND tab = nullptr;
  // Stands in for the selection when there is no tab control: tavo_sim_SwitchTab writes it and the
  // selection change reads it.
  int pendingTab = -1;
  RECT pageRect{};
  bool applied = false;
  bool done = false;
  int restart = 0;
  DWORD wizButtons = PSWIZB_NEXT;
  INT_PTR result = 0;
};

// Read and changed under Lock(). The map is never freed, so it outlives static destruction.
std::map<HWND, Sheet*>& sheets() {
  static auto* m = new std::map<HWND, Sheet*>;
  return *m;
}

// The lock covers the lookup only; the pointer is good until run cleans the sheet up.
Sheet* sheetOf(HWND w) {
  std::lock_guard g(Lock());
  auto it = sheets().find(w);
  return it == sheets().end() ? nullptr : it->second;
}

// An index out of range or a page without a dialog gives 0, which callers read as no objection.
LRESULT notify(Sheet& s, int i, UINT code, LPARAM lParam) {
  if (i < 0 || i >= static_cast<int>(s.pages.size()) || !s.pages[i].dialog) return 0;
  PSHNOTIFY n{};
  n.hdr.hwndFrom = s.window;
  n.hdr.idFrom = 0;
  n.hdr.code = code;
  n.lParam = lParam;
  return SendMessageW(s.pages[i].dialog, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
}

// Does its work once per page. The callback is asked before anything is built, and an answer of 0
// rules the page out for good.
bool makePage(Sheet& s, int i) {
  Page& p = s.pages[i];
  if (p.dialog) return true;
  if (p.failed) return false;
  if (!p.psp->callback(nullptr, PSPCB_CREATE)) {
    p.failed = true;
    return false;
  }
  const void* t = templateOf(p.psp);
  PROPSHEETPAGEW* w = p.psp->w();
  // The dialog gets the page's own copy of the record as its init parameter, so the caller's
  // record need not outlive page creation.
  p.dialog = t ? CreateDialogFromTemplate(w->hInstance, t, s.window, w->pfnDlgProc,
                                          reinterpret_cast<LPARAM>(w), p.psp->ansi, false, true)
               : nullptr;
  if (!p.dialog) {
    p.failed = true;
    return false;
  }
  // Pages lie above the tab control, as the system's sheet puts them.
  SetWindowPos(p.dialog, HWND_TOP, s.pageRect.left, s.pageRect.top, s.pageRect.right - s.pageRect.left,
               s.pageRect.bottom - s.pageRect.top, 0);
  return true;
}

// Compares the field's value as given, so a named template matches by its pointer, not by its
// text. The first match wins, and -1 means none.
int pageOfTemplate(Sheet& s, LRESULT id) {
  for (size_t i = 0; i < s.pages.size(); ++i)
    if (templateKey(s.pages[i].psp) == id) return static_cast<int>(i);
  return -1;
}

// Shows page i; wizards follow its PSN_SETACTIVE answer (-1: the next
// page in the direction of travel, a template id: that page).
bool activate(Sheet& s, int i, int direction = 1) {
  // Bounds the search: with 3 pages there are at most 4 rounds, so pages that keep sending the
  // sheet on to each other cannot hold it here forever.
  for (int guard = 0; guard < static_cast<int>(s.pages.size()) + 1; ++guard) {
    if (i < 0 || i >= static_cast<int>(s.pages.size())) return false;
    if (!makePage(s, i)) {
      i += direction;
      continue;
    }
    const int old = s.current;
    // Set before the page is told, so that a query for the current page made during PSN_SETACTIVE
    // finds this one. Both redirects below put the old index back.
    s.current = i;
    const LRESULT r = notify(s, i, PSN_SETACTIVE, 0);
    if (s.wizard && r == -1) {
      s.current = old;
      i += direction;
      continue;
    }
    // An unknown template id, or the page's own, falls through and page i is shown.
    if (s.wizard && r != 0) {
      const int to = pageOfTemplate(s, r);
      if (to >= 0 && to != i) {
        s.current = old;
        i = to;
        continue;
      }
    }
    // The old page is hidden only after the new one has accepted, so a failed search leaves it on
    // view.
    if (old >= 0 && old != i && s.pages[old].dialog) ShowWindow(s.pages[old].dialog, SW_HIDE);
    ShowWindow(s.pages[i].dialog, SW_SHOW);
    // Keeps the tab in step when code changes the page. This message sends no selection
    // notifications, so activate is not entered again.
    if (s.tab) SendMessageW(s.tab, kTcmSetCurSel, static_cast<WPARAM>(i), 0);
    return true;
  }
  return false;
}

// A change of page as the user asks for it: the old page may refuse.
bool switchTo(Sheet& s, int i, int direction = 1) {
  // The range is checked before PSN_KILLACTIVE, so a bad index does not bother the current page.
  if (i < 0 || i >= static_cast<int>(s.pages.size())) return false;
  if (i == s.current) return true;
  if (notify(s, s.current, PSN_KILLACTIVE, 0)) return false;
  return activate(s, i, direction);
}

// Records the result and wakes waiting threads. The window is left standing; for a modal sheet,
// run destroys it after the loop has returned.
void finish(Sheet& s, INT_PTR result) {
  s.done = true;
  s.result = result;
  QueueChanged().notify_all();
}

// A restart request outranks the rest, even after Cancel. Otherwise, an earlier Apply still gives
// 1 when the sheet is cancelled later.
INT_PTR outcome(const Sheet& s) {
  if (s.restart) return s.restart;
  return s.applied ? 1 : 0;
}

// The current page must let go first; then pages are asked in order, with TRUE for OK and FALSE
// for Apply. The first refusal stops the round: pages before it have already applied, but the
// changed flags stay set.
bool apply(Sheet& s, bool ok) {
  if (notify(s, s.current, PSN_KILLACTIVE, 0)) return false;
  for (size_t i = 0; i < s.pages.size(); ++i) {
    // A page that was never created has nothing to apply.
    if (!s.pages[i].dialog) continue;
    const LRESULT r = notify(s, static_cast<int>(i), PSN_APPLY, ok ? TRUE : FALSE);
    if (r == PSNRET_INVALID) {
      // Brings up the page that refused, so that the user sees what to correct.
      if (static_cast<int>(i) != s.current) activate(s, static_cast<int>(i));
      return false;
    }
    if (r == PSNRET_INVALID_NOCHANGEPAGE) return false;
  }
  s.applied = true;
  for (auto& p : s.pages) p.changed = false;
  if (HWND b = GetDlgItem(s.window, ID_APPLY_NOW)) EnableWindow(b, FALSE);
  // The page stays: it is told it is active again.
  if (!ok) notify(s, s.current, PSN_SETACTIVE, 0);
  return true;
}

// A nonzero answer to PSN_QUERYCANCEL keeps the sheet open. PSN_RESET then tells the created pages
// whether the close box (TRUE) or the Cancel button (FALSE) was used.
void cancel(Sheet& s, bool closeBox) {
  if (notify(s, s.current, PSN_QUERYCANCEL, 0)) return;
  for (size_t i = 0; i < s.pages.size(); ++i)
    if (s.pages[i].dialog) notify(s, static_cast<int>(i), PSN_RESET, closeBox ? TRUE : FALSE);
  finish(s, outcome(s));
}

void press(Sheet& s, int button) {
  switch (button) {
    case PSBTN_OK:
      if (s.wizard) break;
      if (apply(s, true)) finish(s, outcome(s));
      break;
    case PSBTN_APPLYNOW:
      if (!s.wizard) apply(s, false);
      break;
    case PSBTN_CANCEL:
      cancel(s, false);
      break;
    case PSBTN_HELP:
      notify(s, s.current, PSN_HELP, 0);
      break;
    case PSBTN_NEXT:
    case PSBTN_BACK: {
      const bool next = button == PSBTN_NEXT;
      const LRESULT r = notify(s, s.current, next ? PSN_WIZNEXT : PSN_WIZBACK, 0);
      if (r == -1) break;
      // An answer of 0 moves one step: from page 2, Next leads to 3 and Back to 1. Any other
      // answer names a page by its template; an unknown one gives -1, which switchTo turns down,
      // as it does a step past either end.
      const int to = r ? pageOfTemplate(s, r) : s.current + (next ? 1 : -1);
      // The direction goes along so that pages that decline are skipped the way the user is
      // moving.
      switchTo(s, to, next ? 1 : -1);
      break;
    }
    case PSBTN_FINISH:
      // Only the current page is asked, and any nonzero answer keeps the wizard open. Pages get no
      // PSN_APPLY on this route.
      if (notify(s, s.current, PSN_WIZFINISH, 0)) break;
      s.applied = true;
      finish(s, s.restart ? s.restart : 1);
      break;
    default:
      break;
  }
}

int indexOfPage(Sheet& s, HWND page) {
  for (size_t i = 0; i < s.pages.size(); ++i)
    if (s.pages[i].dialog == page) return static_cast<int>(i);
  return -1;
}

int indexOfHandle(Sheet& s, HPROPSHEETPAGE h) {
  for (size_t i = 0; i < s.pages.size(); ++i)
    if (s.pages[i].psp == h) return static_cast<int>(i);
  return -1;
}

// Call it after the page has been added: size() - 1 is taken as the new tab's index.
void addTab(Sheet& s, _PSP* p) {
  if (!s.tab) return;
  TcItemW item{};
  item.mask = 1;  // TCIF_TEXT
  item.pszText = p->title.data();
  SendMessageW(s.tab, kTcmInsertItemW, s.pages.size() - 1, reinterpret_cast<LPARAM>(&item));
}

// What a dialog procedure returns only says whether the message was handled; the sender's answer
// travels in DWLP_MSGRESULT.
LRESULT answer(HWND w, LRESULT v) {
  SetWindowLongPtrW(w, DWLP_MSGRESULT, v);
  return TRUE;
}

INT_PTR CALLBACK SheetProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  Sheet* sp = sheetOf(w);
  // Without a Sheet, FALSE leaves the message to default handling. This is the case until run has
  // registered the window.
  if (!sp) return FALSE;
  Sheet& s = *sp;
  switch (m) {
    case WM_COMMAND:
      switch (LOWORD(wp)) {
        case IDOK: press(s, s.wizard ? PSBTN_FINISH : PSBTN_OK); return TRUE;
        case IDCANCEL: press(s, PSBTN_CANCEL); return TRUE;
        case ID_APPLY_NOW: press(s, PSBTN_APPLYNOW); return TRUE;
        case IDHELP: press(s, PSBTN_HELP); return TRUE;
        case ID_WIZBACK: press(s, PSBTN_BACK); return TRUE;
        case ID_WIZNEXT: press(s, PSBTN_NEXT); return TRUE;
        case ID_WIZFINISH: press(s, PSBTN_FINISH); return TRUE;
        default: return FALSE;
      }
    case WM_SYSCOMMAND:
      // The system uses the low four bits of a WM_SYSCOMMAND value itself, so they are masked off
      // before comparing.
      if ((wp & 0xFFF0) == SC_CLOSE) {
        cancel(s, true);
        return TRUE;
      }
      return FALSE;
    case WM_CLOSE:
      cancel(s, true);
      return TRUE;
    case WM_NOTIFY: {
      const auto* h = reinterpret_cast<const NMHDR*>(lp);
      // TRUE stops the tab from changing. As the old page is asked here, the selection change
      // below calls activate directly; going through switchTo would ask it twice.
      if (h->code == kTcnSelChanging) return answer(w, notify(s, s.current, PSN_KILLACTIVE, 0) ? TRUE : FALSE);
      if (h->code == kTcnSelChange) {
        const int to = s.tab ? static_cast<int>(SendMessageW(s.tab, kTcmGetCurSel, 0, 0)) : s.pendingTab;
        if (to >= 0 && to != s.current) activate(s, to);
        return answer(w, 0);
      }
      return FALSE;
    }
    case PSM_SETCURSEL: {
      // A page handle in lParam takes precedence over the index in wParam.
      const int i = lp ? indexOfHandle(s, reinterpret_cast<HPROPSHEETPAGE>(lp)) : static_cast<int>(wp);
      return answer(w, switchTo(s, i));
    }
    case PSM_SETCURSELID: return answer(w, switchTo(s, pageOfTemplate(s, lp)));
    case PSM_CHANGED:
    case PSM_UNCHANGED: {
      const int i = indexOfPage(s, reinterpret_cast<HWND>(wp));
      if (i >= 0) s.pages[i].changed = m == PSM_CHANGED;
      // Apply stays enabled while at least one page has changes: if two have them and one
      // withdraws, the button stays on.
      const bool any = std::any_of(s.pages.begin(), s.pages.end(), [](const Page& p) { return p.changed; });
      if (HWND b = GetDlgItem(w, ID_APPLY_NOW)) EnableWindow(b, any);
      return answer(w, 0);
    }
    case PSM_PRESSBUTTON: press(s, static_cast<int>(wp)); return answer(w, 0);
    case PSM_APPLY: return answer(w, apply(s, false));
    case PSM_SETWIZBUTTONS: s.wizButtons = static_cast<DWORD>(lp); return answer(w, 0);
    // The larger value is kept, so a reboot already asked for is not lowered to a restart.
    case PSM_RESTARTWINDOWS: s.restart = std::max(s.restart, ID_PSRESTARTWINDOWS); return answer(w, 0);
    case PSM_REBOOTSYSTEM: s.restart = ID_PSREBOOTSYSTEM; return answer(w, 0);
    case PSM_CANCELTOCLOSE:
      if (HWND b = GetDlgItem(w, IDCANCEL)) SetWindowTextW(b, u"Close");
      return answer(w, 0);
    case PSM_QUERYSIBLINGS:
      // Asks the created pages in order and stops at the first nonzero answer.
      for (auto& p : s.pages)
        if (p.dialog)
          if (LRESULT r = SendMessageW(p.dialog, PSM_QUERYSIBLINGS, wp, lp)) return answer(w, r);
      return answer(w, 0);
    case PSM_GETCURRENTPAGEHWND:
      // Null after done is how the owner of a modeless sheet learns that it can destroy the
      // window.
      return answer(w, s.done || s.current < 0 ? 0 : reinterpret_cast<LRESULT>(s.pages[s.current].dialog));
    case PSM_GETTABCONTROL: return answer(w, reinterpret_cast<LRESULT>(s.tab));
    case PSM_INDEXTOHWND:
      // The answer is also null for a valid index whose page has not been created yet.
      return answer(w, wp < s.pages.size() ? reinterpret_cast<LRESULT>(s.pages[wp].dialog) : 0);
    case PSM_HWNDTOINDEX: return answer(w, indexOfPage(s, reinterpret_cast<HWND>(wp)));
    case PSM_INDEXTOPAGE: return answer(w, wp < s.pages.size() ? reinterpret_cast<LRESULT>(s.pages[wp].psp) : 0);
    case PSM_PAGETOINDEX: return answer(w, indexOfHandle(s, reinterpret_cast<HPROPSHEETPAGE>(lp)));
    case PSM_IDTOINDEX: return answer(w, pageOfTemplate(s, lp));
    case PSM_INDEXTOID: return answer(w, wp < s.pages.size() ? templateKey(s.pages[wp].psp) : 0);
    case PSM_GETRESULT: return answer(w, s.done ? s.result : -1);
    case PSM_SETTITLEW: {
      std::u16string t = textOf(nullptr, reinterpret_cast<const void*>(lp), false);
      if (wp & PSH_PROPTITLE) t += u" Properties";
      SetWindowTextW(w, t.c_str());
      return answer(w, 0);
    }
    case PSM_ADDPAGE: {
      auto* p = reinterpret_cast<HPROPSHEETPAGE>(lp);
      if (!p) return answer(w, FALSE);
      // From here the page belongs to the sheet, and DestroyPropertySheetPage refuses it.
      p->taken = true;
      s.pages.push_back(Page{p});
      addTab(s, p);
      return answer(w, TRUE);
    }
    case PSM_ISDIALOGMESSAGE: {
      auto* msg = reinterpret_cast<MSG*>(lp);
      return answer(w, IsDialogMessageW(w, msg));
    }
    default:
      return FALSE;
  }
}

void releasePage(HPROPSHEETPAGE p) {
  // Sent before the delete because the callback is given a pointer to the record.
  p->callback(nullptr, PSPCB_RELEASE);
  delete p;
}

HPROPSHEETPAGE createPage(const void* record, bool ansi) {
  const auto* w = static_cast<const PROPSHEETPAGEW*>(record);
  // The size drives the copy below, so it must cover the oldest known layout and stay within
  // 0x10000 bytes.
  if (!w || w->dwSize < PROPSHEETPAGEW_V1_SIZE || w->dwSize > 0x10000) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* p = new _PSP;
  p->ansi = ansi;
  p->record.assign(static_cast<const BYTE*>(record), static_cast<const BYTE*>(record) + w->dwSize);
  // Shorter records are filled with zeros, so later fields read as absent. Longer ones keep their
  // extra bytes.
  p->record.resize(std::max<size_t>(p->record.size(), sizeof(PROPSHEETPAGEW)), 0);
  PROPSHEETPAGEW* pw = p->w();
  if (!(pw->dwFlags & PSP_DLGINDIRECT) && !IS_INTRESOURCE(pw->pszTemplate))
    p->templateName = ansi ? widen(reinterpret_cast<LPCSTR>(pw->pszTemplate)) : std::u16string(pw->pszTemplate);
  if (pw->dwFlags & PSP_USETITLE) p->title = textOf(pw->hInstance, pw->pszTitle, ansi);
  // Without a title of its own, the page takes its template's caption, which then becomes the tab
  // text.
  if (p->title.empty())
    if (const void* t = templateOf(p)) {
      DialogSpec spec;
      if (ParseDialogTemplate(t, TemplateLimit(t), &spec)) p->title = spec.title;
    }
  p->callback(nullptr, PSPCB_ADDREF);
  return p;
}

// The pages a sheet's header gives: made from its page records (each as
// long as its own dwSize says), or its page handles as they are.
template <typename Page, typename Header, typename Create>
std::vector<HPROPSHEETPAGE> headerPages(const Header* h, Create create) {
  std::vector<HPROPSHEETPAGE> pages;
  if (h->dwFlags & PSH_PROPSHEETPAGE) {
    const BYTE* at = reinterpret_cast<const BYTE*>(h->ppsp);
    for (UINT i = 0; at && i < h->nPages; ++i) {
      const auto* r = reinterpret_cast<const Page*>(at);
      HPROPSHEETPAGE p = create(r);
      // Ends the list but keeps the pages made so far; a rejected record gives no dependable step
      // to the next one.
      if (!p) break;
      pages.push_back(p);
      // Steps by bytes, so records with data added behind them work: at 120 bytes each they start
      // at 0, 120 and 240.
      at += r->dwSize;
    }
  } else {
    for (UINT i = 0; h->phpage && i < h->nPages; ++i) pages.push_back(h->phpage[i]);
  }
  return pages;
}

INT_PTR run(const PROPSHEETHEADERW* h, bool ansi, std::vector<HPROPSHEETPAGE> pages) {
  if (!h || h->dwSize < PROPSHEETHEADERW_V1_SIZE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  auto* s = new Sheet;
  s->flags = h->dwFlags;
  s->wizard = (h->dwFlags & (PSH_WIZARD | PSH_WIZARD97)) != 0;
  for (auto* p : pages)
    if (p) {
      p->taken = true;
      s->pages.push_back(Page{p});
    }
  // The sheet owns its pages now. Exits below go through here to release them, except for the
  // modeless return.
  auto cleanup = [&](INT_PTR r) {
    for (auto& p : s->pages) releasePage(p.psp);
    delete s;
    return r;
  };
  if (s->pages.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return cleanup(-1);
  }
  // The page area fits the largest template, in the sheet font's units.
  int bx, by;
  DialogFontBaseUnits(u"MS Shell Dlg", 8, &bx, &by);
  int cx = 0, cy = 0;
  for (auto& p : s->pages)
    if (const void* t = templateOf(p.psp)) {
      DialogSpec spec;
      if (ParseDialogTemplate(t, TemplateLimit(t), &spec)) {
        cx = std::max<int>(cx, spec.cx);
        cy = std::max<int>(cy, spec.cy);
      }
    }
  // Dialog units are quarters of the base width and eighths of the base height: a 200 by 100
  // template with base units 6 and 13 gives 300 by 162 pixels.
  const int pw = cx * bx / 4, ph = cy * by / 8;
  // Continuing with 300 by 162 and tabs: the tab control is 308 by 191, the page area
  // (11,32,311,194), the buttons start at 205 and the window is 322 by 235. A wizard has no tab
  // strip or inset.
  const int margin = 7, tabHead = s->wizard ? 0 : 21, inset = s->wizard ? 0 : 4;
  const int tabW = pw + 2 * inset, tabH = ph + 2 * inset + tabHead;
  s->pageRect = RECT{margin + inset, margin + tabHead + inset, margin + inset + pw, margin + tabHead + inset + ph};
  const int width = tabW + 2 * margin, buttonsY = margin + tabH + margin, height = buttonsY + 23 + margin;

  PFNPROPSHEETCALLBACK cb = (h->dwFlags & PSH_USECALLBACK) ? h->pfnCallback : nullptr;
  // Runs before the frame exists, hence the null window; its answer is not used.
  if (cb) cb(nullptr, PSCB_PRECREATE, 0);
  std::u16string caption = textOf(h->hInstance, h->pszCaption, ansi);
  if ((h->dwFlags & PSH_PROPTITLE) && !s->wizard) caption += u" Properties";
  HWND owner = h->hwndParent ? GetAncestor(h->hwndParent, GA_ROOT) : nullptr;
  EnsureSystemClasses();
  HWND w = CreateWindowExW(WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, u"#32770", caption.c_str(),
                           WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_3DLOOK, 0, 0, width, height, owner,
                           nullptr, h->hInstance, nullptr);
  if (!w) return cleanup(-1);
  s->window = w;
  {
    auto rec = Find(w);
    // The procedure and the map entry appear under one lock, so a lookup sees both or neither.
    std::lock_guard g(Lock());
    rec->dialog = std::make_unique<DialogState>();
    rec->dialog->proc = SheetProc;
    rec->dialog->baseX = bx;
    rec->dialog->baseY = by;
    rec->dialog->modal = !(h->dwFlags & PSH_MODELESS);
    sheets()[w] = s;
  }
  // The tab control and buttons are the control area's classes; without
  // them the sheet still keeps its page and answers the buttons' commands.
  const DWORD saved = GetLastError();
  auto button = [&](const char16_t* text, int id, int slot, bool def) {
    // Slots count from the right edge: at width 322, slot 0 starts at 240 and slot 1 at 159.
    const int x = width - margin - (slot + 1) * 75 - slot * 6;
    CreateWindowExW(0, u"Button", text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | (def ? 1 : 0), x, buttonsY, 75, 23, w,
                    reinterpret_cast<HMENU>(static_cast<ULONG_PTR>(id)), nullptr, nullptr);
  };
  if (s->wizard) {
    button(u"Cancel", IDCANCEL, 0, false);
    button(u"Finish", ID_WIZFINISH, 1, false);
    button(u"&Next >", ID_WIZNEXT, 2, true);
    button(u"< &Back", ID_WIZBACK, 3, false);
  } else {
    s->tab = CreateWindowExW(0, u"SysTabControl32", u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, margin, margin, tabW,
                             tabH, w, reinterpret_cast<HMENU>(static_cast<ULONG_PTR>(ID_TAB_CONTROL)), nullptr,
                             nullptr);
    int slot = 0;
    if (h->dwFlags & PSH_HASHELP) button(u"Help", IDHELP, slot++, false);
    if (!(h->dwFlags & PSH_NOAPPLYNOW)) {
      button(u"&Apply", ID_APPLY_NOW, slot++, false);
      // Disabled until a page reports a change through PSM_CHANGED.
      if (HWND b = GetDlgItem(w, ID_APPLY_NOW)) EnableWindow(b, FALSE);
    }
    button(u"Cancel", IDCANCEL, slot++, false);
    button(u"OK", IDOK, slot++, true);
    for (size_t i = 0; s->tab && i < s->pages.size(); ++i) {
      TcItemW item{};
      item.mask = 1;  // TCIF_TEXT
      item.pszText = s->pages[i].psp->title.data();
      SendMessageW(s->tab, kTcmInsertItemW, i, reinterpret_cast<LPARAM>(&item));
    }
  }
  // Hides errors left by control creation, since the sheet can work without the controls.
  SetLastError(saved);
  if (cb) cb(w, PSCB_INITIALIZED, 0);
  int start = 0;
  if (h->dwFlags & PSH_USEPSTARTPAGE) {
    const std::u16string want = textOf(h->hInstance, h->pStartPage, ansi);
    // The last page with the wanted title wins; with no match, the sheet starts at page 0.
    for (size_t i = 0; i < s->pages.size(); ++i)
      if (s->pages[i].psp->title == want) start = static_cast<int>(i);
  } else if (h->nStartPage < s->pages.size()) {
    start = static_cast<int>(h->nStartPage);
  }
  // The first try only moves forward from start, so the second gives the earlier pages a chance.
  if (!activate(*s, start) && !activate(*s, 0)) {
    DestroyWindow(w);
    std::lock_guard g(Lock());
    sheets().erase(w);
    return cleanup(-1);
  }
  ShowWindow(w, SW_SHOW);
  // The Sheet stays registered, so SheetProc keeps answering after this return.
  if (h->dwFlags & PSH_MODELESS) return reinterpret_cast<INT_PTR>(w);
  RunModalLoop(w, &s->done, 1);
  // The loop can also end without finish, as on WM_QUIT; the result then comes from what was
  // applied so far.
  const INT_PTR result = s->done ? s->result : outcome(*s);
  // The window goes first, while its Sheet is still registered, so messages sent during
  // destruction find a live object. Only then is the entry erased and the Sheet freed.
  DestroyWindow(w);
  {
    std::lock_guard g(Lock());
    sheets().erase(w);
  }
  return cleanup(result);
}

}  // namespace
}  // namespace tavo::win

using namespace tavo::win;

extern "C" {

HPROPSHEETPAGE CreatePropertySheetPageW(const PROPSHEETPAGEW* page) { return createPage(page, false); }
HPROPSHEETPAGE CreatePropertySheetPageA(const PROPSHEETPAGEA* page) { return createPage(page, true); }

BOOL DestroyPropertySheetPage(HPROPSHEETPAGE page) {
  // A page taken by a sheet is released by that sheet; freeing it here would release it twice.
  if (!page || page->taken) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  releasePage(page);
  return TRUE;
}

INT_PTR PropertySheetW(const PROPSHEETHEADERW* h) {
  // Checked before headerPages reads the header's fields.
  if (!h || h->dwSize < PROPSHEETHEADERW_V1_SIZE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  std::vector<HPROPSHEETPAGE> pages = headerPages<PROPSHEETPAGEW>(h, CreatePropertySheetPageW);
  return run(h, false, std::move(pages));
}

INT_PTR PropertySheetA(const PROPSHEETHEADERA* h) {
  if (!h || h->dwSize < PROPSHEETHEADERA_V1_SIZE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  std::vector<HPROPSHEETPAGE> pages = headerPages<PROPSHEETPAGEA>(h, CreatePropertySheetPageA);
  // The header's texts are read as ANSI.
  return run(reinterpret_cast<const PROPSHEETHEADERW*>(h), true, std::move(pages));
}

BOOL tavo_sim_SwitchTab(HWND sheet, int index) {
  Sheet* s = sheetOf(sheet);
  if (!s) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  bool refused = false;
  // Follows a click's path: ask the old page, move the selection, then report the change. Setting
  // the selection alone would send neither notification.
  SendTabNotifications(sheet, s->tab, ID_TAB_CONTROL, &refused);
  if (refused) return FALSE;
  if (s->tab)
    SendMessageW(s->tab, kTcmSetCurSel, static_cast<WPARAM>(index), 0);
  else
    s->pendingTab = index;
  SendTabChanged(sheet, s->tab, ID_TAB_CONTROL);
  return TRUE;
}

BOOL tavo_sim_PressSheetButton(HWND sheet, int button) {
  Sheet* s = sheetOf(sheet);
  if (!s) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  int id = 0;
  switch (button) {
    case PSBTN_OK: id = IDOK; break;
    case PSBTN_CANCEL: id = IDCANCEL; break;
    case PSBTN_APPLYNOW: id = ID_APPLY_NOW; break;
    case PSBTN_HELP: id = IDHELP; break;
    case PSBTN_BACK: id = ID_WIZBACK; break;
    case PSBTN_NEXT: id = ID_WIZNEXT; break;
    case PSBTN_FINISH: id = ID_WIZFINISH; break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return FALSE;
  }
  HWND b = GetDlgItem(sheet, id);
  // A person cannot press a button that is disabled.
  if (b && !IsWindowEnabled(b)) return FALSE;
  // Sent as the button itself would send it. Without a button the command still goes out, with a
  // null handle.
  SendMessageW(sheet, WM_COMMAND, MAKEWPARAM(id, 0), reinterpret_cast<LPARAM>(b));
  return TRUE;
}

}  // extern "C"
