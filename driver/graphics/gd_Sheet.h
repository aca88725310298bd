// Side-start decisions of the sheet manager.
#pragma once

#include "driver/graphics/gd_Types.h"

// Blank sheets from the insert tray before the sheet about to start, for
// each slot naming it; a slot fires once.
INT sheet_InsertSheets(DrvPDEV* pdev);
// The tray chosen again and, with custom paper, the logical page's paper
// against the device paper; a change ends the half-filled sheet. A paper
// change gives up manual duplex for the rest of the job. Fails when a cell
// of the side is already placed.
INT sheet_CheckPaperChange(DrvPDEV* pdev, BOOL* changedOut);
// A blank back for a cover sheet on devices before stream version 1.9.3.
INT sheet_CoverBack(DrvPDEV* pdev);
// A blank cover sheet from the cover tray, with its back when one is due.
INT sheet_CoverSheet(DrvPDEV* pdev);
// After a reset between pages: the logical page's paper and, for a
// user-defined paper, the device paper.
void page_ReadPaperAgain(DrvPDEV* pdev);
BOOL sheet_ManualDuplexGivenUp(const DrvPDEV* pdev);
// The user interface's job headers go with the job into the PDEV of a
// reset DC.
void job_MoveJobHeaders(DrvPDEV* from, DrvPDEV* to);
