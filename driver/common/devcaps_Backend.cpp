/*
 * Answers device-capability queries. devcaps_Dispatch clears the availability flags whose pointer
 * is null, looks the index up in devcaps_Table and calls the handler found there, which tests the
 * flags it needs before reading the database. The paper and resolution lists are built in two
 * passes: one to count the options of a database item, one to fill a temporary array that is then
 * copied into the caller's layout. Bins are read in a single pass and filtered through a
 * replaceable check, whose pointer g_binCheck is the one piece of changeable state here.
 */
#include "driver/common/devcaps_Backend.h"

#include <cstring>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/cfl_Engine.h"
#include "driver/common/dm_SettingsAccess.h"
#include "driver/common/forms_PrinterData.h"
#include "driver/common/item_Model.h"
#include "platform/winmem.h"

namespace {

constexpr DWORD kNeedAll = DEVCAPS_HAVE_DB | DEVCAPS_HAVE_SETTINGS | DEVCAPS_HAVE_PRNDATA;

// Needs the whole set: flags 3 against needed 7 leave 3, which is not 7, so the answer is false. A
// plain nonzero test would accept a partial set.
bool Has(DWORD flags, DWORD needed) { return (flags & needed) == needed; }

// Cuts the text to capacity - 1 units and ends it right after the last one, so capacity must be at
// least 1. Units past the terminator stay as they were, which is why callers with fixed-width
// slots clear them first.
void CopyName(WCHAR* out, INT capacity, LPCWSTR text) {
  INT n = sys_WideLengthBounded(text, capacity - 1);
  // memcpy must not be given a null pointer even for zero bytes, so an empty text skips it.
  if (n) std::memcpy(out, text, static_cast<size_t>(n) * 2);
  out[n] = 0;
}

// An exact, case-sensitive comparison in which null matches nothing, not even another null; a
// paper without a name therefore never pairs up with a form without one.
bool TextEqual(LPCWSTR a, LPCWSTR b) {
  if (!a || !b) return false;
  for (;; ++a, ++b) {
    if (*a != *b) return false;
    if (!*a) return true;
  }
}

// Options of item `id` of the database, head reads, through f(option, n).
template <typename F>
bool ForEachOption(DddDatabase* db, DDMID id, WORD count, F f) {
  // Option numbers start at 1, so callbacks that fill an array store at n - 1.
  for (WORD n = 1; n <= count; ++n) {
    DddRecord* option = nullptr;
    WORD type = 0;
    if (ddd_GetItemOptionRecord(DDD_READ_HEAD, &db->model, &db->base, id, n, &type, &option) != DDD_OK) return false;
    bool ok = f(option, n);
    // The record goes back before the callback's answer is looked at, so a callback that stops the
    // loop leaks nothing. In return a callback must copy whatever it wants to keep from the
    // option.
    ddd_FreeRecord(&option, -1);
    if (!ok) return false;
  }
  return true;
}

bool ItemOptionCount(DddDatabase* db, DDMID id, WORD* count) {
  BYTE kind = 0;
  LPCWSTR name = nullptr;
  DddRecord* record = nullptr;
  INT error = 0;
  if (!db || !ddd_GetItemInfo(db, id, &kind, count, &name, &record, &error)) return false;
  // The count is all that is wanted here, so the record handed out with it is released at once.
  ddd_ReleaseRecord(record);
  return true;
}

// Takes at most four bytes into a zeroed DWORD, so shorter values come out zero-extended and a
// text gives 0.
DWORD OptionValue32(const DddRecord* option) {
  const DddTypedValue& v = option->u.option.value;
  DWORD x = 0;
  if (v.value && v.type != DM_TYPE_TEXT) std::memcpy(&x, v.value, v.length < 4 ? v.length : 4);
  // A narrow type may be stored with more bytes than it has: a WORD kept as 0x00020007 must read
  // as 7.
  if (v.type == DM_TYPE_SHORT || v.type == DM_TYPE_WORD) x &= 0xFFFF;
  else if (v.type == DM_TYPE_BYTE) x &= 0xFF;
  return x;
}

// A text comes back as a pointer in the slot, not as a number, so texts and fonts count as
// failures. The value is 0 on failure, and only *ok tells that from a stored 0.
DWORD SettingValue(DrvDevmode* dm, DrvPrinterData* pd, DDMID id, bool* ok) {
  WORD type = 0;
  INT size = 0;
  DmValueSlot v = 0;
  *ok = dm_GetValue(id, dm, pd, &type, &size, &v) == DM_ST_OK && type != DM_TYPE_TEXT && type != DM_TYPE_LOGFONT;
  return *ok ? dm_ValueToDword(type, &v) : 0;
}

DWORD Answer(bool ok, DWORD value) { return ok ? value : DEVCAPS_FAIL; }

// Null selects devcaps_DefaultBinCheck. devcaps_ListBins reads this once per call, so a
// replacement takes effect with the next list.
DevcapsBinCheck g_binCheck = nullptr;

// ---- Handlers ----------------------------------------------------------------------------------

DWORD H_Fields(HANDLE, WORD, void*, DWORD flags, DrvDevmode* dm, DrvPrinterData* pd, DddDatabase* db) {
  // The settings record has precedence over the database, and when its value cannot be read the
  // answer is a failure, not the database's mask.
  if (flags & DEVCAPS_HAVE_SETTINGS) {
    bool ok = true;
    DWORD v = SettingValue(dm, pd, 6, &ok);
    return Answer(ok, v);
  }
  if (!(flags & DEVCAPS_HAVE_DB)) return 0x1FF13;
  DWORD mask = 0;
  return item_GetPublicFieldMask(db, 1, &mask) ? mask : DEVCAPS_FAIL;
}

// List answers: the count, DEVCAPS_FAIL for an empty list.
DWORD ListAnswer(DWORD count) { return count == 0 ? DEVCAPS_FAIL : count; }

// Serves the five paper indexes of the table from one list. The two extents come back in the
// return value itself, so they need the filled list even without an output buffer; the other three
// stop at the count.
DWORD H_PaperList(HANDLE printer, WORD index, void* output, DWORD flags, DrvDevmode* dm, DrvPrinterData* pd,
                  DddDatabase* db) {
  if (!Has(flags, kNeedAll)) return DEVCAPS_FAIL;
  DWORD count = devcaps_ListPapers(printer, dm, pd, db, nullptr);
  if (count == 0) return DEVCAPS_FAIL;
  bool extent = index == DC_MINEXTENT || index == DC_MAXEXTENT;
  if (!output && !extent) return count;
  auto* papers = static_cast<DevcapsPaper*>(GlobalAlloc(GPTR, sizeof(DevcapsPaper) * count));
  if (!papers) return DEVCAPS_FAIL;
  DWORD got = devcaps_ListPapers(printer, dm, pd, db, papers);
  // The array has room for the first call's count, so a larger second count is cut to it.
  if (got > count) got = count;
  DWORD answer = ListAnswer(got);
  if (got) {
    switch (index) {
      case DC_PAPERS: {
        auto* out = static_cast<WORD*>(output);
        for (DWORD i = 0; i < got; ++i) out[i] = papers[i].code;
        break;
      }
      case DC_PAPERSIZE: {
        // Each paper takes two LONGs, width then length: paper 3 (i = 2) goes to elements 4 and 5.
        auto* out = static_cast<LONG*>(output);
        for (DWORD i = 0; i < got; ++i) {
          out[2 * i] = papers[i].width;
          out[2 * i + 1] = papers[i].length;
        }
        break;
      }
      case DC_PAPERNAMES: {
        auto* out = static_cast<WCHAR*>(output);
        for (DWORD i = 0; i < got; ++i) {
          // The whole 64-unit slot is cleared first, so the units behind the terminator are zero
          // too.
          std::memset(out + i * DEVCAPS_PAPER_NAME_CHARS, 0, DEVCAPS_PAPER_NAME_CHARS * 2);
          CopyName(out + i * DEVCAPS_PAPER_NAME_CHARS, DEVCAPS_PAPER_NAME_CHARS, papers[i].name);
        }
        break;
      }
      // With the table as it is, just the two extents arrive here. Another index routed to this
      // handler needs its own case, or it would be answered as a largest extent.
      default: answer = devcaps_PaperExtent(papers, got, index == DC_MINEXTENT); break;
    }
  }
  GlobalFree(papers);
  return answer;
}

// Even a pure count runs the check on each bin, since rejected bins must not be counted. The count
// can therefore change with the current settings.
DWORD H_Bins(HANDLE printer, WORD index, void* output, DWORD flags, DrvDevmode* dm, DrvPrinterData* pd,
             DddDatabase* db) {
  if (!Has(flags, kNeedAll)) return DEVCAPS_FAIL;
  DWORD count = 0;
  DevcapsBin* bins = nullptr;
  if (!devcaps_ListBins(printer, db, dm, pd, &count, &bins)) return DEVCAPS_FAIL;
  if (output) {
    for (DWORD i = 0; i < count; ++i) {
      if (index == DC_BINS) {
        static_cast<WORD*>(output)[i] = bins[i].code;
      } else {
        // Names sit 24 units apart: the third bin (i = 2) starts at unit 48.
        WCHAR* out = static_cast<WCHAR*>(output) + i * DEVCAPS_BIN_NAME_CHARS;
        std::memset(out, 0, DEVCAPS_BIN_NAME_CHARS * 2);
        CopyName(out, DEVCAPS_BIN_NAME_CHARS, bins[i].name);
      }
    }
  }
  GlobalFree(bins);
  return ListAnswer(count);
}

DWORD H_Duplex(HANDLE, WORD, void*, DWORD flags, DrvDevmode* dm, DrvPrinterData* pd, DddDatabase*) {
  if (!Has(flags, DEVCAPS_HAVE_SETTINGS | DEVCAPS_HAVE_PRNDATA)) return DEVCAPS_FAIL;
  bool ok = true;
  DWORD v = SettingValue(dm, pd, 4103, &ok);
  return Answer(ok, v != 0 ? 1 : 0);
}

// Identity answers: the settings record's value, else the built-in one.
DWORD Identity(DWORD flags, DrvDevmode* dm, DrvPrinterData* pd, DDMID id, DWORD builtin) {
  // The built-in value stands in only when there is no settings record; a record that cannot be
  // read gives DEVCAPS_FAIL.
  if (!(flags & DEVCAPS_HAVE_SETTINGS)) return builtin;
  bool ok = true;
  DWORD v = SettingValue(dm, pd, id, &ok);
  return Answer(ok, v);
}

DWORD H_Size(HANDLE, WORD, void*, DWORD f, DrvDevmode* dm, DrvPrinterData* pd, DddDatabase*) {
  return Identity(f, dm, pd, 4, DRV_DEVMODE_PUBLIC_SIZE);
}
DWORD H_Extra(HANDLE, WORD, void*, DWORD f, DrvDevmode* dm, DrvPrinterData* pd, DddDatabase*) {
  return Identity(f, dm, pd, 5, DRV_DEVMODE_SHORT_SIZE - DRV_DEVMODE_PUBLIC_SIZE);
}
DWORD H_Version(HANDLE, WORD, void*, DWORD f, DrvDevmode* dm, DrvPrinterData* pd, DddDatabase*) {
  return Identity(f, dm, pd, 2, 0x0500);
}
DWORD H_Driver(HANDLE, WORD, void*, DWORD f, DrvDevmode* dm, DrvPrinterData* pd, DddDatabase*) {
  return Identity(f, dm, pd, 258, DRV_DRIVER_VERSION);
}

// Splits each packed value into two LONGs, low half first: 0x012C0258 is written as 600, then 300.
DWORD H_Resolutions(HANDLE, WORD, void* output, DWORD flags, DrvDevmode*, DrvPrinterData*, DddDatabase* db) {
  if (!(flags & DEVCAPS_HAVE_DB)) return DEVCAPS_FAIL;
  DWORD n = devcaps_ListResolutions(db, nullptr);
  if (n == 0 || !output) return ListAnswer(n);
  auto* packed = static_cast<DWORD*>(GlobalAlloc(GPTR, sizeof(DWORD) * n));
  if (!packed) return DEVCAPS_FAIL;
  DWORD got = devcaps_ListResolutions(db, packed);
  if (got > n) got = n;
  auto* out = static_cast<LONG*>(output);
  for (DWORD i = 0; i < got; ++i) {
    out[2 * i] = static_cast<LONG>(packed[i] & 0xFFFF);
    out[2 * i + 1] = static_cast<LONG>(packed[i] >> 16);
  }
  GlobalFree(packed);
  return ListAnswer(got);
}

DWORD H_FileDependencies(HANDLE, WORD, void* output, DWORD, DrvDevmode*, DrvPrinterData*, DddDatabase*) {
  // The count is 0, yet a caller's buffer still gets a terminator so that it reads as an empty
  // list.
  if (output) *static_cast<WCHAR*>(output) = 0;
  return 0;
}
DWORD H_TrueType(HANDLE, WORD, void*, DWORD, DrvDevmode*, DrvPrinterData*, DddDatabase*) { return 6; }
DWORD H_Orientation(HANDLE, WORD, void*, DWORD, DrvDevmode*, DrvPrinterData*, DddDatabase*) { return 90; }
DWORD H_Copies(HANDLE, WORD, void*, DWORD flags, DrvDevmode*, DrvPrinterData*, DddDatabase* db) {
  return (flags & DEVCAPS_HAVE_DB) ? ddd_GetMaxCopies(db) : 999;
}
DWORD H_Collate(HANDLE, WORD, void*, DWORD, DrvDevmode*, DrvPrinterData*, DddDatabase*) {
  return sys_IsWindowsXPOrLater() ? 1 : DEVCAPS_FAIL;
}
DWORD H_PrintRate(HANDLE, WORD, void*, DWORD flags, DrvDevmode*, DrvPrinterData*, DddDatabase* db) {
  if (!(flags & DEVCAPS_HAVE_DB)) return DEVCAPS_FAIL;
  return ddd_GetKeyValue(&db->model, 16, 2, 0);
}
DWORD H_PrintRateUnit(HANDLE, WORD, void*, DWORD, DrvDevmode*, DrvPrinterData*, DddDatabase*) { return 1; }

// Lists the names of the options of item 8 as the database has them, without opening the paper
// records. If a read fails midway the answer is DEVCAPS_FAIL, though earlier slots have already
// been written.
DWORD H_MediaReady(HANDLE, WORD, void* output, DWORD flags, DrvDevmode*, DrvPrinterData*, DddDatabase* db) {
  if (!(flags & DEVCAPS_HAVE_DB)) return DEVCAPS_FAIL;
  WORD count = 0;
  if (!ItemOptionCount(db, 8, &count)) return DEVCAPS_FAIL;
  if (!output || count == 0) return ListAnswer(count);
  auto* out = static_cast<WCHAR*>(output);
  bool ok = ForEachOption(db, 8, count, [&](const DddRecord* option, WORD n) {
    WCHAR* slot = out + (n - 1) * DEVCAPS_PAPER_NAME_CHARS;
    std::memset(slot, 0, DEVCAPS_PAPER_NAME_CHARS * 2);
    CopyName(slot, DEVCAPS_PAPER_NAME_CHARS, option->u.option.name.text);
    return true;
  });
  return ok ? count : DEVCAPS_FAIL;
}

DWORD H_Staple(HANDLE, WORD, void*, DWORD flags, DrvDevmode* dm, DrvPrinterData* pd, DddDatabase*) {
  if (!Has(flags, DEVCAPS_HAVE_DB | DEVCAPS_HAVE_PRNDATA)) return DEVCAPS_FAIL;
  bool ok1 = true, ok2 = true;
  DWORD a = SettingValue(dm, pd, 4101, &ok1);
  DWORD b = SettingValue(dm, pd, 5134, &ok2);
  // Both items must be readable and both exactly 1; another nonzero value counts as no.
  return Answer(ok1 && ok2, a == 1 && b == 1 ? 1 : 0);
}

DWORD H_ColorDevice(HANDLE, WORD, void*, DWORD flags, DrvDevmode*, DrvPrinterData*, DddDatabase* db) {
  if (!(flags & DEVCAPS_HAVE_DB)) return DEVCAPS_FAIL;
  switch (ddd_GetKeyValue(&db->model, 5, 1, 0)) {
    case 1: return 0;
    case 2:
    case 18: return 1;
    // An unlisted key value is reported as unsupported and not as monochrome.
    default: return DEVCAPS_FAIL;
  }
}

}  // namespace

