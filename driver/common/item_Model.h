// The settings model's item table: every DDMID the model knows as an item,
// grouped as the field table is, with the built-in descriptors that override
// the device-description database (default, validity, option list) for the
// identity fields, computed DEVMODE fields, user-defined paper slots, fonts
// and the stamp list. Also the small typed-value functions every settings
// function uses, the names of user-defined papers, the public-field mask and
// the derivation of device finishing positions.
//
// Value convention: a value pointer addresses the value in its type's width
// (or an 8-byte DmValueSlot holding it in its low bytes); for texts (6) and
// fonts (9) it addresses the pointer to the text or LOGFONTW.
//
// Everything here is stateless and thread-safe, except what goes through the
// database (one thread per database) and the resource module.
#pragma once

#include "driver/common/ddd_Access.h"
#include "driver/common/drv_Devmode.h"
#include "platform/wintypes.h"
#include "settings/access/dma_FieldTable.h"

// ---- Descriptors --------------------------------------------------------------

// Handler modes (also bits of ItemDescriptor::modeMask).
enum : WORD {
  ITEM_MODE_DEFAULT = 1,     // produce the default
  ITEM_MODE_VALIDATE = 2,    // validate the current value
  ITEM_MODE_LIST_HEAD = 4,   // kind and entry count of the option list
  ITEM_MODE_LIST_ENTRY = 8,  // option entry n
  ITEM_MODE_MERGE = 16,      // validate a value being merged from an application
  ITEM_MODE_ALL = 0xFFFF,
};

// Option-list kinds.
enum : WORD {
  OPT_KIND_NONE = 0,
  OPT_KIND_TWO_STATE = 1,
  OPT_KIND_LIST = 2,
  OPT_KIND_SINGLE = 3,
  OPT_KIND_RANGE = 4,
  OPT_KIND_TEXT = 6,  // range given by three values; text edit in the UI
};

// Static default flags.
enum : WORD { ITEM_STATIC_IS_DEFAULT = 1, ITEM_STATIC_HAS_OPTIONS = 4 };

struct ItemStaticDefault {
  WORD flags;         // ITEM_STATIC_*
  WORD type;          // DmValueType
  INT size;           // -1: from the type
  DmValueSlot value;  // the value; texts: address of a wide text
};

struct OptionList;
struct OptionListContext;

// Arguments of a handler call; which members a mode reads or writes is
// given per member.
struct ItemHandlerArgs {
  WORD type;                       // mode 1 out: value type
  INT size;                        // mode 1 out: bytes (texts with terminator)
  DmValueSlot value;               // mode 1 out; modes 2, 16 in; mode 8 out (entry value)
  LPCWSTR printerName;             // mode 1: name for dmDeviceName (may be null)
  const DEVMODEW* devmode;         // modes 2, 16: the record being checked (may be null)
  OptionList* list;                // modes 4 (kind, count) and 8 (text)
  INT index;                       // mode 8: entry 0..count-1
  const OptionListContext* ctx;    // modes 4, 8: caller's list context (may be null)
};

// 1 on success (mode 2/16: valid); 0 otherwise. A text or font produced in
// mode 1 is a new GlobalAlloc block the caller frees (item_FreeDefault).
using ItemHandlerFn = INT (*)(DddDatabase* db, WORD mode, DDMID id, ItemHandlerArgs* args);

struct ItemDescriptor {
  const ItemStaticDefault* staticDefault;  // or null
  ItemHandlerFn handler;                   // or null
  WORD modeMask;                           // modes answered; 0xFFFF all
};

struct ItemEntry {
  DDMID id;
  const ItemDescriptor* descriptor;  // null: the database supplies everything
};

// ---- Item table ------------------------------------------------------------------

#define ITEM_GROUP_COUNT 12
#define ITEM_COUNT 652

// Row order of the group table (rows 0-11) by group id: 5, 6, 7, 8, 9, 10,
// 11, 0, 1, 2, 3, 4. TRUE when groupId is one of 0-11.
BOOL item_GetGroup(INT groupId, const ItemEntry** items, WORD* count, WORD* storageKind);
// Row of the group table (0-11) holding groupId; -1 when none.
INT item_GroupRow(INT groupId);
// The item's entry, or null when the identifier is no item.
const ItemEntry* item_FindDescriptor(DDMID id);
// Storage kind of field-table row 0-11 (0 DEVMODE, 1 extension, 2
// printer data); FALSE above row 11 or for a null out.
BOOL item_GetGroupStorageKind(INT row, WORD* kind);
// DDMID of the k-th field of field-table row `row`; 0 after the last entry
// or for a row above 11.
DDMID item_GetGroupItemId(INT row, INT k);
// TRUE when the descriptor answers `mode` (mode 16 goes to any handler).
BOOL item_DescriptorAnswers(const ItemDescriptor* d, WORD mode);

// ---- Value functions ---------------------------------------------------------------

