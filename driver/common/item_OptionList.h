// Option lists: what the user interface fills a setting's control from.
// Built from the item's descriptor when it answers the list modes (4 head,
// 8 entries), else from the database's item and option records; the paper
// items get the texts of user-defined papers and of the custom size
// refreshed with their current sizes.
//
// A list owns everything it points to, text values of entries included
// (whatever its kind); optlist_Destroy frees it. Every
// accessor takes a null list and an out-of-range index (null, 0 or -1).
#pragma once

#include "driver/common/item_Model.h"
#include "platform/wingdi.h"

struct OptionEntry {
  DmValueSlot value;  // the entry's value (first 32 bits); type 6: owned wide text
  LPWSTR text;        // owned display text (may hold a CR before a note)
  HANDLE icon;        // option icon (HICON) or null; destroyed with the list
  void* extra;        // palette of a 256-colour icon (HPALETTE) or null
};

struct OptionList {
  DDMID id;
  LPWSTR name;           // owned item name
  WORD kind;             // OPT_KIND_*
  WORD valueType;        // DmValueType of the entries' values
  INT count;             // entries; -1 = not built
  OptionEntry* entries;  // owned array of count entries (null before filling)
};

// What the caller of a list gives besides the settings.
struct OptionListContext {
  HANDLE printer;          // the printer (stamp names of 298); may be null
  HMODULE resources;       // resource module for texts; null: res_GetModule()
  const WORD* unitFlags;   // [2]: [0] non-zero inch units, [1] non-zero one decimal; null metric
  const LPCWSTR* fonts;    // face names offered for 305 and 358
  INT fontCount;
  // Stamp names for 298 (the caller reads them from the stamps store);
  // when null the list of 298 cannot be built. Returns the count and sets *names to an array of
  // `count` texts owned by the callee, freed with freeNames.
  INT (*readStampNames)(HANDLE printer, LPWSTR** names);
  void (*freeNames)(LPWSTR* names, INT count);
};

// List head of the item: kind, count (entries not yet built) and name.
// Null when the item has no list or on allocation failure.
OptionList* item_CreateOptionList(const OptionListContext* ctx, DddDatabase* db, DDMID id, DrvDevmode* dm,
                                  DrvPrinterData* pd);
// Fills kind and count of a list (called by item_CreateOptionList).
BOOL optlist_Fill(const OptionListContext* ctx, DddDatabase* db, OptionList* list, DrvDevmode* dm,
                  DrvPrinterData* pd);
// Fills entries 0..count-1; for the paper items 8, 262, 1824 and 6145-6154
// refreshes the texts of the user-defined paper entries and the custom size.
BOOL optlist_FillEntries(const OptionListContext* ctx, DddDatabase* db, OptionList* list, DrvDevmode* dm,
                         DrvPrinterData* pd);
// item_CreateOptionList + optlist_FillEntries; null when either fails.
OptionList* item_BuildOptionList(const OptionListContext* ctx, DddDatabase* db, DDMID id, DrvDevmode* dm,
                                 DrvPrinterData* pd);
// The list of the setting for the current settings: item_BuildOptionList
// with the unit flags ([0] inch texts, [1] one decimal; null metric),
// without the choices the constraint engine hides for these settings
// (extra: fonts and stamp names, or null). Null when the setting has no
// list or no choice remains. The flags word is reserved (0).
OptionList* item_BuildFilteredOptionList(HANDLE printer, DddDatabase* db, DDMID id, HMODULE resources, DWORD flags,
                                         const OptionListContext* extra, DrvDevmode* dm, DrvPrinterData* pd,
                                         const INT unitFlags[2]);
void optlist_Destroy(OptionList* list);

// 0 without a list.
WORD optlist_GetKind(const OptionList* list);
void optlist_SetKind(OptionList* list, WORD kind);
// -1 for no list or a list not built.
INT optlist_GetCount(const OptionList* list);
OptionEntry* optlist_GetEntry(OptionList* list, INT n);
OptionEntry* optlist_EntryAt(OptionList* list, INT n);
LPCWSTR optlist_GetEntryText(const OptionList* list, INT n);
HANDLE optlist_GetEntryIcon(const OptionList* list, INT n);
void* optlist_GetEntryExtra(const OptionList* list, INT n);
// First entry whose display text begins with text; null when none.
OptionEntry* optlist_FindByText(OptionList* list, LPCWSTR text);

// A paper for opt_FormatPaperSizeText.
struct OptPaper {
  WORD code;
  WORD width;     // 0.1 mm
  WORD length;    // 0.1 mm
  LPCWSTR name;
};
// New text "<name> <size>" (GlobalFree): millimetres into resource format
// 703, inches (unitFlags[0]) into 9247 with one (unitFlags[1]) or two
// decimals. Null on failure.
LPWSTR opt_FormatPaperSizeText(HMODULE resources, const OptPaper* paper, const WORD* unitFlags);
// An option icon from a packed DIB of `size` bytes whose stated height
// holds the colour image (1, 4, 8, 24 or 32 bpp, BI_RGB) followed by its
// one-bit AND mask: an icon of half that height, made on a "DISPLAY"
// context. A 256-colour image also gets its colour table as a palette,
// realised on that context and handed out in *palette (null otherwise; the
// caller deletes it, palette may be null to drop it). The caller destroys
// the icon. FALSE, with nothing made, for a DIB that is short or whose
// header lies. The resource module is reserved.
BOOL opt_CreateIconFromDib(HMODULE resources, const BYTE* dib, DWORD size, HICON* icon, HPALETTE* palette);
// COLORREF of a colour choice: index -1 looks value up among 1-7; else
// index 0-6 selects. 1 on success, 0 for value 8 and other indexes.
INT opt_GetColorSwatch(DWORD value, DWORD* colour, INT index);
// The database's colour type (ddd_GetColorType); -1 without database.
INT opt_GetDeviceColorType(DddDatabase* db);
