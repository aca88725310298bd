// Constraint messages: the interactive checks of the user interface
// (numeric limits, stamp and poster limits), the proposals that resolve a
// conflict, applying them, and the message boxes that tell the user, with
// texts assembled from resource strings and the names and values of the
// options involved. Only the user-interface library uses this unit.
//
// Statuses are those of cfl_Engine.h. Every text and proposal handed out
// is a new buffer (GlobalFree / cfl_FreeProposal). A missing resource
// string, session state or unit flags means no box: the operation fails,
// and a question counts as cancelled.
#pragma once

#include "driver/common/ModuleHelpers.h"
#include "driver/common/cfl_Engine.h"

// Message strings (resource ids).
enum : UINT {
  CFL_MSG_RANGE = 700,
  CFL_MSG_CONFLICT_WARN = 701,
  CFL_MSG_PAPER_MM = 703,
  CFL_MSG_SIZE_RANGE = 704,
  CFL_MSG_CONFLICT_ASK = 705,
  CFL_MSG_LINE = 706,
  CFL_MSG_CURRENT = 707,
  CFL_MSG_PAIR_A = 708,
  CFL_MSG_RULE_ASK = 709,
  CFL_MSG_RULE_WARN = 710,
  CFL_MSG_AUTO = 711,
  CFL_MSG_CONFIRM = 712,
  CFL_MSG_POSTER3 = 713,
  CFL_MSG_POSTER2 = 714,
  CFL_MSG_POSTER_SMALL = 715,
  CFL_MSG_POSTER_LARGE = 716,
  CFL_MSG_CONFLICT_WARN_NV = 724,
  CFL_MSG_CONFLICT_ASK_NV = 725,
  CFL_MSG_PAIR_B = 4733,
  CFL_MSG_PAPER_IN = 9247,
  CFL_STR_CAPTION = 265,
  CFL_STR_LIMIT_300 = 300,
  CFL_STR_LIMIT_301 = 301,
  CFL_STR_STAMP_LABEL = 302,
  CFL_STR_NO_VALUE = 305,
  CFL_STR_EMPTY_5129 = 306,
  CFL_STR_STAMP_CLEARED = 426,
  CFL_STR_LANGUAGE = 5146,
};

// Limit message data, filled by the numeric check.
struct CflLimitData {
  WCHAR text[128];  // limit text
  LONG minimum, maximum;
  WORD valueType;
  BOOL integer;     // show without decimals
  LONG divisor;     // display divisor (1, 10, 100 ...)
};

// A proposal: values to write (with their own copies) and up to two extra lines.
struct CflProposal {
  WORD count;
  cfl_ItemValue values[2];
  const WCHAR* texts[2];  // value storage of the type-6 values (empty texts)
  LPWSTR extra[2];        // GlobalAlloc'd lines or null
};
void cfl_FreeProposal(CflProposal* proposal);

// Message kinds handed to the user interface by the checks.
enum : INT { CFL_MSGKIND_NONE = 0, CFL_MSGKIND_CONFIRM = 1, CFL_MSGKIND_RANGE = 2, CFL_MSGKIND_STAMPS = 3, CFL_MSGKIND_OTHER = 4 };

// TRUE when resource string 5146 is "1037" or "1025" (any case).
BOOL sys_IsRtlLanguage();
// Loads string `id` (module null: the resource file) and formats it with
// the arguments into a new buffer of at most capacity characters (0: 1024).
// FALSE, and no buffer, when the string is missing or the text does not fit.
BOOL res_FormatString(HMODULE module, LPWSTR* text, INT capacity, UINT id, const FmtArg* args, INT argCount);

WORD cfl_CheckOptionLimits(HANDLE printer, const cfl_Context* ctx, const cfl_ItemValue* change, cfl_Result* result,
                           INT checkCode, INT* messageKind, CflLimitData* limit);
WORD cfl_CheckNumericRange(const cfl_Context* ctx, const cfl_ItemValue* change, cfl_Result* result,
                           INT* messageKind, CflLimitData* limit, WORD limitFlags);
WORD cfl_CheckStampLimit(HANDLE printer, const cfl_Context* ctx, const cfl_ItemValue* change, cfl_Result* result,
                         INT* messageKind);
