// The custom paper sizes dialog: its slot list, the size texts, and the
// writing of forms and settings at OK.
#include "driver/ui/pages/UI_CustomPaperDialog.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "driver/common/TextEncoder.h"
#include "driver/common/dm_SettingsAccess.h"
#include "driver/common/forms_PrinterData.h"
#include "driver/common/item_Model.h"
#include "platform/winmem.h"
#include "platform/winspool.h"
#include "platform/winspool_data.h"

namespace {

// Edits a chain of custom paper slots, loaded from the printer's forms and stored name settings
// and kept on the list box until the dialog closes. Sizes are held in tenths of a millimetre;
// inches exist just in the texts, converted on the way in and out. The head entry also carries the
// dialog-wide state: unit, the right to change sizes, last spin positions and the warning flag.
// Control handlers change entries in memory and refill the list box; OK then writes forms and
// settings. Whoever closes the dialog must free the chain and clear the pointer, since the
// handlers test it.
constexpr DDMID kWidth0 = 5889, kLength0 = 5909, kName0 = 5929;
// Tenths of a millimetre: 210.0 x 297.0 mm, which is A4.
constexpr WORD kDefaultWidth = 2100, kDefaultLength = 2970;
constexpr size_t kFormNameChars = 31;
// Without the terminator. With it a name takes 15 WCHARs, the 30 bytes handed to dm_SetValue for a
// name.
constexpr size_t kNameChars = 14;

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Cuts the text at capacity - 1 characters and always terminates it; a null source gives an empty
// string. The capacity must be at least 1, because the terminator is written unconditionally.
void Copy(LPWSTR dst, size_t capacity, LPCWSTR src) {
  size_t n = 0;
  while (src && src[n] && n + 1 < capacity) {
    dst[n] = src[n];
    ++n;
  }
  dst[n] = 0;
}

struct PrinterCloser {
  void operator()(void* p) const { ClosePrinter(p); }
};
using Printer = std::unique_ptr<void, PrinterCloser>;

// Asks for full access because the handle is used to add and change forms and to write the stored
// block. A null name or a refused open gives an empty Printer.
Printer OpenForWriting(LPCWSTR name) {
  HANDLE h = nullptr;
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!name || !OpenPrinterW(const_cast<LPWSTR>(name), &h, &all)) return Printer();
  return Printer(h);
}

// The printer's stored block, to be written back when complete.
struct Stored {
  // Declared before the block, so it is destroyed after it: the handle closes last.
  Printer printer;
  std::unique_ptr<DrvPrinterData, decltype(&GlobalFree)> block{nullptr, &GlobalFree};
};
// On failure the caller simply drops s, whose members release whatever was obtained so far. The
// block starts zeroed and is then filled from the printer, so later writes change single settings
// and keep the rest.
bool Open(LPCWSTR name, DddDatabase* db, Stored* s) {
  s->printer = OpenForWriting(name);
  if (!s->printer) return false;
  s->block.reset(static_cast<DrvPrinterData*>(GlobalAlloc(GPTR, sizeof(DrvPrinterData))));
  return s->block && prndata_Load(s->printer.get(), s->block.get(), db);
}

// Adds or updates the slot's form, found by its form name and not by the name the user gives.
// Forms measure in thousandths of a millimetre, hence the factor 100: width 2100 becomes 210000.
// The imageable area covers the whole sheet.
bool WriteForm(HANDLE printer, const UI_CustomPaperEntry& e) {
  WCHAR name[kFormNameChars + 1];
  Copy(name, sizeof name / sizeof name[0], e.formName);
  FORM_INFO_1W form{};
  form.Flags = FORM_USER;
  form.pName = name;
  form.Size = SIZEL{LONG{e.width} * 100, LONG{e.length} * 100};
  form.ImageableArea = RECTL{0, 0, LONG{e.width} * 100, LONG{e.length} * 100};
  DWORD needed = 0;
  // Called without a buffer just to learn the size; needed stays 0 when there is no form of that
  // name.
  GetFormW(printer, name, 1, nullptr, 0, &needed);
  // A slot whose form is not there yet gets one, so that applications can
  // choose the size by form.
  if (!needed) return AddFormW(printer, 1, reinterpret_cast<LPBYTE>(&form)) != FALSE;
  return SetFormW(printer, name, 1, reinterpret_cast<LPBYTE>(&form)) != FALSE;
}

}  // namespace

// Returns the size in units of the text's last digit: hundredths of an inch for unit 1, otherwise
// tenths of a millimetre. "8.5" in inches gives 850 and "210" in millimetres gives 2100. Signs,
// blanks, a second dot or too many decimals give -1; empty text counts as 0 and is left to the
// range check.
LONG UI_CustomPaperParseSize(LPCWSTR text, WORD unit) {
  if (!text) return -1;
  std::u16string s(text);
  size_t dot = s.find(u'.');
  std::u16string whole = dot == std::u16string::npos ? s : s.substr(0, dot);
  std::u16string fraction = dot == std::u16string::npos ? std::u16string() : s.substr(dot + 1);
  size_t maxDigits = unit == 1 ? 2 : 1;
  if (fraction.size() > maxDigits) return -1;
  for (char16_t c : fraction)
    if (!IsDigit(c)) return -1;
  LONG value = 0;
  for (char16_t c : whole) {
    if (!IsDigit(c)) return -1;
    value = value * 10 + (c - u'0');
    // Tested after each digit, so the next multiplication by 10 and the final one by 100 stay well
    // inside a LONG.
    if (value > 100000) return -1;
  }
  if (unit == 1) {
    // A missing second digit counts as 0, so "8.5" means 8.50 and not 8.05.
    LONG first = fraction.size() > 0 ? fraction[0] - u'0' : 0, second = fraction.size() > 1 ? fraction[1] - u'0' : 0;
    return value * 100 + first * 10 + second;
  }
  return value * 10 + (fraction.empty() ? 0 : fraction[0] - u'0');
}