// The first entry with a matching index wins, and the null handler at the end stops the search, so
// it must stay last. Handlers entered more than once tell their indexes apart by the argument. A
// new entry also needs the size changed here and in the header.
const DevCapsEntry devcaps_Table[26] = {
    {DC_PAPERNAMES, H_PaperList},   {DC_PAPERSIZE, H_PaperList},      {DC_PAPERS, H_PaperList},
    {DC_BINS, H_Bins},              {DC_BINNAMES, H_Bins},            {DC_ENUMRESOLUTIONS, H_Resolutions},
    {DC_TRUETYPE, H_TrueType},      {DC_VERSION, H_Version},          {DC_DRIVER, H_Driver},
    {DC_SIZE, H_Size},              {DC_EXTRA, H_Extra},              {DC_FIELDS, H_Fields},
    {DC_COPIES, H_Copies},          {DC_DUPLEX, H_Duplex},            {DC_ORIENTATION, H_Orientation},
    {DC_FILEDEPENDENCIES, H_FileDependencies}, {DC_MINEXTENT, H_PaperList}, {DC_MAXEXTENT, H_PaperList},
    {DC_COLORDEVICE, H_ColorDevice}, {DC_MEDIAREADY, H_MediaReady},   {DC_PRINTRATE, H_PrintRate},
    {DC_PRINTRATEPPM, H_PrintRate}, {DC_PRINTRATEUNIT, H_PrintRateUnit}, {DC_STAPLE, H_Staple},
    {DC_COLLATE, H_Collate},        {0, nullptr},
};