// 4 for 1, 4, 5, 10; 2 for 2, 3; 1 for 8; 92 for 9; for 6 `size`, or when it
// is -1 the text's 2 * characters + 2 (0 for a null value or text); 0 for
// other types.
INT dm_ValueSize(const void* value, WORD type, INT size);
// Decimal text ("%d" for 1, 2, 3, 8, 10, "%ld" for 4, 5) or the text itself
// (6) into buffer (capacity characters, terminated, cut to fit). buffer, or
// null for other types, a null value or no room.
LPWSTR dm_FormatValue(WORD type, const void* value, LPWSTR buffer, INT capacity);
// 16- and 32-bit views: 2 sign-extended, 3 and 8 zero-extended, 1, 4, 5, 10
// as stored; 0 for other types or a null value.
SHORT dm_ValueToShort(WORD type, const void* value);
INT dm_ValueToInt(WORD type, const void* value);
DWORD dm_ValueToDword(WORD type, const void* value);
// Clears the slot and stores value in the type's width (2, 3: 16 bits; 8:
// byte; 1, 4, 5, 10: 32 bits; 6: the text address, value being the
// address). FALSE for other types or a null slot.
BOOL dm_PutValue(WORD type, DmValueSlot* slot, DmValueSlot value);
// 0 equal, 1 when b < a, -1 when b > a; 2 for a null value, a null text or
// another type. Texts compare character by character (unsigned 16-bit).
SHORT dm_CompareValues(WORD type, const void* a, const void* b);
// Same, reading texts at most maxChars characters (fixed-capacity fields
// that may lack a terminator).
SHORT dm_CompareValuesBounded(WORD type, const void* a, const void* b, INT maxChars);

// ---- User-defined papers -------------------------------------------------------------

#define ITEM_CUSTOM_PAPER_SLOTS 20
#define ITEM_CUSTOM_NAME_CHARS 40  // buffer of item_GetCustomPaperName
// Resource string 16 cut to 32 characters, trailing digits removed, then
// slot + 1 ("%s%d"); the built-in Japanese name when the resource is
// missing. FALSE for a null buffer or slot above 19.
BOOL item_GetCustomPaperName(WORD slot, LPWSTR buffer);
// The same from a given base text (at most 32 characters used).
BOOL item_FormatCustomPaperName(LPCWSTR base, WORD slot, LPWSTR buffer);
// The slot whose paper code equals *code (read in type `codeType`): its
// width, length and name items (5889/5909/5929 + slot) and, when
// defaultName is given (40 characters), its default name. 1 when found, 0
// otherwise.
INT item_FindCustomPaperSlot(const void* code, WORD codeType, DDMID* widthId, DDMID* lengthId, DDMID* nameId,
                             LPWSTR defaultName);
// Width and length (*size: low WORD width, high WORD length, 0.1 mm) and the
// name (nameBuffer of 33 characters, may be null) of the user paper that
// `code` selects. 1 or 0.
INT item_GetCustomPaper(DrvDevmode* dm, DrvPrinterData* pd, const void* code, WORD codeType, DWORD* size,
                        LPWSTR nameBuffer);

// ---- Public-field mask -----------------------------------------------------------------

// The DM_ bits whose platform mask has bit `mode` (1 defaults, 2 merge);
// rows whose mask has bit 4 also need a known colour type and a platform
// newer than Windows 95 / NT 4. FALSE when the platform code is unknown.
BOOL item_GetPublicFieldMask(DddDatabase* db, WORD mode, DWORD* mask);

// ---- Finishing positions -----------------------------------------------------------------

struct FinCase {
  WORD orientation;  // 1 portrait, 2 landscape; 99 ends the table
  WORD edgeClass;    // 1 or 2; 0 any
  WORD result;
};

// Input of the derivations: item 7, item 295 and the user's choice (325,
// 326 or 344).
struct FinInput {
  WORD orientation;
  WORD edge;
  WORD choice;
};

// 1 for edge codes 1, 4, 16; 2 for 2, 8, 32; 0 otherwise.
WORD fin_EdgeClass(WORD edge);
// First row of `cases` with the orientation and a matching edge class: its
// result. 0 found, -1 none.
INT fin_SelectPosition(INT mode, const FinCase* cases, const FinInput* in, WORD* result);
// Item 267 from item 325. 0 on success, -1 failure.
INT fin_DerivePosition(const FinInput* in, WORD* position);
// Item 320 from 326, or 341 from 344 (id selects). 0 on success, -1 failure.
INT fin_DeriveStaplePunchPosition(DDMID id, const FinInput* in, WORD* position);

// ---- Check list of the default check ------------------------------------------------------

#define ITEM_CHECK_LIST_ENTRIES 100
struct ItemCheckEntry {
  WORD id;        // DDMID, 0 = free
  WORD reserved;  // zero
  DWORD flag;     // non-zero: changed by the engine this round
};
static_assert(sizeof(ItemCheckEntry) * ITEM_CHECK_LIST_ENTRIES == 800);
// New zeroed 800-byte list of 100 entries (GlobalFree), or null.
ItemCheckEntry* item_AllocCheckList();