// The inverse of UI_CustomPaperParseSize: 850 in inches gives "8.50", 2100 in millimetres gives
// "210.0". When it returns FALSE, the output buffer has not been touched.
BOOL UI_CustomPaperFormatSize(LONG value, WORD unit, LPWSTR out, DWORD capacity) {
  if (!out || value < 0) return FALSE;
  char b[32];
  // Hundredths are padded to two digits: 805 must read "8.05", since "8.5" would be parsed back as
  // 850.
  if (unit == 1)
    std::snprintf(b, sizeof b, "%ld.%02ld", static_cast<long>(value / 100), static_cast<long>(value % 100));
  else
    std::snprintf(b, sizeof b, "%ld.%ld", static_cast<long>(value / 10), static_cast<long>(value % 10));
  size_t n = std::strlen(b);
  if (n + 1 > capacity) return FALSE;
  // Runs to n inclusive to take the terminator along. Digits and the dot are plain ASCII, so
  // widening each char is enough.
  for (size_t i = 0; i <= n; ++i) out[i] = static_cast<char16_t>(b[i]);
  return TRUE;
}

// Builds one entry per slot: size from the slot's form, name from the settings block. A missing
// form is no error and leaves the default size, but a name that can't be read gives up the whole
// chain and returns null. The caller owns the result and frees it with UI_CustomPaperFree.
UI_CustomPaperEntry* UI_CustomPaperLoad(HANDLE printer, DrvPrinterData* pd, const WORD* paperIds,
                                        const UI_CustomPaperRange* range, WORD unit, BOOL maySizes) {
  UI_CustomPaperEntry* head = nullptr;
  // Points at the link to fill next. Entries are allocated zeroed, so the chain is properly ended
  // after each step and can be freed from any point of the loop.
  UI_CustomPaperEntry** tail = &head;
  for (WORD i = 0; i < UI_CUSTOM_PAPER_SLOTS; ++i) {
    auto* e = static_cast<UI_CustomPaperEntry*>(GlobalAlloc(GPTR, sizeof(UI_CustomPaperEntry)));
    if (!e) {
      UI_CustomPaperFree(head);
      return nullptr;
    }
    *tail = e;
    tail = &e->next;
    e->paperId = paperIds ? paperIds[i] : 0;
    // Each entry gets its own copy of the limits, so a check needs nothing but the slot.
    if (range) {
      e->minWidth = range->minWidth;
      e->minLength = range->minLength;
      e->maxWidth = range->maxWidth;
      e->maxLength = range->maxLength;
    }
    WCHAR formName[ITEM_CUSTOM_NAME_CHARS] = {};
    item_GetCustomPaperName(i, formName);
    Copy(e->formName, sizeof e->formName / sizeof(WCHAR), formName);
    e->width = kDefaultWidth;
    e->length = kDefaultLength;
    DWORD needed = 0;
    GetFormW(printer, e->formName, 1, nullptr, 0, &needed);
    if (needed) {
      auto b = std::make_unique<BYTE[]>(needed);
      if (GetFormW(printer, e->formName, 1, b.get(), needed, &needed)) {
        const auto* f = reinterpret_cast<const FORM_INFO_1W*>(b.get());
        // Thousandths of a millimetre to tenths, dropping any remainder: 210000 becomes 2100.
        e->width = static_cast<WORD>(f->Size.cx / 100);
        e->length = static_cast<WORD>(f->Size.cy / 100);
      }
    }
    WORD type = 0;
    INT size = 0;
    DmValueSlot v{};
    // Type 6 is the text type, for which the value slot holds the address of the string; any other
    // type could not be read as a pointer below.
    if (dm_GetValue(static_cast<DDMID>(kName0 + i), nullptr, pd, &type, &size, &v) != DM_ST_OK || type != 6) {
      UI_CustomPaperFree(head);
      return nullptr;
    }
    Copy(e->name, kNameChars + 1, reinterpret_cast<LPCWSTR>(v));
  }
  // Set on the first entry alone. Code that needs the unit or the right to change sizes must
  // therefore be given the head, not the selected slot.
  head->unit = unit;
  head->maySizes = maySizes;
  return head;
}

// Accepts null. The link is read before its entry is freed.
void UI_CustomPaperFree(UI_CustomPaperEntry* head) {
  while (head) {
    UI_CustomPaperEntry* next = head->next;
    GlobalFree(head);
    head = next;
  }
}

// Returns null for a slot number out of range, a null head or a chain that ends early.
UI_CustomPaperEntry* UI_CustomPaperAt(UI_CustomPaperEntry* head, WORD slot) {
  for (WORD i = 0; head && i < slot; ++i) head = head->next;
  return slot < UI_CUSTOM_PAPER_SLOTS ? head : nullptr;
}