// Handlers look at the flags and not at db itself, so clearing them has to come before the lookup.
// Flags 7 with a null db become 6, and the paper list then answers DEVCAPS_FAIL without touching
// the database.
DWORD devcaps_Dispatch(HANDLE printer, WORD index, void* output, DWORD flags, DrvDevmode* dm, DrvPrinterData* pd,
                       DddDatabase* db) {
  // A flag without the thing it stands for is not trusted.
  if (!db) flags &= ~static_cast<DWORD>(DEVCAPS_HAVE_DB);
  if (!dm) flags &= ~static_cast<DWORD>(DEVCAPS_HAVE_SETTINGS);
  if (!pd) flags &= ~static_cast<DWORD>(DEVCAPS_HAVE_PRNDATA);
  for (const DevCapsEntry* e = devcaps_Table; e->handler; ++e)
    if (e->index == index) return e->handler(printer, index, output, flags, dm, pd, db);
  return DEVCAPS_FAIL;
}

// Null brings the default check back.
void devcaps_SetBinCheck(DevcapsBinCheck check) { g_binCheck = check; }

// Width and length are tracked separately, so the result need not be a real paper: from 2100 x
// 2970 and 1000 x 3500 the smallest extent is 1000 x 2970, packed as 0x0B9A03E8.
DWORD devcaps_PaperExtent(const DevcapsPaper* papers, DWORD count, BOOL smallest) {
  bool any = false;
  LONG w = 0, l = 0;
  for (DWORD i = 0; papers && i < count; ++i) {
    // A user paper without a matching form has no size; it is no extent.
    if (papers[i].width <= 0 || papers[i].length <= 0) continue;
    // The first paper with a size is taken as it is; otherwise the starting 0 would always win as
    // the smallest.
    if (!any || (smallest ? papers[i].width < w : papers[i].width > w)) w = papers[i].width;
    if (!any || (smallest ? papers[i].length < l : papers[i].length > l)) l = papers[i].length;
    any = true;
  }
  return any ? (static_cast<DWORD>(l & 0xFFFF) << 16) | static_cast<DWORD>(w & 0xFFFF) : DEVCAPS_FAIL;
}

