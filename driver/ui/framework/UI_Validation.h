// Validation of a whole settings set, as a sheet opens and as pages accept
// settings: a constraint pass that repairs the settings and lists what it
// changed, a check of the user-defined papers' margins (repaired to the
// defaults), a poster-scale check, each with a message for the user; and
// the margin checks the margin dialogs share.
//
// Settings are read and written through the constraint context
// {database, DEVMODE, device settings}. Messages are new texts
// (GlobalAlloc) built from resource strings; a missing string fails them.
#pragma once

#include "driver/common/UI_SheetState.h"
#include "driver/common/cfl_Engine.h"

#define UI_VALIDATE_CONSTRAINTS 1  // flags of UI_ValidateSettings
#define UI_VALIDATE_POSTER 2
#define UI_MSG_OPEN_VALIDATION 711  // message id at sheet opening
#define UI_BAD_PAPERS 20            // slots of a bad-paper list (0 = empty)

// Runs the checks the flags ask for on dm/pd (repairing them) and hands
// out their messages in *messages ([0] constraint or margin message, [1]
// poster message; a poster message alone is [0]), or null when there is
// nothing to say. Margins are checked when marginCheck is set and, without
// a window, only when they are kept per user (option 463). 1 done, 0 error
// (*messages null).
BOOL UI_ValidateSettings(HMODULE resources, HANDLE printer, DddDatabase* db, DrvDevmode* dm, DrvPrinterData* pd,
                         BOOL paperForms, DWORD flags, BOOL marginCheck, INT messageId, const INT units[2],
                         HWND window, UI_ValidationMsgs** messages);
// Message 0 or 1 (may be null) with *status 0; another index: null, status
// 1; a null pair: null, status 0.
LPCWSTR UI_ValidationMsgGet(const UI_ValidationMsgs* messages, INT index, INT* status);
// Frees both texts and the pair, nulls *messages; 0 for a null pointer.
BOOL UI_ValidationMsgFree(UI_ValidationMsgs** messages);

// Paper, reconciliation and the stamp job type; 4 with *text listing the
// options changed (message messageId, or the lines alone for -3), 3 nothing
// to report, 1 error.
WORD UI_ApplyConstraintPass(BOOL paperForms, HMODULE resources, HANDLE printer, DddDatabase* db, DrvDevmode* dm,
                            DrvPrinterData* pd, INT messageId, const INT units[2], LPWSTR* text);
// Every option of the reconciliation ranges through its rules in the apply
// form, then the finishing positions 267, 320, 341 derived again. Changed
// options are added to *ids / *count (CFL_CHANGED_INLINE inline ids). 0, 1 error.
WORD UI_ReconcileSettings(HANDLE printer, const cfl_Context* ctx, WORD** ids, WORD* count);
// Option 8 back to its default when the database does not know it (or,
// with paperForms, when the forms do not match it). 0, 1 error.
WORD UI_CheckPaperOption(BOOL paperForms, HANDLE printer, const cfl_Context* ctx, WORD** ids, WORD* count);
// 0 the paper agrees with a built-in form or was matched to a form of the
// same name; 1 option 8 unreadable; 2 no such form; other: no match.
WORD UI_SyncPaperWithForms(HANDLE printer, const cfl_Context* ctx);
// 12 the poster fits, 11 it does not (*text: the message, 1024 characters), 1 error.
WORD UI_CheckPosterAtApply(HMODULE resources, HANDLE printer, DddDatabase* db, DrvDevmode* dm, DrvPrinterData* pd,
                           const INT units[2], LPWSTR* text);
// The user-defined papers whose margins do not leave room: 1 all fit, -1
// some do not (their codes in bad, at their positions), 0 error.
INT UI_CheckCustomPaperMargins(HANDLE printer, DrvDevmode* dm, DrvPrinterData* pd, DddDatabase* db, BOOL perUser,
                               WORD bad[UI_BAD_PAPERS]);
// Whether the margins of one dimension (0 width, 1 length) leave room on
// the paper: mode 1 the paper's stored margins against size, mode 0 the
// given margins (four values, 0.1 mm) against the paper's size from the
// settings. 1 fits, -1 does not (a sum equal to the dimension does not fit), 0 error.
INT UI_CheckMarginFit(HANDLE printer, const cfl_Context* ctx, WORD paperCode, INT dimension, const INT* margins,
                      const DddDimPair* size, const void* table, BOOL perUser, INT mode);
// A proposed margin (mode 0: side s of margins replaced) or paper dimension
// (mode 1: width for s 0, length for s 1) checked as UI_CheckMarginFit does.
INT UI_CheckGeometryValue(HANDLE printer, const cfl_Context* ctx, const INT* margins, WORD paperCode, INT side,
                          INT value, INT mode);
// The listed papers' margins back to the defaults (per user or in the
// printer's table); option 463 := perUser. 1, 0 on failure.
BOOL UI_ResetPaperMargins(HANDLE printer, const cfl_Context* ctx, BOOL perUser, const WORD bad[UI_BAD_PAPERS]);
// One line per listed paper (its name and size, the default margin); into
// message messageId, alone for -3, or appended to *text. 1 (also with no
// paper listed: *text unchanged), 0 error.
BOOL UI_FormatMarginMessage(HMODULE resources, const cfl_Context* ctx, INT messageId, const WORD bad[UI_BAD_PAPERS],
                            LPWSTR* text, BOOL append);