// Checks a typed side (0 width, 1 length) and stores it only when it returns 0. -1 means
// unreadable or out of range, -3 a width above the length, -2 a length below the width. With
// limits of 1480 to 3560 and a stored length of 2000, the width "210.0" reads as 2100 and gives
// -3.
INT UI_CustomPaperValidate(UI_CustomPaperEntry* head, UI_CustomPaperEntry* slot, INT side, LPCWSTR text) {
  if (!head || !slot) return -1;
  WORD unit = head->unit;
  // Limits are converted to the shown unit and compared there, so that a value equal to a limit as
  // displayed is accepted.
  auto shown = [&](LONG tenthMm) { return unit == 1 ? sys_TenthMmToHundredthInch(tenthMm) : tenthMm; };
  auto stored = [&](LONG v) { return unit == 1 ? sys_HundredthInchToTenthMm(v) : v; };
  LONG v = UI_CustomPaperParseSize(text, unit);
  LONG lo = shown(side == 0 ? slot->minWidth : slot->minLength);
  LONG hi = shown(side == 0 ? slot->maxWidth : slot->maxLength);
  if (v < 0 || v < lo || v > hi) return -1;
  LONG other = shown(side == 0 ? slot->length : slot->width);
  LONG otherLo = shown(side == 0 ? slot->minLength : slot->minWidth);
  LONG otherHi = shown(side == 0 ? slot->maxLength : slot->maxWidth);
  // The other side counts only while it is itself within its limits; otherwise a bad stored length
  // would block entering a good width. Equal sides pass both tests.
  bool otherValid = other >= otherLo && other <= otherHi;
  // A custom paper is never wider than long.
  if (side == 0 && otherValid && other < v) return -3;
  if (side == 1 && otherValid && v < other) return -2;
  // Converting back from inches can land just outside the limits: 90.0 mm is about 3.54 in, which
  // is about 899 tenths of a millimetre. The clamp brings that back to 900.
  LONG t = stored(v);
  LONG tlo = side == 0 ? slot->minWidth : slot->minLength, thi = side == 0 ? slot->maxWidth : slot->maxLength;
  if (t < tlo) t = tlo;
  if (t > thi) t = thi;
  (side == 0 ? slot->width : slot->length) = static_cast<WORD>(t);
  return 0;
}

// Writes the forms first, then the sizes into the current block and into a fresh copy of the
// printer's stored block. Returns at the first failure, with earlier writes left in place. The
// head must have maySizes set; a null current block is skipped.
BOOL UI_CustomPaperWriteSizes(LPCWSTR printerName, UI_CustomPaperEntry* head, DrvPrinterData* current,
                              DddDatabase* db, BOOL mayStore) {
  if (!head || !head->maySizes) return FALSE;
  Stored s;
  if (!Open(printerName, db, &s)) return FALSE;
  WORD i = 0;
  for (UI_CustomPaperEntry* e = head; e && i < UI_CUSTOM_PAPER_SLOTS; e = e->next, ++i)
    if (!WriteForm(s.printer.get(), *e)) return FALSE;
  i = 0;
  for (UI_CustomPaperEntry* e = head; e && i < UI_CUSTOM_PAPER_SLOTS; e = e->next, ++i)
    for (DrvPrinterData* pd : {current, s.block.get()}) {
      if (!pd) continue;
      // Setting ids run in step with the slot: slot 2 uses 5891 for the width and 5911 for the
      // length. The three bases lie 20 apart, so a slot number of 20 or more would run into the
      // next group.
      if (dm_SetValue(static_cast<DDMID>(kWidth0 + i), nullptr, pd, 3, 2, &e->width) != DM_ST_OK ||
          dm_SetValue(static_cast<DDMID>(kLength0 + i), nullptr, pd, 3, 2, &e->length) != DM_ST_OK)
        return FALSE;
    }
  // Without mayStore the changed copy of the stored block is just freed with s; the current block
  // keeps the new sizes.
  if (mayStore && !prndata_Refresh(s.printer.get(), s.block.get(), TRUE)) return FALSE;
  return TRUE;
}

// Works like UI_CustomPaperWriteSizes but needs no maySizes and touches no forms. It loads the
// stored block anew, so sizes stored by an earlier call are part of what it writes back.
BOOL UI_CustomPaperWriteNames(LPCWSTR printerName, UI_CustomPaperEntry* head, DrvPrinterData* current,
                              DddDatabase* db, BOOL mayStore) {
  if (!head) return FALSE;
  Stored s;
  if (!Open(printerName, db, &s)) return FALSE;
  WORD i = 0;
  for (UI_CustomPaperEntry* e = head; e && i < UI_CUSTOM_PAPER_SLOTS; e = e->next, ++i) {
    WCHAR name[kNameChars + 1];
    // Copied into a buffer of exactly 30 bytes, the length passed along with the text.
    Copy(name, kNameChars + 1, e->name);
    LPCWSTR text = name;  // texts are handed over by their address
    for (DrvPrinterData* pd : {current, s.block.get()})
      if (pd && dm_SetValue(static_cast<DDMID>(kName0 + i), nullptr, pd, 6, 30, &text) != DM_ST_OK) return FALSE;
  }
  if (mayStore && !prndata_Refresh(s.printer.get(), s.block.get(), TRUE)) return FALSE;
  return TRUE;
}

// ---- The dialog -------------------------------------------------------------------

#include "driver/common/ModuleHelpers.h"
#include "driver/common/UI_SheetState.h"
#include "driver/common/cfl_Messages.h"
#include "driver/common/ddd_ItemLookup.h"
#include "driver/common/ddd_Reader.h"
#include "driver/common/stamp_Stamps.h"
#include "driver/ui/UI_Session.h"
#include "driver/ui/framework/UI_Dispatch.h"
#include "driver/ui/framework/UI_SystemUtils.h"
#include "platform/commctrl.h"
#include "platform/wininfo.h"
#include "platform/winuser.h"

