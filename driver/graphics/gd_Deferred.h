// Pages whose colour is decided by what is drawn on them: each side is
// recorded until its first colour object (or, where the device counts the
// colours of a page, until its end) and then played as a colour or a black
// and white page.
#pragma once

#include "driver/graphics/gd_Types.h"

// The stored-page begin of a side in automatic colour; 0 when the layout
// does not defer (or another variant stores the side).
INT store_BeginDeferredPage(DrvPDEV* pdev);
// Before every drawing operation of an open page: a recorded page whose
// colour is now decided is played at once and drawing goes on directly.
INT store_CheckDeferred(DrvPDEV* pdev);
// The single stored page of the batch closed, played with its colour, and
// the batch ended.
INT store_ReplayDeferred(DrvPDEV* pdev);
// At the side's end: a page still recorded is played with the colour it
// was given (black and white when nothing coloured was drawn).
INT store_FlushDeferred(DrvPDEV* pdev);
