// Constraint engine: for one option and a proposed value (or its current
// value) tells whether the value is free, dimmed, hidden or in conflict,
// which rules of the device-description database (constraint records of
// types 7 and 8) and which built-in rules caused that, which options the
// answer depends on and which settings the rules would change. It shows
// nothing; it writes settings only in the apply operations.
//
// Statuses (WORD): CFL_OK 0, CFL_ERROR 1, CFL_NO_MEMORY 2 (also a failed
// rule test), CFL_REFUSED 3, CFL_CHANGED 4, CFL_NO_RULE 6, CFL_GO_ON 9,
// CFL_CANCEL 10, CFL_NEED_MESSAGE 11. Comparisons: CFL_TRUE 9, CFL_FALSE 10,
// CFL_NOT_APPLICABLE 11, 6 a missing operand, 7 types differ, 8 a type that
// cannot be compared.
//
// No state between calls; results and changed-id arrays belong to the
// caller (cfl_FreeResult, GlobalFree). Checks in several threads need
// results and contexts of their own.
#pragma once

#include "driver/common/ddd_Access.h"
#include "driver/common/drv_Devmode.h"
#include "settings/access/dma_FieldTable.h"

enum : WORD {
  CFL_OK = 0,
  CFL_ERROR = 1,
  CFL_NO_MEMORY = 2,
  CFL_REFUSED = 3,
  CFL_CHANGED = 4,
  CFL_NO_RULE = 6,
  CFL_GO_ON = 9,
  CFL_CANCEL = 10,
  CFL_NEED_MESSAGE = 11,
};
enum : WORD {
  CFL_MISSING_OPERAND = 6,
  CFL_TYPES_DIFFER = 7,
  CFL_NOT_COMPARABLE = 8,
  CFL_TRUE = 9,
  CFL_FALSE = 10,
  CFL_NOT_APPLICABLE = 11,
};

// Conflict kinds (the user interface's meaning in the comments).
enum : WORD {
  CFL_KIND_FREE = 0,
  CFL_KIND_DIMMED = 1,        // cannot be chosen
  CFL_KIND_WARN_REFUSE = 2,
  CFL_KIND_QUESTION = 3,
  CFL_KIND_SILENT = 4,
  CFL_KIND_RULE_QUESTION = 5,
  CFL_KIND_HIDDEN = 6,
  CFL_KIND_WARN_CANCEL = 7,
  CFL_KIND_QUESTION_CANCEL = 8,
  CFL_KIND_AUTO = 9,
};

// Internal ids of the user interface with built-in rules.
#define CFL_ID_STAMP_LIST 0x9001
#define CFL_ID_STAMP_EDIT 0x9002
#define CFL_ID_STAMP_DELETE 0x9003

#define CFL_RULE_INLINE 8
#define CFL_DEP_INLINE 20
#define CFL_CHANGED_INLINE 5

// Paper-mask bits, in the order the messages list their options.
inline constexpr DDMID kCflPaperMaskIds[12] = {8, 262, 13, 265, 389, 266, 410, 411, 407, 408, 409, 333};

struct cfl_Context {
  DddDatabase* db;
  DrvDevmode* dm;
  DrvPrinterData* pd;
};

struct cfl_ItemValue {
  WORD option;        // DDMID
  WORD type;          // DmValueType
  const void* value;  // the value in its type's width; type 6: address of the text pointer
};

struct cfl_Result {
  DWORD uiWord;       // the user interface's; the engine only clears it
  WORD kind;          // conflict kind
  WORD paperMask;     // paper options in the conflict (bits of kCflPaperMaskIds)
  WORD rules1Count;   // applying type-7 rules (1-based index positions)
  WORD rules1Inline[CFL_RULE_INLINE];
  WORD* rules1;       // rules1Inline while they fit, else an owned array
  WORD rules2Count;   // applying type-8 rules
  WORD rules2Inline[CFL_RULE_INLINE];
  WORD* rules2;
  WORD depCount;      // options the answer depends on
  WORD depInline[CFL_DEP_INLINE];
  WORD* deps;
};