namespace {

constexpr INT kList = 1286, kWidth = 1010, kLength = 1011, kWidthSpin = 1029, kLengthSpin = 1030;
constexpr INT kMm = 1565, kInch = 1566, kNameCheck = 1014, kNameLabel = 1274, kName = 1204;
constexpr INT kRestore = 1304, kOk = 1306, kCancel = 1305;

// The list box's user data holds the chain's address, read back by UI_CustomPaperOf. Storing null
// does not free anything; the callers do that first.
void Keep(HWND dialog, UI_CustomPaperEntry* head) {
  if (HWND list = GetDlgItem(dialog, kList)) SetWindowLongPtrW(list, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(head));
}

std::u16string Load(UINT id) {
  WCHAR b[256] = {};
  INT n = res_LoadString(id, b, 256);
  return n > 0 ? std::u16string(b, static_cast<size_t>(n)) : std::u16string();
}

void Warn(HWND dialog, const std::u16string& text) {
  UINT type = MB_OK | MB_ICONWARNING;
  if (sys_IsRtlLanguage()) type |= MB_RTLREADING | MB_RIGHT;
  MessageBoxW(dialog, text.c_str(), Load(265).c_str(), type);
}

std::u16string Shown(const UI_CustomPaperEntry* head, LONG tenthMm) {
  WCHAR b[32] = {};
  LONG v = head->unit == 1 ? sys_TenthMmToHundredthInch(tenthMm) : tenthMm;
  UI_CustomPaperFormatSize(v, head->unit, b, 32);
  return b;
}

// With no selection the list box answers with a negative value, which is taken as the first slot.
INT Selected(HWND dialog) {
  LRESULT r = SendDlgItemMessageW(dialog, kList, LB_GETCURSEL, 0, 0);
  return r < 0 ? 0 : static_cast<INT>(r);
}

// Rebuilds the rows in chain order, so that row index and slot number agree. Selection and scroll
// position are read before the reset, which clears them. Setting the selection by message sends no
// LBN_SELCHANGE, so the fields are not reloaded; callers that need that call ShowSlot.
void FillList(HWND dialog, UI_CustomPaperEntry* head) {
  HWND list = GetDlgItem(dialog, kList);
  LRESULT top = SendMessageW(list, LB_GETTOPINDEX, 0, 0);
  INT sel = Selected(dialog);
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  INT stops[2] = {70, 120};
  SendMessageW(list, LB_SETTABSTOPS, 2, reinterpret_cast<LPARAM>(stops));
  for (UI_CustomPaperEntry* e = head; e; e = e->next) {
    char w[16], l[16];
    // The list shows whole millimetres whatever the chosen unit, rounded down: 2159 appears as
    // 215.
    std::snprintf(w, sizeof w, "%3d", e->width / 10);
    std::snprintf(l, sizeof l, "%3d", e->length / 10);
    std::u16string ws(w, w + std::strlen(w)), ls(l, l + std::strlen(l));
    FmtArg args[2] = {{FMT_TEXT, ws.c_str(), 0}, {FMT_TEXT, ls.c_str(), 0}};
    LPWSTR size = nullptr;
    std::u16string sizeText;
    // The formatted text is allocated for the caller and freed here. If formatting fails, the row
    // is still added with an empty size, which keeps the rows in step with the slots.
    if (res_FormatString(nullptr, &size, 0, 9254, args, 2) && size) {
      sizeText = size;
      GlobalFree(size);
    }
    std::u16string row = std::u16string(e->formName) + u"\t" + sizeText + u"\t" + e->name;
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row.c_str()));
  }
  SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(sel), 0);
  // Comes after the selection, because selecting a row may scroll it into view.
  SendMessageW(list, LB_SETTOPINDEX, static_cast<WPARAM>(top), 0);
}

// Set while the dialog itself puts a slot's name into the field: that is no
// edit of the name (the field is disabled for most users, and a disabled
// field's text counts as no name).
thread_local bool g_showingName = false;

// The edit field reports EN_CHANGE while the text is being set, so the flag has to be up around
// the call for PaperNameEditHandler to ignore it.
void SetNameText(HWND dialog, LPCWSTR text) {
  g_showingName = true;
  SetDlgItemTextW(dialog, kName, text);
  g_showingName = false;
}

// There is no separate "named" flag: a non-empty name is what ticks the box. The name can be
// edited here only when there is one and the user is an administrator.
void ShowNameState(HWND dialog, const UI_CustomPaperEntry* e) {
  bool named = e->name[0] != 0;
  CheckDlgButton(dialog, kNameCheck, named ? BST_CHECKED : BST_UNCHECKED);
  SetNameText(dialog, named ? e->name : u"");
  bool admin = named && sys_IsUserAdmin();
  EnableWindow(GetDlgItem(dialog, kNameLabel), admin);
  EnableWindow(GetDlgItem(dialog, kName), admin);
}

// Shows the stored sizes, replacing whatever the fields held. The change notifications this causes
// are harmless to the sizes, as PaperSizeHandler reacts only to loss of focus.
void ShowSlot(HWND dialog, UI_CustomPaperEntry* head) {
  UI_CustomPaperEntry* e = UI_CustomPaperAt(head, static_cast<WORD>(Selected(dialog)));
  if (!e) return;
  SetDlgItemTextW(dialog, kWidth, Shown(head, e->width).c_str());
  SetDlgItemTextW(dialog, kLength, Shown(head, e->length).c_str());
  ShowNameState(dialog, e);
}

