// The scaling percentage shown to the user, the fit-to-paper percentage it
// comes from, the printable size of a paper, the one-line paper summary of
// the summary static, and the two small state questions the dialogs ask.
// Sizes are in the database's units (0.1 mm). Every call answers 0 for a
// missing argument or a read that fails and leaves its outputs alone then.
#pragma once

#include "driver/common/UI_SheetState.h"
#include "driver/common/ddd_Access.h"
#include "driver/ui/framework/UI_MsgContext.h"

#define UI_IDS_SUMMARY_OUTPUT 9242   // before the output paper
#define UI_IDS_SUMMARY_SCALED 9243   // format of the scaling percentage
#define UI_IDS_SUMMARY_PLAIN 9244    // when no percentage is shown

// Width and length of the user-defined paper slot that holds code; 1 when
// both were read. hint is reserved.
BOOL UI_GetCustomPaperSize(DrvDevmode* dm, DrvPrinterData* pd, WORD code, WORD* width, WORD* length, INT hint);
// The paper's printable size: a user-defined paper's size less the
// record's two margin blocks, kept between the record's minimum (pair 5)
// and maximum (pair 6); any other paper's pair 5.
BOOL UI_GetPrintableSize(DrvDevmode* dm, DrvPrinterData* pd, const DddRecord* paper, WORD code, INT hint,
                         WORD* width, WORD* length);
// The percentage that fits paper source onto paper target: printable sizes
// (the papers' own with 383 = 1), the target shortened on the binding side
// when the binding margin (1283, 268) is wider than the paper's, times the
// poster grid for layout 1; the smaller of the two rounded ratios.
BOOL UI_ComputeFitScale(DddDatabase* db, DrvDevmode* dm, DrvPrinterData* pd, WORD source, WORD target, INT hint,
                        INT* percent);
// 263 with 1281 set; else 100 without an output paper (262 = 267), else
// the fit of paper 8 onto paper 262.
BOOL UI_GetScalePercent(const UI_MsgContext* context, INT* percent);
// Appends to out (capacity characters) the current paper's name, the
// output paper's (with 9242) and the percentage (9243) or 9244.
BOOL UI_FormatPaperSummary(const UI_MsgContext* context, LPWSTR out, INT capacity);
// *mode := 0 without capability 0x8000000, else 1, or 2 with capability
// bit 38 too. 1, or 0 for null arguments.
BOOL UI_GetCapabilityMode(const UI_SheetState* state, INT* mode);
// On PSN_SETACTIVE (nmhdr) or 2524: the icon the callback names for the
// entry's current option, from the resource module, set on the control
// (STM_SETICON). The callback answers 0 with an icon id; anything else
// ends the call. Null in every case.
using UI_IconCallback = INT (*)(const UI_MsgContext* context, WORD option, INT controlId, INT* iconId);
void* UI_SetIconForControl(const UI_MsgContext* context, UINT message, WPARAM wParam, const NMHDR* nmhdr,
                           const UI_ControlEntry* entry, UI_IconCallback callback);
