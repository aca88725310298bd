/*
 * Builds the list of choices for one setting, as a heap-owned OptionList that callers query by
 * index or text and release with optlist_Destroy. The work has two stages: optlist_Fill sets the
 * head (kind, count, name), then optlist_FillEntries allocates and fills the entries, each stage
 * asking the item's built-in descriptor first and the database otherwise. Lists of paper codes
 * then get texts carrying the current sizes, and the filtered variant drops choices the conflict
 * engine reports as hidden. Helpers at the end turn a packed DIB into an icon, format paper sizes
 * and look up colour swatches.
 */
#include "driver/common/item_OptionList.h"

#include <cstring>
#include <utility>
#include <vector>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/TextEncoder.h"
#include "driver/common/cfl_Engine.h"
#include "driver/common/dm_SettingsAccess.h"
#include "platform/wingdi.h"
#include "platform/winload.h"
#include "platform/winmem.h"

namespace {

// Copies a text into a GlobalAlloc block the caller frees. A null text gives an empty string, so a
// null result means the allocation failed; callers rely on that to tell the two apart.
LPWSTR Dup(LPCWSTR text) {
  INT n = text ? sys_WideLengthBounded(text, 0x7FFF) : 0;
  // GPTR zeroes the block, which supplies the terminator that the copy below leaves out.
  auto* copy = static_cast<LPWSTR>(GlobalAlloc(GPTR, static_cast<SIZE_T>(n + 1) * 2));
  if (copy && n) std::memcpy(copy, text, static_cast<size_t>(n) * 2);
  return copy;
}

// Null both for an identifier that is no item and for an item without a descriptor; either way the
// list is then taken from the database.
const ItemDescriptor* DescriptorOf(DDMID id) {
  const ItemEntry* e = item_FindDescriptor(id);
  return e ? e->descriptor : nullptr;
}

// Reported type of a setting, from the field table.
WORD SettingType(DDMID id) {
  DmaField f = dma_FieldEntry(id);
  if (f.id == 0) return 0;
  return f.reportedType ? f.reportedType : f.storedType;
}

// A missing descriptor or handler counts as failure (0), so callers need only compare the result
// with 1.
INT CallHandler(const ItemDescriptor* d, DddDatabase* db, WORD mode, DDMID id, ItemHandlerArgs* args) {
  return d && d->handler ? d->handler(db, mode, id, args) : 0;
}

// Items whose entry texts optlist_FillEntries rewrites with sizes. RefreshPaperTexts reads their
// entry values as 16-bit paper codes, so an id added here must list such codes.
bool IsPaperItem(DDMID id) { return id == 8 || id == 262 || id == 1824 || (id >= 6145 && id <= 6154); }

// Text values are always copies the list owns, whatever its kind: the user
// interface switches the kind to 6 for a while, which must not leak them.
bool EntriesOwnTexts(const OptionList* list) { return list->valueType == DM_TYPE_TEXT; }

// Without a context the format text comes from the built-in resources and the size is in
// millimetres. The result is a new block that the caller owns.
LPWSTR PaperText(const OptionListContext* ctx, LPCWSTR name, WORD width, WORD length) {
  OptPaper paper{0, width, length, name};
  return opt_FormatPaperSizeText(ctx ? ctx->resources : nullptr, &paper, ctx ? ctx->unitFlags : nullptr);
}

// Clears *ok on failure but does not set it on success, so a caller can start with true, chain
// several reads and test once at the end.
WORD ReadShort(DrvDevmode* dm, DrvPrinterData* pd, DDMID id, bool* ok) {
  WORD type = 0;
  INT size = 0;
  DmValueSlot v = 0;
  if (dm_GetValue(id, dm, pd, &type, &size, &v) != DM_ST_OK) {
    *ok = false;
    return 0;
  }
  return static_cast<WORD>(dm_ValueToShort(type, &v));
}

// Texts of the user-defined papers and of the custom size, with the sizes
// the settings hold now.
void RefreshPaperTexts(const OptionListContext* ctx, OptionList* list, DrvDevmode* dm, DrvPrinterData* pd) {
  // An entry whose size cannot be read, or whose new text cannot be allocated, keeps the text it
  // had; nothing here fails the list.
  for (INT i = 0; i < list->count; ++i) {
    OptionEntry& e = list->entries[i];
    WORD code = static_cast<WORD>(e.value);
    LPWSTR text = nullptr;
    if (item_IsCustomPaperCode(code)) {
      DWORD size = 0;
      WCHAR name[33] = {};
      if (!item_GetCustomPaper(dm, pd, &code, DM_TYPE_WORD, &size, name)) continue;
      text = PaperText(ctx, name, LOWORD(size), HIWORD(size));
    } else if (code == 275) {
      bool ok = true;
      WORD length = ReadShort(dm, pd, 9, &ok);
      WORD width = ReadShort(dm, pd, 10, &ok);
      if (!ok) continue;
      // The entry's present text serves as the name and the size is appended to it. A second pass
      // would append a second size; optlist_FillEntries prevents that by refusing a list that
      // already has entries.
      text = PaperText(ctx, e.text ? e.text : u"", width, length);
    }
    if (!text) continue;
    // The old text may be freed only now, because for code 275 it was an input to the new one.
    GlobalFree(e.text);
    e.text = text;
  }
}

// Entry i from the database's option i + 1.
bool FillFromDatabase(DddDatabase* db, OptionList* list, INT i) {
  // The record is released before returning, so whatever the entry keeps from it must be copied.
  // On failure a partly filled entry is left for optlist_Destroy to free.
  DddRecord* option = nullptr;
  WORD type = 0;
  // Database options are numbered from 1, entries from 0: entry 0 reads option 1.
  if (ddd_GetItemOptionRecord(DDD_READ_FULL, &db->model, &db->base, list->id, static_cast<WORD>(i + 1), &type,
                              &option) != DDD_OK)
    return false;
  bool ok = option->type == ddd_fmt::kRecOption || option->type == ddd_fmt::kRecDeviceOption;
  OptionEntry& e = list->entries[i];
  if (ok) {
    const DddTypedValue& v = option->u.option.value;
    if (v.type == DM_TYPE_TEXT) {
      LPWSTR copy = Dup(static_cast<LPCWSTR>(v.value));
      ok = copy != nullptr;
      e.value = reinterpret_cast<uintptr_t>(copy);
    } else if (v.value && v.length > 0) {
      // Takes at most four bytes into a cleared DWORD, then masks to the width of the type. A
      // 16-bit -1 is therefore held as 0x0000FFFF, not sign-extended.
      DWORD n = 0;
      std::memcpy(&n, v.value, v.length < 4 ? v.length : 4);
      if (v.type == DM_TYPE_SHORT || v.type == DM_TYPE_WORD) n &= 0xFFFF;
      else if (v.type == DM_TYPE_BYTE) n &= 0xFF;
      e.value = n;
    }
    if (ok) {
      e.text = Dup(option->u.option.name.text);
      ok = e.text != nullptr;
    }
    // An option that names a picture (a bitmap record) shows it as its
    // icon; a picture that cannot be read or made leaves the entry without.
    DddRecord* picture = nullptr;
    if (ok && option->u.option.targetType == ddd_fmt::kRecBitmap &&
        ddd_ReadRecordById(DDD_READ_FULL, &db->model, &db->base, ddd_fmt::kRecBitmap, option->u.option.targetId, 0,
                           &picture) == DDD_OK &&
        picture) {
      HICON icon = nullptr;
      HPALETTE palette = nullptr;
      if (opt_CreateIconFromDib(nullptr, picture->u.bitmap.dib, picture->u.bitmap.dibSize, &icon, &palette)) {
        e.icon = icon;
        e.extra = palette;
      }
    }
    // Freed whether or not an icon was made; the icon and palette are separate GDI objects and do
    // not depend on the record.
    if (picture) ddd_FreeRecord(&picture, -1);
  }
  ddd_FreeRecord(&option, -1);
  return ok;
}

}  // namespace