// Takes the limits from the head, which stands for the other slots because UI_CustomPaperLoad
// gives them the same range.
void ShowRanges(HWND dialog, const UI_CustomPaperEntry* head) {
  const char16_t* unit = head->unit == 1 ? u"in" : u"mm";
  SetDlgItemTextW(dialog, 1278, unit);
  SetDlgItemTextW(dialog, 1279, unit);
  auto hint = [&](INT lo, INT hi) { return u"(" + Shown(head, lo) + u" - " + Shown(head, hi) + u")"; };
  SetDlgItemTextW(dialog, 1275, hint(head->minWidth, head->maxWidth).c_str());
  SetDlgItemTextW(dialog, 1276, hint(head->minLength, head->maxLength).c_str());
  CheckRadioButton(dialog, kMm, kInch, head->unit == 1 ? kInch : kMm);
}

// Checks the field and tells the user what is wrong; true when stored.
bool CheckField(HWND dialog, UI_CustomPaperEntry* head, INT field) {
  UI_CustomPaperEntry* e = UI_CustomPaperAt(head, static_cast<WORD>(Selected(dialog)));
  WCHAR text[32] = {};
  GetDlgItemTextW(dialog, field, text, 32);
  INT side = field == kWidth ? 0 : 1;
  INT r = UI_CustomPaperValidate(head, e, side, text);
  if (r == 0) return true;
  // Unreadable text and a value out of range share this message, which names the side and both
  // limits in the shown unit.
  if (r == -1) {
    std::u16string name = Load(side == 0 ? 372 : 373);
    std::u16string lo = Shown(head, side == 0 ? e->minWidth : e->minLength);
    std::u16string hi = Shown(head, side == 0 ? e->maxWidth : e->maxLength);
    FmtArg args[3] = {{FMT_TEXT, name.c_str(), 0}, {FMT_TEXT, lo.c_str(), 0}, {FMT_TEXT, hi.c_str(), 0}};
    LPWSTR msg = nullptr;
    if (res_FormatString(nullptr, &msg, 0, 700, args, 3) && msg) {
      Warn(dialog, msg);
      GlobalFree(msg);
    }
  } else {
    Warn(dialog, Load(r == -3 ? 379 : r == -2 ? 377 : 728));
  }
  // A refused value was not stored, so this puts back the last accepted size before the focus
  // returns to the field.
  SetDlgItemTextW(dialog, field, Shown(head, side == 0 ? e->width : e->length).c_str());
  SetFocus(GetDlgItem(dialog, field));
  return false;
}

// Returns the whole level 2 printer record, to be cast to PRINTER_INFO_2W and freed with
// GlobalFree. Its strings lie in the same buffer, so the name is valid only until then.
LPWSTR PrinterName(HANDLE printer) {
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  if (!needed) return nullptr;
  auto* b = static_cast<BYTE*>(GlobalAlloc(GPTR, needed));
  if (!b || !GetPrinterW(printer, 2, b, needed, &needed)) {
    GlobalFree(b);
    return nullptr;
  }
  return reinterpret_cast<LPWSTR>(b);  // the record; its name pointer is read by the caller
}

// The chain is freed and its pointer cleared before the dialog ends, so handlers called while the
// window goes down find no chain and return. Callers must not use their own head pointer
// afterwards.
void Close(HWND dialog, INT_PTR result) {
  UI_CustomPaperFree(UI_CustomPaperOf(dialog));
  Keep(dialog, nullptr);
  EndDialog(dialog, result);
}

void Ok(HWND dialog, UI_MsgContext* c) {
  UI_CustomPaperEntry* head = UI_CustomPaperOf(dialog);
  if (!head) return Close(dialog, kOk);
  HWND focus = GetFocus();
  // Pressing Enter can trigger OK with the focus still in a size field, whose loss-of-focus check
  // has then not run; it is made up for here.
  for (INT field : {kWidth, kLength})
    if (focus == GetDlgItem(dialog, field) && !CheckField(dialog, head, field)) {
      // The user has just been warned, so the next loss of focus of a size field passes without
      // another check.
      head->warningShown = 1;
      return;
    }
  UI_SheetState* s = UI_GetState(dialog);
  if (s && s->printer) {
    if (auto* info = reinterpret_cast<PRINTER_INFO_2W*>(PrinterName(s->printer))) {
      BOOL mayStore = s->changesAllowed != 0;
      // Sizes go first and are complete before the names start, since each call loads and writes
      // back its own copy of the stored block.
      if (head->maySizes) UI_CustomPaperWriteSizes(info->pPrinterName, head, c->pd, c->db, mayStore);
      UI_CustomPaperWriteNames(info->pPrinterName, head, c->pd, c->db, mayStore);
      GlobalFree(info);
    }
  }
  Close(dialog, kOk);
}

