// Replay of stored pages: a page of the journal played into the rendering
// library under a placement, and the sheet manager's replay loops.
#pragma once

#include "driver/graphics/gd_Types.h"

// Replay flags: which structural records act.
enum : INT { RPL_START = 0x1, RPL_SHOW = 0x2, RPL_END = 0x4, RPL_AXIS = 0x8 };
// A page number with bit 15 set names no page.
#define RPL_NO_PAGE 0x8000u

// placement: six floats (m11, m12, m21, m22, dx, dy), or null for none.
// trayOverride -1 keeps the record's tray.
INT jnl_ReplayStoredPage(DrvPDEV* pdev, WORD page, INT flags, const FLOAT* placement, WORD partner, INT colourMode,
                         SHORT trayOverride);
INT jnl_ReplayPage(DrvPDEV* pdev, WORD page, INT flags, BYTE colourClass, const FLOAT* placement,
                   SHORT trayOverride);
INT store_ReplayClass(DrvPDEV* pdev, BYTE* classOut, WORD page, WORD partner, INT colourMode);
// S followed by P.
void rpl_Combine(const FLOAT s[6], const FLOAT p[6], FLOAT out[6]);

// The stored-page begin of a side for the per-copy batch (copies by the
// driver, reverse order, manual duplex); 0 when nothing is stored.
INT store_BeginCopyPage(DrvPDEV* pdev);
// A poster page is stored whole with its page start and axis as records,
// then played as posterColumns x posterColumns tiles.
INT store_BeginPosterPage(DrvPDEV* pdev);
INT poster_ReplayPage(DrvPDEV* pdev, WORD page);
INT poster_PageEnd(DrvPDEV* pdev);
// Booklet pages are stored with every structural record and played two to
// a side under their half-sheet placements.
INT store_BeginBookletPage(DrvPDEV* pdev);
INT booklet_ReplaySheets(DrvPDEV* pdev, WORD first, WORD last);
INT booklet_ReplaySubsets(DrvPDEV* pdev);
INT booklet_Replay(DrvPDEV* pdev);
INT booklet_PageEnd(DrvPDEV* pdev);

INT job_ReplayCopies(DrvPDEV* pdev);
INT job_ReplayInOrder(DrvPDEV* pdev);
INT job_ReplayManualDuplex(WORD first, WORD last, DrvPDEV* pdev, INT flags);
INT job_CountFirstPass(DrvPDEV* pdev);
