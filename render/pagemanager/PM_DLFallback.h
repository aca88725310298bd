// The fallback to a raster background (see PM_DLFallback.cpp).
#pragma once

#include <cstdint>

struct PM_DLGeneratorState;

// Renders the display list so far (over the current background) into two new
// "tmpzb_" files through the background edge sink, makes them the page's
// background, resets the list and keeps the current object's image or
// pattern as new records. 0, or 1 on a hard error (the page cannot go on).
int32_t PM_DLFallback_Run(PM_DLGeneratorState* state);
