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

constexpr DDMID kWidth0 = 5889, kLength0 = 5909, kName0 = 5929;
constexpr WORD kDefaultWidth = 2100, kDefaultLength = 2970;
constexpr size_t kFormNameChars = 31;
constexpr size_t kNameChars = 14;

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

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

Printer OpenForWriting(LPCWSTR name) {
  HANDLE h = nullptr;
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!name || !OpenPrinterW(const_cast<LPWSTR>(name), &h, &all)) return Printer();
  return Printer(h);
}

// The printer's stored block, to be written back when complete.
struct Stored {
  Printer printer;
  std::unique_ptr<DrvPrinterData, decltype(&GlobalFree)> block{nullptr, &GlobalFree};
};
bool Open(LPCWSTR name, DddDatabase* db, Stored* s) {
  s->printer = OpenForWriting(name);
  if (!s->printer) return false;
  s->block.reset(static_cast<DrvPrinterData*>(GlobalAlloc(GPTR, sizeof(DrvPrinterData))));
  return s->block && prndata_Load(s->printer.get(), s->block.get(), db);
}

bool WriteForm(HANDLE printer, const UI_CustomPaperEntry& e) {
  WCHAR name[kFormNameChars + 1];
  Copy(name, sizeof name / sizeof name[0], e.formName);
  FORM_INFO_1W form{};
  form.Flags = FORM_USER;
  form.pName = name;
  form.Size = SIZEL{LONG{e.width} * 100, LONG{e.length} * 100};
  form.ImageableArea = RECTL{0, 0, LONG{e.width} * 100, LONG{e.length} * 100};
  DWORD needed = 0;
  GetFormW(printer, name, 1, nullptr, 0, &needed);
  // A slot whose form is not there yet gets one, so that applications can
  // choose the size by form.
  if (!needed) return AddFormW(printer, 1, reinterpret_cast<LPBYTE>(&form)) != FALSE;
  return SetFormW(printer, name, 1, reinterpret_cast<LPBYTE>(&form)) != FALSE;
}

}  // namespace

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
    if (value > 100000) return -1;
  }
  if (unit == 1) {
    LONG first = fraction.size() > 0 ? fraction[0] - u'0' : 0, second = fraction.size() > 1 ? fraction[1] - u'0' : 0;
    return value * 100 + first * 10 + second;
  }
  return value * 10 + (fraction.empty() ? 0 : fraction[0] - u'0');
}

BOOL UI_CustomPaperFormatSize(LONG value, WORD unit, LPWSTR out, DWORD capacity) {
  if (!out || value < 0) return FALSE;
  char b[32];
  if (unit == 1)
    std::snprintf(b, sizeof b, "%ld.%02ld", static_cast<long>(value / 100), static_cast<long>(value % 100));
  else
    std::snprintf(b, sizeof b, "%ld.%ld", static_cast<long>(value / 10), static_cast<long>(value % 10));
  size_t n = std::strlen(b);
  if (n + 1 > capacity) return FALSE;
  for (size_t i = 0; i <= n; ++i) out[i] = static_cast<char16_t>(b[i]);
  return TRUE;
}

UI_CustomPaperEntry* UI_CustomPaperLoad(HANDLE printer, DrvPrinterData* pd, const WORD* paperIds,
                                        const UI_CustomPaperRange* range, WORD unit, BOOL maySizes) {
  UI_CustomPaperEntry* head = nullptr;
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
        e->width = static_cast<WORD>(f->Size.cx / 100);
        e->length = static_cast<WORD>(f->Size.cy / 100);
      }
    }
    WORD type = 0;
    INT size = 0;
    DmValueSlot v{};
    if (dm_GetValue(static_cast<DDMID>(kName0 + i), nullptr, pd, &type, &size, &v) != DM_ST_OK || type != 6) {
      UI_CustomPaperFree(head);
      return nullptr;
    }
    Copy(e->name, kNameChars + 1, reinterpret_cast<LPCWSTR>(v));
  }
  head->unit = unit;
  head->maySizes = maySizes;
  return head;
}

void UI_CustomPaperFree(UI_CustomPaperEntry* head) {
  while (head) {
    UI_CustomPaperEntry* next = head->next;
    GlobalFree(head);
    head = next;
  }
}

UI_CustomPaperEntry* UI_CustomPaperAt(UI_CustomPaperEntry* head, WORD slot) {
  for (WORD i = 0; head && i < slot; ++i) head = head->next;
  return slot < UI_CUSTOM_PAPER_SLOTS ? head : nullptr;
}

INT UI_CustomPaperValidate(UI_CustomPaperEntry* head, UI_CustomPaperEntry* slot, INT side, LPCWSTR text) {
  if (!head || !slot) return -1;
  WORD unit = head->unit;
  auto shown = [&](LONG tenthMm) { return unit == 1 ? sys_TenthMmToHundredthInch(tenthMm) : tenthMm; };
  auto stored = [&](LONG v) { return unit == 1 ? sys_HundredthInchToTenthMm(v) : v; };
  LONG v = UI_CustomPaperParseSize(text, unit);
  LONG lo = shown(side == 0 ? slot->minWidth : slot->minLength);
  LONG hi = shown(side == 0 ? slot->maxWidth : slot->maxLength);
  if (v < 0 || v < lo || v > hi) return -1;
  LONG other = shown(side == 0 ? slot->length : slot->width);
  LONG otherLo = shown(side == 0 ? slot->minLength : slot->minWidth);
  LONG otherHi = shown(side == 0 ? slot->maxLength : slot->maxWidth);
  bool otherValid = other >= otherLo && other <= otherHi;
  // A custom paper is never wider than long.
  if (side == 0 && otherValid && other < v) return -3;
  if (side == 1 && otherValid && v < other) return -2;
  LONG t = stored(v);
  LONG tlo = side == 0 ? slot->minWidth : slot->minLength, thi = side == 0 ? slot->maxWidth : slot->maxLength;
  if (t < tlo) t = tlo;
  if (t > thi) t = thi;
  (side == 0 ? slot->width : slot->length) = static_cast<WORD>(t);
  return 0;
}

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
      if (dm_SetValue(static_cast<DDMID>(kWidth0 + i), nullptr, pd, 3, 2, &e->width) != DM_ST_OK ||
          dm_SetValue(static_cast<DDMID>(kLength0 + i), nullptr, pd, 3, 2, &e->length) != DM_ST_OK)
        return FALSE;
    }
  if (mayStore && !prndata_Refresh(s.printer.get(), s.block.get(), TRUE)) return FALSE;
  return TRUE;
}

BOOL UI_CustomPaperWriteNames(LPCWSTR printerName, UI_CustomPaperEntry* head, DrvPrinterData* current,
                              DddDatabase* db, BOOL mayStore) {
  if (!head) return FALSE;
  Stored s;
  if (!Open(printerName, db, &s)) return FALSE;
  WORD i = 0;
  for (UI_CustomPaperEntry* e = head; e && i < UI_CUSTOM_PAPER_SLOTS; e = e->next, ++i) {
    WCHAR name[kNameChars + 1];
    Copy(name, kNameChars + 1, e->name);
    LPCWSTR text = name;  // texts are handed over by their address
    for (DrvPrinterData* pd : {current, s.block.get()})
      if (pd && dm_SetValue(static_cast<DDMID>(kName0 + i), nullptr, pd, 6, 30, &text) != DM_ST_OK) return FALSE;
  }
  if (mayStore && !prndata_Refresh(s.printer.get(), s.block.get(), TRUE)) return FALSE;
  return TRUE;
}