cfl_Result* cfl_CreateResult();
void cfl_FreeResult(cfl_Result* result);
WORD cfl_ClearResult(cfl_Result* result);
// destination gets lists of its own; 2 when an array cannot be allocated.
WORD cfl_CopyResult(cfl_Result* destination, const cfl_Result* source);

// Capacity of a list of `count` ids with `inlineCapacity` inline entries:
// the inline space, then steps of 5.
WORD cfl_ListCapacity(WORD inlineCapacity, WORD count);
// Adds id unless present. *ids points at the inline array while the ids
// fit; the grown array is a GlobalAlloc block owned by the list.
WORD cfl_AddIdToList(WORD id, WORD inlineCapacity, WORD** ids, WORD* count);
WORD cfl_AddIdsToList(WORD inlineCapacity, WORD** ids, WORD* count, const WORD* add, WORD n);
WORD cfl_AddConflictId(INT listSelector, cfl_Result* result, WORD id);
// Frees a grown list (count above the inline space) and empties it.
void cfl_FreeList(WORD inlineCapacity, WORD** ids, WORD* count, WORD* inlineArray);

void cfl_MergeKind(WORD* kind, WORD newKind);
WORD cfl_CompareValues(BYTE op, WORD operandType, const void* operand, WORD valueType, const void* value);

// mode 0 checks with every rule; 1, 2, 3 filter rules by their flags. value
// null: the option's current value. restrict: zero-terminated ids or null.
// *changed (when asked for) gets a new zero-terminated array (GlobalFree) of
// the options the rules would change, then the option, or null.
WORD cfl_CheckItemValue(WORD mode, HANDLE printer, DddDatabase* db, DrvDevmode* dm, DrvPrinterData* pd,
                        const WORD* restrict, DDMID option, WORD valueType, const void* value, cfl_Result* result,
                        WORD** changed, INT itemFlag);
// 1 when the current value of one of the options has kind 1, 0 when none
// has, 2 on error.
WORD cfl_AnyHardConflict(HANDLE printer, const cfl_Context* ctx, const WORD* ids, WORD n);
// Writes the record's value list: 4 written, 3 no values, 1 error. All or
// nothing: on a failure the settings are put back as they were. changed
// (with its count) may be null; it is a list with CFL_CHANGED_INLINE inline
// entries starting at *changed.
WORD cfl_ApplyRecordValues(const cfl_Context* ctx, const DddRecord* record, WORD** changed, WORD* count);
WORD cfl_SetItemValue(const cfl_Context* ctx, const cfl_ItemValue* value);
// 0x8000 / 0x8001 in a 16-bit value become the default of the item / of
// the paper item; *value must be writable (the caller's copy).
WORD cfl_ResolveSpecialValue(const cfl_Context* ctx, cfl_ItemValue* value, WORD* storage);
WORD cfl_TestItemValue(const cfl_Context* ctx, const cfl_ItemValue* value);
// Runs the type-7 (pass 0) or type-8 (pass 1) rules that `record` lists
// (an item record, types 3 and 4, or an option record, 13 and 14) for
// the proposal's option and value (value null: the current one). Mode 2 is
// the apply form: every rule that applies has its values written
// (cfl_ApplyRecordValues) and their options added to *changed (a list of
// CFL_CHANGED_INLINE inline entries; changed may be null), result may be
// null. Other modes are the check form: the rules that apply go into
// result's rule lists with their kind merged. CFL_OK; CFL_ERROR for bad
// arguments or a rule that cannot be read or written (values written by
// an earlier rule stay); CFL_NO_MEMORY.
WORD cfl_EvaluateOptionRules(WORD mode, INT pass, HANDLE printer, const cfl_Context* ctx, const cfl_ItemValue* proposal,
                             const DddRecord* record, cfl_Result* result, WORD** changed, WORD* count);
// Width and length (tenths of a millimetre) of paper `code`: a user-defined
// paper's from its slot's size settings, any other from its paper record
// in the database. FALSE when they cannot be read.
BOOL cfl_GetPaperSize(const cfl_Context* ctx, DWORD code, DddDimPair* size);