// Resets the entries in memory; the printer sees nothing of it before OK. Sizes change only where
// the user may change them.
void Restore(HWND dialog) {
  UI_CustomPaperEntry* head = UI_CustomPaperOf(dialog);
  if (!head) return;
  // Moves the focus first, so that a size field's loss-of-focus check runs against the old entries
  // and not after the reset.
  SetFocus(GetDlgItem(dialog, kRestore));
  UI_SheetState* s = UI_GetState(dialog);
  head->unit = static_cast<WORD>(UI_StateGetMeasureUnit(s));
  head->lastWidthSpin = head->lastLengthSpin = 0;
  head->warningShown = 0;
  for (UI_CustomPaperEntry* e = head; e; e = e->next) {
    // The default name is the form name, cut to 14 characters, and not an empty one, so the name
    // box usually ends up ticked.
    Copy(e->name, kNameChars + 1, e->formName);
    if (head->maySizes) {
      e->width = kDefaultWidth;
      e->length = kDefaultLength;
    }
  }
  FillList(dialog, head);
  ShowSlot(dialog, head);
  ShowRanges(dialog, head);
  // Matches the last positions cleared above, from which PaperSpinHandler works out the direction
  // of the next step.
  SendDlgItemMessageW(dialog, kWidthSpin, UDM_SETPOS, 0, 0);
  SendDlgItemMessageW(dialog, kLengthSpin, UDM_SETPOS, 0, 0);
}

INT_PTR CustomPaperInit(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, INT index, UI_SlotCall* call) {
  SetWindowLongPtrW(dialog, DWLP_USER, lParam);
  UI_SheetState* s = UI_GetState(dialog);
  auto* instance = reinterpret_cast<UI_SheetInstance*>(lParam);
  WORD ids[20] = {};
  // In the order minimum width, minimum length, maximum width, maximum length: 90.0 to 216.0 mm by
  // 148.0 to 356.0 mm. It stays in force when the database has no custom paper.
  UI_CustomPaperRange range{900, 1480, 2160, 3560};
  if (s) UI_CustomPaperDatabaseRange(s->db, ids, &range);
  UI_CustomPaperEntry* head =
      s && instance ? UI_CustomPaperLoad(s->printer, instance->current.pd, ids, &range,
                                         static_cast<WORD>(UI_StateGetMeasureUnit(s)), UI_TestHklmWriteAccess())
                    : nullptr;
  // Attached before the general initialisation, so that a control handler run during it finds the
  // chain.
  Keep(dialog, head);
  INT_PTR r = UI_SlotInitModal(dialog, message, wParam, lParam, index, call);
  SendDlgItemMessageW(dialog, kWidth, EM_LIMITTEXT, 20, 0);
  SendDlgItemMessageW(dialog, kLength, EM_LIMITTEXT, 20, 0);
  SendDlgItemMessageW(dialog, kName, EM_LIMITTEXT, kNameChars, 0);
  if (head) {
    FillList(dialog, head);
    SendDlgItemMessageW(dialog, kList, LB_SETCURSEL, 0, 0);
    ShowSlot(dialog, head);
    ShowRanges(dialog, head);
    // Only the size controls are shut off; unit and name controls follow their own rules.
    if (!head->maySizes)
      for (INT id : {kWidth, kWidthSpin, kLength, kLengthSpin}) EnableWindow(GetDlgItem(dialog, id), FALSE);
  }
  return r;
}

INT_PTR CustomPaperCommand(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, INT index, UI_SlotCall* call) {
  // IDCANCEL comes from Esc or the window's close box, while the Cancel button has its own id and
  // goes through Close. The chain is released here and the general handler does the rest.
  if (LOWORD(wParam) == IDCANCEL) {
    UI_CustomPaperFree(UI_CustomPaperOf(dialog));
    Keep(dialog, nullptr);
  }
  return UI_SlotControlMessage(dialog, message, wParam, lParam, index, call);
}

// ---- Control handlers ----

INT PaperListHandler(UI_MsgContext* c, UINT m, WPARAM w, LPARAM, const UI_ControlEntry*, const void*) {
  UI_CustomPaperEntry* head = UI_CustomPaperOf(c->dialog);
  if (head && m == WM_COMMAND && HIWORD(w) == LBN_SELCHANGE) ShowSlot(c->dialog, head);
  return 0;
}

INT PaperSizeHandler(UI_MsgContext* c, UINT m, WPARAM w, LPARAM, const UI_ControlEntry* e, const void*) {
  UI_CustomPaperEntry* head = UI_CustomPaperOf(c->dialog);
  if (!head || m != WM_COMMAND || HIWORD(w) != EN_KILLFOCUS) return 0;
  // A warning has already been given for this field, so this one loss of focus is let through and
  // the flag used up.
  if (head->warningShown) {
    head->warningShown = 0;
    return 0;
  }
  if (CheckField(c->dialog, head, e->controlId)) FillList(c->dialog, head);
  return 0;
}