BOOL optlist_Fill(const OptionListContext* ctx, DddDatabase* db, OptionList* list, DrvDevmode*, DrvPrinterData*) {
  if (!list) return FALSE;
  const ItemDescriptor* d = DescriptorOf(list->id);
  LPCWSTR name = nullptr;
  DddRecord* record = nullptr;
  INT error = 0;
  BYTE kind = 0;
  WORD count = 0;
  // Queried even when a descriptor will supply the head, because the list's name comes from here.
  // If it stays null, the list gets an empty name.
  bool haveRecord = db && ddd_GetItemInfo(db, list->id, &kind, &count, &name, &record, &error);
  BOOL ok = TRUE;
  // A descriptor with a zero mode mask is treated like none, and the head comes from the database.
  if (item_DescriptorAnswers(d, ITEM_MODE_LIST_HEAD) && d->modeMask != 0) {
    const ItemStaticDefault* s = d->staticDefault;
    if (s && (s->flags & ITEM_STATIC_HAS_OPTIONS)) {
      // No built-in descriptor carries option data; nothing to fill from.
      ok = FALSE;
    } else {
      ItemHandlerArgs args{};
      args.list = list;
      args.ctx = ctx;
      ok = CallHandler(d, db, ITEM_MODE_LIST_HEAD, list->id, &args) == 1;
    }
  } else if (haveRecord) {
    list->kind = kind;
    list->count = count;
    list->valueType = SettingType(list->id);
  } else {
    ok = FALSE;
  }
  if (ok) {
    GlobalFree(list->name);
    // Must come before the record is released below, since the name may point into it.
    list->name = Dup(name ? name : u"");
    ok = list->name != nullptr;
  }
  if (record) ddd_ReleaseRecord(record);
  return ok;
}

