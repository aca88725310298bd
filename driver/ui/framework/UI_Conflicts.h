// One proposed option change, as a control or a secondary dialog proposes
// it: the value is checked against the constraint engine, the right message
// shown (conflict, range, stamp limit, poster confirmation), the accepted
// resolution applied and the options that changed handed back. The engine
// and its message texts are the core's (cfl_Engine.h, cfl_Messages.h).
//
// Outcomes are the engine's: 1 error, 3 nothing changed or refused, 4
// applied with its consequences, 9 go on, 10 cancelled, 11 a message was
// needed and not shown.
#pragma once

#include "driver/common/cfl_Messages.h"

// One row of the check-code table: the code for a proposal is a when no
// value is proposed or b has bit 1, else b; an option not in the table: 4.
struct UI_CheckerCode {
  WORD option;
  WORD a;
  WORD b;
};
// The check code of a proposal (value null: none proposed).
WORD UI_GetCheckCode(WORD option, const void* value);

// Check-code flags that steer the notice.
#define UI_CHECK_RANGE_DATA 0x08   // fill the range data from the dialog's edit field
#define UI_CHECK_STAMP_CLEAR 0x20  // propose clearing the stamps before the message
#define UI_CHECK_FINISHING 0x80    // re-derive the finishing positions after a change

// The proposal (value null: the current value is tested) for option of
// valueType. Required: window, db, dm, pd, result and changedIds. A value
// equal to the current one gives 3 at once (not for 263 and 266). On 4
// *changedIds is a new 0-terminated list (GlobalFree) of what changed, the
// option first; otherwise null.
WORD UI_ConflictNotice(HWND window, HANDLE printer, BOOL bindingSearch, DddDatabase* db, DrvDevmode* dm,
                       DrvPrinterData* pd, WORD option, WORD valueType, const void* value, WORD** changedIds,
                       cfl_Result* result);
// The message of a kind (1 conflict, 2 range, 3 stamp limit, 4 conflict
// then poster confirmation): 9 go on, 3 refused, 10 cancelled, 1 error.
WORD UI_ShowConflictByKind(HWND window, HANDLE printer, const cfl_Context* ctx, const cfl_ItemValue* proposal,
                           const cfl_Result* result, INT kind, const CflLimitData* range, const CflProposal* stampClear);
// Fraction digits and format flags of the edit field (kind 4) of the
// session's current dialog bound to option (any binding with
// bindingSearch, else its current one): flags 2 measurement, +1 scaled;
// 4 when there is no such field. 1, or 0 for null outputs.
BOOL UI_GetOptionEditFormat(HWND window, BOOL bindingSearch, WORD option, INT* fractionDigits, DWORD* formatFlags);
// Writes the proposal (its id added: 4), then, unless the result's kind is
// 0, the result's type-7 and type-8 rules and the given values. 4 changed,
// 3 nothing, 1 error. *ids / *count: a list of CFL_CHANGED_INLINE inline ids.
WORD UI_ApplyResolution(const cfl_Context* ctx, const cfl_ItemValue* proposal, WORD valueCount,
                        const cfl_ItemValue* values, WORD** ids, WORD* count, const cfl_Result* result);
// For a proposal of 7 or 295: 267, 320 and 341 derived again with the
// proposed value and written. 0 done, 1 error (or another option).
WORD UI_DeriveFinishingPositions(const cfl_Context* ctx, const cfl_ItemValue* proposal);