// The up-downs step the field's value by one unit of its last digit; the
// stepped value is held to the range and to the other side.
INT PaperSpinHandler(UI_MsgContext* c, UINT m, WPARAM w, LPARAM, const UI_ControlEntry* e, const void*) {
  UI_CustomPaperEntry* head = UI_CustomPaperOf(c->dialog);
  if (!head || m != WM_VSCROLL) return 0;
  HWND dialog = c->dialog;
  // The list is refilled once at the end of the scroll, not at every step.
  if (LOWORD(w) == SB_ENDSCROLL) {
    FillList(dialog, head);
    return 0;
  }
  if (LOWORD(w) != SB_THUMBPOSITION) return 0;
  UI_CustomPaperEntry* slot = UI_CustomPaperAt(head, static_cast<WORD>(Selected(dialog)));
  bool width = e->controlId == kWidthSpin;
  INT field = width ? kWidth : kLength;
  WORD& last = width ? head->lastWidthSpin : head->lastLengthSpin;
  WORD position = HIWORD(w);
  // The direction comes from comparing positions: after 4, position 5 steps down and position 3
  // steps up. An unchanged position counts as down, except 0, which is always up, so stepping goes
  // on when the control has reached an end.
  LONG step = position != 0 && position >= last ? -1 : 1;
  last = position;
  bool inch = head->unit == 1;
  auto shown = [&](LONG tenthMm) { return inch ? sys_TenthMmToHundredthInch(tenthMm) : tenthMm; };
  WCHAR text[32] = {};
  GetDlgItemTextW(dialog, field, text, 32);
  LONG value = UI_CustomPaperParseSize(text, head->unit);
  // Unreadable text is ignored and the step starts from the stored size.
  if (value < 0) value = shown(width ? slot->width : slot->length);
  value += step;
  LONG lo = shown(width ? slot->minWidth : slot->minLength), hi = shown(width ? slot->maxWidth : slot->maxLength);
  LONG other = shown(width ? slot->length : slot->width);
  LONG otherLo = shown(width ? slot->minLength : slot->minWidth), otherHi = shown(width ? slot->maxLength : slot->maxWidth);
  bool otherValid = other >= otherLo && other <= otherHi;
  // Past the limit where the sides could cross, the value goes to the other side if that lies
  // within range. With a width of 2100 and a minimum length of 1480, a length stepped to 1479
  // becomes 2100, not 1480.
  if (width) {
    if (value < lo) value = lo;
    if (value > hi) value = otherValid && other < hi ? other : hi;
  } else {
    if (value > hi) value = hi;
    if (value < lo) value = otherValid && other > lo ? other : lo;
  }
  WCHAR stepped[32] = {};
  UI_CustomPaperFormatSize(value, head->unit, stepped, 32);
  // The stepped value goes through the same check as typed text, and the field then shows what was
  // actually stored.
  if (UI_CustomPaperValidate(head, slot, width ? 0 : 1, stepped) == 0) {
    SetDlgItemTextW(dialog, field, Shown(head, width ? slot->width : slot->length).c_str());
    return 0;
  }
  // A paper wider than long: say so once, then stay silent for the next step.
  if (head->warningShown) {
    head->warningShown = 0;
  } else {
    // Set before the message box opens: the box takes the focus, and a size field losing it would
    // otherwise be checked and complain again.
    head->warningShown = 1;
    Warn(dialog, Load(width ? 379 : 377));
  }
  SetDlgItemTextW(dialog, field, Shown(head, width ? slot->width : slot->length).c_str());
  SetFocus(GetDlgItem(dialog, field));
  return 0;
}

INT PaperUnitHandler(UI_MsgContext* c, UINT m, WPARAM w, LPARAM, const UI_ControlEntry* e, const void*) {
  UI_CustomPaperEntry* head = UI_CustomPaperOf(c->dialog);
  if (!head || m != WM_COMMAND || HIWORD(w) != BN_CLICKED) return 0;
  // Changes only how sizes are shown and read; the stored tenths of a millimetre stay as they are,
  // so switching back and forth loses nothing.
  head->unit = e->controlId == kInch ? 1 : 0;
  ShowRanges(c->dialog, head);
  ShowSlot(c->dialog, head);
  return 0;
}

INT PaperNameCheckHandler(UI_MsgContext* c, UINT m, WPARAM w, LPARAM, const UI_ControlEntry*, const void*) {
  UI_CustomPaperEntry* head = UI_CustomPaperOf(c->dialog);
  if (!head || m != WM_COMMAND || HIWORD(w) != BN_CLICKED) return 0;
  UI_CustomPaperEntry* e = UI_CustomPaperAt(head, static_cast<WORD>(Selected(c->dialog)));
  bool on = IsDlgButtonChecked(c->dialog, kNameCheck) == BST_CHECKED;
  // Unticking drops the name from the entry at once, so ticking the box again starts with an empty
  // field.
  if (!on) e->name[0] = 0;
  EnableWindow(GetDlgItem(c->dialog, kNameLabel), on);
  EnableWindow(GetDlgItem(c->dialog, kName), on);
  SetNameText(c->dialog, on ? e->name : u"");
  FillList(c->dialog, head);
  return 0;
}

INT PaperNameEditHandler(UI_MsgContext* c, UINT m, WPARAM w, LPARAM, const UI_ControlEntry* e, const void*) {
  UI_CustomPaperEntry* head = UI_CustomPaperOf(c->dialog);
  // The label's table row names this handler too, so the control id has to be tested.
  if (!head || e->controlId != kName || m != WM_COMMAND || HIWORD(w) != EN_CHANGE || g_showingName) return 0;
  UI_CustomPaperEntry* slot = UI_CustomPaperAt(head, static_cast<WORD>(Selected(c->dialog)));
  WCHAR text[32] = {};
  GetDlgItemTextW(c->dialog, kName, text, 32);
  if (!IsWindowEnabled(GetDlgItem(c->dialog, kName))) text[0] = 0;
  INT bytes = sys_WideToCodePageBytes(CP_ACP, text, nullptr, 0);
  // Length is measured in bytes of the ANSI code page, with the terminator included in the count.
  // Eight double-byte characters fit the field's limit of 14 characters but take 16 bytes and are
  // refused; an empty text counts 1 and is accepted.
  if (bytes > 0 && bytes - 1 <= static_cast<INT>(kNameChars)) {
    Copy(slot->name, kNameChars + 1, text);
    FillList(c->dialog, head);
  } else {
    // Longer than the printer keeps: the stored name comes back.
    SetNameText(c->dialog, slot->name);
  }
  return 0;
}