OptionList* item_CreateOptionList(const OptionListContext* ctx, DddDatabase* db, DDMID id, DrvDevmode* dm,
                                  DrvPrinterData* pd) {
  auto* list = static_cast<OptionList*>(GlobalAlloc(GPTR, sizeof(OptionList)));
  if (!list) return nullptr;
  list->id = id;
  // Marks the count as not yet supplied. A fill that reports success but leaves it negative is
  // rejected below.
  list->count = -1;
  if (!optlist_Fill(ctx, db, list, dm, pd) || list->count < 0) {
    optlist_Destroy(list);
    return nullptr;
  }
  return list;
}

BOOL optlist_FillEntries(const OptionListContext* ctx, DddDatabase* db, OptionList* list, DrvDevmode* dm,
                         DrvPrinterData* pd) {
  // Runs once per list and only after a successful optlist_Fill; filling again would lose the
  // entries already held.
  if (!list || list->count < 0 || list->entries) return FALSE;
  // An empty list is a success with entries still null, which optlist_GetEntry and optlist_Destroy
  // both accept.
  if (list->count == 0) return TRUE;
  // The zeroed array matters: if filling stops at entry 3 of 8, the later ones hold null pointers
  // and can be destroyed like the rest.
  list->entries = static_cast<OptionEntry*>(GlobalAlloc(GPTR, sizeof(OptionEntry) * list->count));
  if (!list->entries) return FALSE;
  const ItemDescriptor* d = DescriptorOf(list->id);
  bool fromDescriptor = item_DescriptorAnswers(d, ITEM_MODE_LIST_ENTRY) && d->modeMask != 0;
  for (INT i = 0; i < list->count; ++i) {
    bool ok;
    if (fromDescriptor) {
      ItemHandlerArgs args{};
      args.list = list;
      args.index = i;
      args.ctx = ctx;
      args.devmode = dm ? &dm->pub : nullptr;
      ok = CallHandler(d, db, ITEM_MODE_LIST_ENTRY, list->id, &args) == 1;
      // The handler puts the text into the list itself but returns the value through args, so the
      // value is stored here, and only on success.
      if (ok) list->entries[i].value = args.value;
    } else {
      ok = db && FillFromDatabase(db, list, i);
    }
    if (!ok) {
      // Entries not reached stay zero, which Destroy takes.
      return FALSE;
    }
  }
  // Comes last because it replaces texts and reads values that the loop has just stored.
  if (IsPaperItem(list->id)) RefreshPaperTexts(ctx, list, dm, pd);
  return TRUE;
}