WORD cfl_CheckStampClear(HANDLE printer, const cfl_Context* ctx, const cfl_ItemValue* change, CflProposal* proposal);
// 0 no problem, 13 the scaled page does not fit, 14 at least a whole sheet
// stays empty; 0xFFFF on error.
WORD cfl_CheckPosterScale(const cfl_Context* ctx, const cfl_ItemValue* change);
WORD cfl_ConfirmPosterScale(HWND window, const cfl_Context* ctx, const cfl_ItemValue* change);
WORD cfl_ShowConflictMessage(HWND window, const cfl_Context* ctx, const cfl_ItemValue* change, LPCWSTR extra1,
                             LPCWSTR extra2, const cfl_Result* result);
WORD cfl_ShowAutoChanged(HWND window, const cfl_Context* ctx, const cfl_Result* result);
WORD cfl_ConfirmChangedItems(HWND window, DddDatabase* db, DrvDevmode* dm, DrvPrinterData* pd, const WORD* ids,
                             WORD count);
// ruleType7 non-zero: type-7 rules, else type-8; ids are record ids.
// All or nothing across the rules.
WORD cfl_ApplyRuleRecords(INT ruleType7, const cfl_Context* ctx, WORD** changed, WORD* count, WORD n,
                          const WORD* rules);
// All or nothing: on a failed write the settings are put back.
WORD cfl_ApplyValueList(const cfl_Context* ctx, WORD** changed, WORD* count, WORD n, const cfl_ItemValue* values);
WORD cfl_ShowRangeMessage(HWND window, const cfl_Context* ctx, DDMID option, const CflLimitData* limit);

// Texts (capacity in characters, always terminated).
// A typed value shown with divisor d; FALSE for types without a text.
BOOL cfl_FormatFixed(WORD type, const void* value, LONG divisor, BOOL integer, LPWSTR out, INT capacity);
// Name (value null) or value text of the option, cut at its first CR or LF.
// units: the two unit flags (UI_GetUnitFlags), null for millimetres.
BOOL cfl_FormatItemValue(const cfl_Context* ctx, DDMID option, WORD type, const void* value, const INT* units,
                         LPWSTR out, INT capacity);
// Message 706 of the option's name and value text; empty for a "!" name.
// A paper line (paperLine non-zero) of a tray option also gives the tray's
// range of user-defined sizes.
LPWSTR cfl_FormatItemLine(const cfl_Context* ctx, DDMID option, WORD type, const void* value, const INT* units,
                          BOOL paperLine = FALSE);
// Size of the user-defined paper `code` (tenths of a millimetre): message
// 703 with one decimal; with units[0] in hundredths of an inch, message 9247
// with two decimals, or one with units[1]. FALSE for a code that is not a
// user-defined paper, an unreadable size or a missing string.
BOOL cfl_FormatPaperSize(const cfl_Context* ctx, WORD code, const INT* units, LPWSTR out, INT capacity);
// Message 704 (millimetres, one decimal) of the range of user-defined sizes
// that tray `tray` (record type 5, or 6 for the output trays) takes. FALSE
// when the tray takes none or cannot be read.
BOOL cfl_FormatSizeRange(const cfl_Context* ctx, WORD recordType, WORD tray, LPWSTR out, INT capacity);
// Message 707 of the option's name and current value text into a new
// buffer (*text, GlobalFree). FALSE, *text null, on failure.
BOOL cfl_FormatCurrentValueMessage(LPWSTR* text, const cfl_Context* ctx, DDMID option, const INT* units);
// The option lines of the first `count` ids (a 0 ends the list sooner),
// each option once and 346, 348, 8205, 443 never, put into message
// `messageId`, or alone for -3. New buffer in *text; FALSE, *text null,
// when a line or the string cannot be built.
BOOL cfl_FormatItemListMessage(LPWSTR* text, const cfl_Context* ctx, WORD count, const WORD* ids, INT messageId,
                               const INT* units);
// The poster message of `kind`: 3 gives 713 and 2 gives 714 of the option
// lines; 13 gives 716 and 14 gives 715 of the changed option's name, its
// proposed value and the option lines. FALSE for another kind.
BOOL cfl_FormatPosterScaleMessage(LPWSTR* text, WORD kind, const cfl_Context* ctx, const cfl_ItemValue* change,
                                  const WORD* ids, const INT* units);