// Two different outcomes: a FALSE return means the check could not be made, while *listed FALSE
// means the bin is ruled out. devcaps_ListBins gives up on the first and skips the bin on the
// second.
BOOL devcaps_DefaultBinCheck(HANDLE printer, DddDatabase* db, DrvDevmode* dm, DrvPrinterData* pd, DDMID id,
                             WORD code, INT mode, BOOL* listed) {
  if (!listed) return FALSE;
  cfl_Result* result = cfl_CreateResult();
  if (!result) return FALSE;
  DmaField f = dma_FieldEntry(id);
  // The type the field reports goes first; the stored type serves when none is set.
  WORD type = f.reportedType ? f.reportedType : f.storedType;
  WORD st = cfl_CheckItemValue(static_cast<WORD>(mode), printer, db, dm, pd, nullptr, id, type, &code, result,
                               nullptr, 2);
  *listed = st == CFL_OK && result->kind != CFL_KIND_DIMMED && result->kind != CFL_KIND_HIDDEN;
  cfl_FreeResult(result);
  return st == CFL_OK ? TRUE : FALSE;
}

WORD devcaps_GetWord(DrvDevmode* dm, DrvPrinterData* pd, DDMID id) {
  bool ok = true;
  return static_cast<WORD>(SettingValue(dm, pd, id, &ok));
}