OptionList* item_BuildOptionList(const OptionListContext* ctx, DddDatabase* db, DDMID id, DrvDevmode* dm,
                                 DrvPrinterData* pd) {
  OptionList* list = item_CreateOptionList(ctx, db, id, dm, pd);
  if (list && !optlist_FillEntries(ctx, db, list, dm, pd)) {
    optlist_Destroy(list);
    return nullptr;
  }
  return list;
}

namespace {
// Whether the value is a text to free is decided by the list's valueType, so that type must not
// change once entries are filled. Clearing the entry afterwards lets the filter reuse the slot
// without a second free.
void FreeEntry(const OptionList* list, OptionEntry& e) {
  GlobalFree(e.text);
  if (e.icon) DestroyIcon(static_cast<HICON>(e.icon));
  if (e.extra) DeleteObject(static_cast<HPALETTE>(e.extra));
  if (EntriesOwnTexts(list) && e.value) GlobalFree(reinterpret_cast<void*>(static_cast<uintptr_t>(e.value)));
  e = OptionEntry{};
}
}  // namespace

void optlist_Destroy(OptionList* list) {
  if (!list) return;
  GlobalFree(list->name);
  if (list->entries) {
    // Frees by the current count, so lowering the count is allowed only when the entries cut off
    // have already been cleared.
    for (INT i = 0; i < list->count; ++i) FreeEntry(list, list->entries[i]);
    GlobalFree(list->entries);
  }
  GlobalFree(list);
}

OptionList* item_BuildFilteredOptionList(HANDLE printer, DddDatabase* db, DDMID id, HMODULE resources, DWORD,
                                         const OptionListContext* extra, DrvDevmode* dm, DrvPrinterData* pd,
                                         const INT unitFlags[2]) {
  // Works on a copy, leaving the caller's context untouched; printer, resources and unit flags
  // replace whatever it held.
  OptionListContext ctx = extra ? *extra : OptionListContext{};
  ctx.printer = printer;
  ctx.resources = resources;
  // Any non-zero flag becomes 1, and a null array means both are 0. ctx points at this local
  // array, so the context must not be kept beyond this call.
  const WORD units[2] = {WORD(unitFlags && unitFlags[0] ? 1 : 0), WORD(unitFlags && unitFlags[1] ? 1 : 0)};
  ctx.unitFlags = units;
  OptionList* list = item_BuildOptionList(&ctx, db, id, dm, pd);
  if (!list) return nullptr;
  // Only lists of choices lose entries; the entries of ranges and texts are bounds.
  if ((list->kind == OPT_KIND_TWO_STATE || list->kind == OPT_KIND_LIST) && list->count > 0 && dm && pd) {
    // Reached only with both dm and pd; without them the list is returned unfiltered.
    cfl_Result* result = cfl_CreateResult();
    if (!result) {
      optlist_Destroy(list);
      return nullptr;
    }
    INT kept = 0;
    for (INT i = 0; i < list->count; ++i) {
      OptionEntry& e = list->entries[i];
      cfl_ClearResult(result);
      // A check that cannot run hides nothing.
      bool hidden = cfl_CheckItemValue(0, printer, db, dm, pd, nullptr, id, list->valueType, &e.value, result, nullptr,
                                       2) == CFL_OK &&
                    result->kind == CFL_KIND_HIDDEN;
      if (hidden) {
        FreeEntry(list, e);
      } else {
        // Closes gaps in order by swapping with a cleared slot. With four entries and entry 1
        // hidden, entry 2 moves to 1 and entry 3 to 2, leaving the cleared slot at 3, beyond the
        // new count.
        if (kept != i) std::swap(list->entries[kept], e);
        ++kept;
      }
    }
    cfl_FreeResult(result);
    list->count = kept;
  }
  // Applies to every kind of list, so null can mean that no choice remains as well as that
  // building failed.
  if (list->count == 0) {
    optlist_Destroy(list);
    return nullptr;
  }
  return list;
}