INT PaperButtonHandler(UI_MsgContext* c, UINT m, WPARAM w, LPARAM, const UI_ControlEntry* e, const void*) {
  if (m != WM_COMMAND || HIWORD(w) != BN_CLICKED) return 0;
  if (e->controlId == kRestore) Restore(c->dialog);
  // Both Ok and Close can free the chain, so no code after these calls may rely on it.
  if (e->controlId == kOk) Ok(c->dialog, c);
  if (e->controlId == kCancel) Close(c->dialog, kCancel);
  return 0;
}

// Shared by the rows that don't edit a slot: the list, the two unit buttons and Cancel.
constexpr BYTE kKeepEnabled = UI_CTLF_READONLY_ENABLED;
constexpr UI_ControlEntry kControls[] = {
    {kList, 0, nullptr, 2, PaperListHandler, nullptr, UI_NONE, 9149, &kKeepEnabled},
    {kWidth, 0, nullptr, 4, PaperSizeHandler, nullptr, UI_NONE, 9150, nullptr},
    {kWidthSpin, 0, nullptr, 9, PaperSpinHandler, nullptr, UI_NONE, UI_NONE, nullptr},
    {kLength, 0, nullptr, 4, PaperSizeHandler, nullptr, UI_NONE, 9151, nullptr},
    {kLengthSpin, 0, nullptr, 9, PaperSpinHandler, nullptr, UI_NONE, UI_NONE, nullptr},
    {kMm, 0, nullptr, 5, PaperUnitHandler, nullptr, UI_NONE, 9207, &kKeepEnabled},
    {kInch, 0, nullptr, 5, PaperUnitHandler, nullptr, UI_NONE, 9208, &kKeepEnabled},
    {kNameCheck, 0, nullptr, 7, PaperNameCheckHandler, nullptr, UI_NONE, 9152, nullptr},
    {kNameLabel, 0, nullptr, 10, PaperNameEditHandler, nullptr, UI_NONE, UI_NONE, nullptr},
    {kName, 0, nullptr, 4, PaperNameEditHandler, nullptr, UI_NONE, 9153, nullptr},
    {kRestore, 0, nullptr, 6, PaperButtonHandler, nullptr, UI_NONE, UI_NONE, nullptr},
    {kOk, 0, nullptr, 6, PaperButtonHandler, nullptr, UI_NONE, UI_NONE, nullptr},
    {kCancel, 0, nullptr, 6, PaperButtonHandler, nullptr, UI_NONE, UI_NONE, &kKeepEnabled},
};
constexpr INT kReadOnly[] = {1320, UI_NONE};

}  // namespace

// 13 is the number of rows in kControls and has to change along with the table.
const UI_DialogDesc UI_CustomPaperDialogDesc{kControls, 13, 1910, nullptr, kReadOnly};

// Null means that the list box is missing, or that the chain was not loaded or is already freed;
// callers have to test for it.
UI_CustomPaperEntry* UI_CustomPaperOf(HWND dialog) {
  HWND list = GetDlgItem(dialog, kList);
  return list ? reinterpret_cast<UI_CustomPaperEntry*>(GetWindowLongPtrW(list, GWLP_USERDATA)) : nullptr;
}

// Collects the ids of custom papers in database order and returns whether there was one. If there
// are several, the range of the last one found applies; if there is none, ids and range keep what
// the caller put in.
BOOL UI_CustomPaperDatabaseRange(DddDatabase* db, WORD paperIds[20], UI_CustomPaperRange* range) {
  if (!db || !paperIds || !range) return FALSE;
  WORD count = ddd_GetRecordCount(&db->model, 10), found = 0;
  for (WORD n = 0; n < count; ++n) {
    DddRecord* r = nullptr;
    // Record numbers start at 1, hence n + 1. A record that can't be read is skipped and does not
    // end the search.
    if (ddd_ReadRecordAt(DDD_READ_FULL, &db->model, &db->base, 10, static_cast<WORD>(n + 1), &r) != DDD_OK || !r) continue;
    DddDimPair lo{}, hi{};
    // A paper whose widths and lengths both span a range is a custom one.
    if (ddd_GetPaperSlot5Dims(r, &lo) == DDD_OK && ddd_GetPaperSlot6Dims(r, &hi) == DDD_OK && lo.width != hi.width &&
        lo.length != hi.length) {
      if (found < UI_CUSTOM_PAPER_SLOTS) paperIds[found] = r->id;
      ++found;
      *range = UI_CustomPaperRange{lo.width, lo.length, hi.width, hi.length};
    }
    ddd_ReleaseRecord(r);
  }
  return found > 0;
}

// Messages without a slot are left to the system by returning FALSE. The two overrides do the
// dialog's own work for initialisation and commands, then call the general slot handlers
// themselves.
INT_PTR CALLBACK UI_CustomPaperDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  UI_SlotHandler handler = nullptr;
  INT slot = 0;
  if (!UI_MapMessageToSlot(message, wParam, lParam, UI_DLGKIND_MODAL, &handler, &slot)) return FALSE;
  UI_OverrideSlot(CustomPaperInit, UI_SLOT_INITDIALOG, &handler, slot);
  UI_OverrideSlot(CustomPaperCommand, UI_SLOT_COMMAND, &handler, slot);
  return UI_DispatchMessage(dialog, message, wParam, lParam, 24, UI_DLGKIND_MODAL, handler);
}