// Entry n - 1 belongs to option n of item 8, and entries must have room for the count a call
// without it answers. Ordinary papers take their size from the paper record, user papers from the
// form of the same name.
DWORD devcaps_ListPapers(HANDLE printer, DrvDevmode* dm, DrvPrinterData* pd, DddDatabase* db,
                         DevcapsPaper* entries) {
  WORD count = 0;
  if (!ItemOptionCount(db, 8, &count)) return 0;
  if (!entries) return count;
  std::memset(entries, 0, sizeof(DevcapsPaper) * count);
  FORM_INFO_1W* forms = nullptr;
  DWORD needed = 0, formCount = 0;
  // Without a form list the count still stands, but the entries stay zeroed, so
  // devcaps_PaperExtent finds no size in them.
  if (forms_EnumForms(printer, &forms, &needed, &formCount) != FORMS_OK) return count;
  // The resource file only names user papers, and those fall back to the
  // user's name: its absence does not cost the whole list.
  bool ok = ForEachOption(db, 8, count, [&](const DddRecord* option, WORD n) {
    DddRecord* paper = nullptr;
    WORD type = 0;
    if (ddd_ReadOptionTarget(DDD_READ_HEAD, &db->model, &db->base, option, &type, &paper) != DDD_OK) return false;
    // A target that is not a paper record ends the whole list, but only after the record has been
    // freed below.
    bool good = paper->type == ddd_fmt::kRecPaper;
    DevcapsPaper& e = entries[n - 1];
    WORD code = paper->id;
    LPCWSTR paperName = ddd_GetRecordName(paper);
    if (good && !item_IsCustomPaperCode(code)) {
      e.width = paper->u.paper.pairs[0].width;
      e.length = paper->u.paper.pairs[0].length;
      CopyName(e.name, DEVCAPS_PAPER_NAME_CHARS, option->u.option.name.text);
      if (forms_IsBuiltin(printer, forms_PaperToFormIndex(code))) {
        e.code = code;
      } else {
        // A paper that is not a built-in form is known by its place in the enumerated forms,
        // counted from 1: a match at i = 4 gives code 5. With no match the code stays 0.
        for (DWORD i = 0; i < formCount; ++i)
          if (TextEqual(forms[i].pName, paperName)) {
            e.code = static_cast<WORD>(i + 1);
            break;
          }
      }
    } else if (good) {
      // The slot selects the item with the user's name for the paper: slot 2 reads item 5931.
      WORD slot = item_CustomPaperSlot(code);
      WORD type2 = 0;
      INT size = 0;
      DmValueSlot v = 0;
      WCHAR user[33] = {};
      if (dm_GetValue(static_cast<DDMID>(5929 + slot), dm, pd, &type2, &size, &v) == DM_ST_OK && type2 == DM_TYPE_TEXT)
        CopyName(user, 33, reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(v)));
      for (DWORD i = 0; i < formCount; ++i)
        if (TextEqual(forms[i].pName, paperName)) {
          e.code = static_cast<WORD>(i + 1);
          // Form sizes are in thousandths of a millimetre, so 210000 becomes 2100 tenths; the
          // division by 10 further down shows it as 210 mm in the name.
          e.width = forms[i].Size.cx / 100;
          e.length = forms[i].Size.cy / 100;
          break;
        }
      WCHAR format[128] = {};
      if (res_LoadString(5174, format, 128) > 0)
        fmt_FormatMessage(e.name, DEVCAPS_PAPER_NAME_CHARS, format, static_cast<LPCWSTR>(user), e.width / 10,
                          e.length / 10);
      else
        CopyName(e.name, DEVCAPS_PAPER_NAME_CHARS, user);
    }
    ddd_FreeRecord(&paper, -1);
    return good;
  });
  GlobalFree(forms);
  // A failed read answers 0 even if some entries were already filled.
  return ok ? count : 0;
}