WORD optlist_GetKind(const OptionList* list) { return list ? list->kind : 0; }

void optlist_SetKind(OptionList* list, WORD kind) {
  if (list) list->kind = kind;
}

// -1 for a null list, which keeps it distinct from an empty one.
INT optlist_GetCount(const OptionList* list) { return list ? list->count : -1; }

// The returned entry belongs to the list and is gone after optlist_Destroy. The accessors below go
// through this check, so a bad index or an unfilled list gives them null.
OptionEntry* optlist_GetEntry(OptionList* list, INT n) {
  if (!list || !list->entries || n < 0 || n >= list->count) return nullptr;
  return &list->entries[n];
}

OptionEntry* optlist_EntryAt(OptionList* list, INT n) { return optlist_GetEntry(list, n); }

LPCWSTR optlist_GetEntryText(const OptionList* list, INT n) {
  const OptionEntry* e = optlist_GetEntry(const_cast<OptionList*>(list), n);
  return e ? e->text : nullptr;
}

HANDLE optlist_GetEntryIcon(const OptionList* list, INT n) {
  const OptionEntry* e = optlist_GetEntry(const_cast<OptionList*>(list), n);
  return e ? e->icon : nullptr;
}

void* optlist_GetEntryExtra(const OptionList* list, INT n) {
  const OptionEntry* e = optlist_GetEntry(const_cast<OptionList*>(list), n);
  return e ? e->extra : nullptr;
}

OptionEntry* optlist_FindByText(OptionList* list, LPCWSTR text) {
  if (!list || !list->entries || !text) return nullptr;
  INT n = sys_WideLengthBounded(text, 0x7FFF);
  for (INT i = 0; i < list->count; ++i) {
    const WCHAR* t = list->entries[i].text;
    if (t && sys_WideLengthBounded(t, n) == n && std::memcmp(t, text, static_cast<size_t>(n) * 2) == 0)
      return &list->entries[i];
  }
  return nullptr;
}

namespace {
// With a module given, only that module's loader is asked; if it lacks the export the result is 0,
// not a text from the built-in resources. The caller then uses its own format.
INT LoadFormat(HMODULE resources, UINT id, LPWSTR buffer, INT capacity) {
  if (resources) {
    if (auto load = tavo_proc<RES_LoadStringFn>(resources, RES_LOADSTRING_EXPORT))
      return load(id, buffer, capacity);
    return 0;
  }
  return res_LoadString(id, buffer, capacity);
}
}  // namespace

