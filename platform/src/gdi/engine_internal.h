// What the engine's units share inside the platform.
#pragma once

#include "platform/winddi.h"

namespace tavo::engine {

// One more call of the blt fallbacks (tavo_sim_EngFallbackCalls).
void CountFallback();
// The pattern bitmap and its translation that GDI keeps for a brush
// (tavo_sim_EngBrushSource); false when it has none.
bool BrushPattern(const BRUSHOBJ* brush, SURFOBJ** pattern, XLATEOBJ** xlate);

}  // namespace tavo::engine