DWORD devcaps_ListResolutions(DddDatabase* db, DWORD* pairs) {
  WORD count = 0;
  if (!ItemOptionCount(db, 14, &count)) return 0;
  if (!pairs) return count;
  bool ok = ForEachOption(db, 14, count, [&](const DddRecord* option, WORD n) {
    pairs[n - 1] = OptionValue32(option);
    return true;
  });
  return ok ? count : 0;
}

// Accepts items 13 and 265 only. An item without options succeeds with a null list, so a caller
// must go by the count.
BOOL devcaps_ReadSourceOptions(DddDatabase* db, DDMID id, DWORD* count, DevcapsSourceOption** list) {
  if (!count || !list || (id != 13 && id != 265)) return FALSE;
  *count = 0;
  *list = nullptr;
  WORD n = 0;
  if (!ItemOptionCount(db, id, &n)) return FALSE;
  if (n == 0) return TRUE;
  // Zeroed memory matters for the failure path: devcaps_FreeList walks all n entries, and those
  // never reached must have a null name.
  auto* entries = static_cast<DevcapsSourceOption*>(GlobalAlloc(GPTR, sizeof(DevcapsSourceOption) * n));
  if (!entries) return FALSE;
  bool ok = ForEachOption(db, id, n, [&](const DddRecord* option, WORD k) {
    DevcapsSourceOption& e = entries[k - 1];
    LPCWSTR name = option->u.option.name.text;
    INT len = sys_WideLengthBounded(name, 0x7FFF);
    // The name is copied because the option record is freed as soon as the callback returns; the
    // extra zeroed unit is the terminator.
    e.name = static_cast<LPWSTR>(GlobalAlloc(GPTR, static_cast<SIZE_T>(len + 1) * 2));
    if (!e.name) return false;
    if (len) std::memcpy(e.name, name, static_cast<size_t>(len) * 2);
    e.code = static_cast<WORD>(OptionValue32(option));
    return true;
  });
  if (!ok) {
    devcaps_FreeList(n, entries);
    return FALSE;
  }
  *count = n;
  *list = entries;
  return TRUE;
}