// Expects an icon-style DIB: header, colour table, colour rows, then mask rows. On success the
// caller owns the icon and, if it passed a palette pointer, the palette, which is null unless the
// table has 256 colours.
BOOL opt_CreateIconFromDib(HMODULE, const BYTE* dib, DWORD size, HICON* icon, HPALETTE* palette) {
  if (icon) *icon = nullptr;
  if (palette) *palette = nullptr;
  if (!dib || !icon || size < sizeof(BITMAPINFOHEADER)) return FALSE;
  BITMAPINFOHEADER h;
  std::memcpy(&h, dib, sizeof h);
  const WORD bpp = h.biBitCount;
  if (h.biSize < sizeof h || h.biSize > size || h.biWidth <= 0 || h.biWidth > 1024 || h.biHeight < 2 ||
      h.biHeight > 2048 || (h.biHeight & 1) || h.biPlanes != 1 || h.biCompression != BI_RGB ||
      (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32))
    return FALSE;
  // Depths above 8 bits have no table here, so a header of such depth that states a colour count
  // is refused below.
  const DWORD tableMax = bpp <= 8 ? 1u << bpp : 0;
  const DWORD colours = h.biClrUsed ? h.biClrUsed : tableMax;
  if (colours > tableMax) return FALSE;
  // The stated height holds the colour image and then its one-bit AND mask.
  const LONG width = h.biWidth, rows = h.biHeight / 2;
  // DIB rows are padded to 32 bits, and the sums are 64-bit so they cannot wrap before the size
  // check. For 32 x 64 at 4 bits with a 40-byte header: colour rows take 16 bytes and mask rows 4,
  // the bits start at 104, the mask at 616, and 744 bytes are needed.
  const ULONGLONG colourRow = (ULONGLONG(width) * bpp + 31) / 32 * 4, maskRow = (ULONGLONG(width) + 31) / 32 * 4;
  const ULONGLONG tableAt = h.biSize, bitsAt = tableAt + ULONGLONG(colours) * 4;
  const ULONGLONG maskAt = bitsAt + colourRow * ULONGLONG(rows);
  if (maskAt + maskRow * ULONGLONG(rows) > size) return FALSE;

  // The spare RGBQUAD keeps the buffer at least as large as a BITMAPINFO even with no colour
  // table.
  std::vector<BYTE> info(sizeof(BITMAPINFOHEADER) + size_t(colours) * 4 + sizeof(RGBQUAD));
  // A longer source header is cut to the basic one, so the size must say so and the table must
  // follow directly. The height is halved so that GDI reads only the colour image.
  h.biSize = sizeof h;
  h.biHeight = rows;
  h.biSizeImage = 0;
  std::memcpy(info.data(), &h, sizeof h);
  std::memcpy(info.data() + sizeof h, dib + tableAt, size_t(colours) * 4);
  // Mask rows top-down, padded to 16 bits as CreateBitmap takes them.
  const size_t maskOut = (size_t(width) + 15) / 16 * 2;
  std::vector<BYTE> mask(maskOut * size_t(rows));
  for (LONG y = 0; y < rows; ++y)
    std::memcpy(&mask[size_t(y) * maskOut], dib + maskAt + maskRow * ULONGLONG(rows - 1 - y), maskOut);

  HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  if (!dc) return FALSE;
  HPALETTE pal = nullptr, old = nullptr;
  if (colours == 256) {
    std::vector<BYTE> lp(sizeof(LOGPALETTE) + 255 * sizeof(PALETTEENTRY));
    auto* l = reinterpret_cast<LOGPALETTE*>(lp.data());
    l->palVersion = 0x300;
    l->palNumEntries = 256;
    const BYTE* q = dib + tableAt;
    // DIB table entries are stored blue, green, red, while PALETTEENTRY takes red first.
    for (int i = 0; i < 256; ++i, q += 4) l->palPalEntry[i] = PALETTEENTRY{q[2], q[1], q[0], 0};
    pal = CreatePalette(l);
    if (pal) {
      // The palette has to be selected and realized before CreateDIBitmap, which maps the colours
      // through this device context.
      old = SelectPalette(dc, pal, FALSE);
      RealizePalette(dc);
    }
  }
  auto* bi = reinterpret_cast<const BITMAPINFO*>(info.data());
  // For 256 colours a failed palette means no bitmap, and so no icon.
  HBITMAP colour = pal || colours != 256
                       ? CreateDIBitmap(dc, &bi->bmiHeader, CBM_INIT, dib + bitsAt, bi, DIB_RGB_COLORS)
                       : nullptr;
  HBITMAP andMask = colour ? CreateBitmap(width, rows, 1, 1, mask.data()) : nullptr;
  ICONINFO ii{TRUE, 0, 0, andMask, colour};
  HICON made = andMask ? CreateIconIndirect(&ii) : nullptr;
  // CreateIconIndirect copies both bitmaps, so they are deleted whether or not it succeeded.
  if (andMask) DeleteObject(andMask);
  if (colour) DeleteObject(colour);
  // A palette still selected into a device context cannot be deleted, so the old one goes back
  // first.
  if (pal) SelectPalette(dc, old, FALSE);
  DeleteDC(dc);
  if (!made) {
    if (pal) DeleteObject(pal);
    return FALSE;
  }
  *icon = made;
  if (palette) *palette = pal;
  else if (pal) DeleteObject(pal);
  return TRUE;
}

// Builds "name (width x length unit)" in a new block the caller frees with GlobalFree. Sizes come
// in tenths of a millimetre; unitFlags[0] selects inches, and unitFlags[1], read only then, one
// fraction digit.
LPWSTR opt_FormatPaperSizeText(HMODULE resources, const OptPaper* paper, const WORD* unitFlags) {
  if (!paper) return nullptr;
  bool inch = unitFlags && unitFlags[0];
  WCHAR format[128] = {};
  if (LoadFormat(resources, inch ? 9247 : 703, format, 128) <= 0) {
    static constexpr WCHAR kMm[] = u"(%1s x %2s mm)";
    static constexpr WCHAR kIn[] = u"(%1s x %2s in)";
    // Both fallback formats have the same length, so one size serves for either.
    std::memcpy(format, inch ? kIn : kMm, sizeof(kMm));
  }
  WCHAR w[16] = {}, l[16] = {};
  if (inch) {
    bool oneDigit = unitFlags[1] != 0;
    WORD wi = 0, wf = 0, li = 0, lf = 0;
    sys_SplitHundredths(oneDigit, static_cast<WORD>(sys_TenthMmToHundredthInch(paper->width)), &wi, &wf);
    sys_SplitHundredths(oneDigit, static_cast<WORD>(sys_TenthMmToHundredthInch(paper->length)), &li, &lf);
    // The third insert stands before the second: whole part 8 with fraction 5 gives "8.05", and
    // with fraction 50 the third insert is empty, giving "8.50".
    LPCWSTR f = oneDigit ? u"%1d.%2d" : u"%1d.%3s%2d";
    if (oneDigit) {
      fmt_FormatMessage(w, 16, f, wi, wf);
      fmt_FormatMessage(l, 16, f, li, lf);
    } else {
      // Two fraction digits: a leading zero below ten.
      fmt_FormatMessage(w, 16, f, wi, wf, wf < 10 ? u"0" : u"");
      fmt_FormatMessage(l, 16, f, li, lf, lf < 10 ? u"0" : u"");
    }
  } else {
    // Whole millimetres, with the remainder dropped: 2100 gives "210" and 2159 gives "215".
    fmt_FormatMessage(w, 16, u"%1d", paper->width / 10);
    fmt_FormatMessage(l, 16, u"%1d", paper->length / 10);
  }
  WCHAR size[160] = {};
  fmt_FormatMessage(size, 160, format, static_cast<LPCWSTR>(w), static_cast<LPCWSTR>(l));
  INT nameLen = sys_WideLengthBounded(paper->name, 64);
  INT sizeLen = sys_WideLengthBounded(size, 160);
  auto* text = static_cast<LPWSTR>(GlobalAlloc(GPTR, static_cast<SIZE_T>(nameLen + 1 + sizeLen + 1) * 2));
  if (!text) return nullptr;
  if (nameLen) std::memcpy(text, paper->name, static_cast<size_t>(nameLen) * 2);
  text[nameLen] = u' ';
  std::memcpy(text + nameLen + 1, size, static_cast<size_t>(sizeLen) * 2);
  return text;
}

// An index of -1 derives the swatch from value, 1 to 7, so value 3 gives entry 2, 0x00CCFF. Any
// other index is used directly and value is ignored. On failure *colour is left as it was.
INT opt_GetColorSwatch(DWORD value, DWORD* colour, INT index) {
  static constexpr DWORD kSwatches[7] = {0x0033FF, 0x3399FF, 0x00CCFF, 0x658963, 0xCC6633, 0x93518D, 0};
  if (!colour) return 0;
  if (index == -1) {
    if (value < 1 || value > 7) return 0;
    index = static_cast<INT>(value) - 1;
  }
  if (index < 0 || index > 6) return 0;
  *colour = kSwatches[index];
  return 1;
}

INT opt_GetDeviceColorType(DddDatabase* db) {
  if (!db) return -1;
  WORD t = ddd_GetColorType(db);
  // 0xFFFF has to be mapped explicitly: widened from WORD to INT it would become 65535, not -1.
  return t == 0xFFFF ? -1 : t;
}