// count must be the one the list was allocated with, or names are leaked or read past the end.
void devcaps_FreeList(DWORD count, DevcapsSourceOption* list) {
  if (!list) return;
  for (DWORD i = 0; i < count; ++i) GlobalFree(list[i].name);
  GlobalFree(list);
}

BOOL devcaps_ListBins(HANDLE printer, DddDatabase* db, DrvDevmode* dm, DrvPrinterData* pd, DWORD* count,
                      DevcapsBin** entries) {
  if (!count || !entries) return FALSE;
  *count = 0;
  *entries = nullptr;
  DWORD na = 0, nb = 0;
  DevcapsSourceOption* a = nullptr;
  DevcapsSourceOption* b = nullptr;
  if (!devcaps_ReadSourceOptions(db, 13, &na, &a)) return FALSE;
  // Item 13 is required, but a failed read of item 265 just means that no code gets marked.
  if (!devcaps_ReadSourceOptions(db, 265, &nb, &b)) nb = 0;
  // Marks the codes that both items have. With 7 and 15 in item 13 and 15 in item 265, code 15 is
  // checked as item 265 in mode 3 and code 7 as item 13 in mode 2.
  for (DWORD i = 0; i < na; ++i)
    for (DWORD j = 0; j < nb; ++j)
      if (a[i].code == b[j].code) a[i].flags = 1;
  devcaps_FreeList(nb, b);
  auto* bins = na ? static_cast<DevcapsBin*>(GlobalAlloc(GPTR, sizeof(DevcapsBin) * na)) : nullptr;
  // No options at all is a success with a null list, unlike a failed allocation.
  bool ok = na == 0 || bins != nullptr;
  DWORD listed = 0;
  DevcapsBinCheck check = g_binCheck ? g_binCheck : devcaps_DefaultBinCheck;
  for (DWORD i = 0; i < na && ok; ++i) {
    BOOL take = FALSE;
    bool marked = a[i].flags != 0;
    // A check that cannot run drops the whole list, so the caller never gets a partial one.
    if (!check(printer, db, dm, pd, marked ? 265 : 13, a[i].code, marked ? 3 : 2, &take)) {
      ok = false;
      break;
    }
    if (!take) continue;
    // listed advances only for accepted bins, which keeps the array dense although it was sized
    // for all na options.
    bins[listed].code = a[i].code;
    CopyName(bins[listed].name, DEVCAPS_BIN_NAME_CHARS, a[i].name);
    ++listed;
  }
  devcaps_FreeList(na, a);
  if (!ok) {
    GlobalFree(bins);
    return FALSE;
  }
  *count = listed;
  *entries = bins;
  return TRUE;
}
