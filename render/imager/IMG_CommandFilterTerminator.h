// The last stage of the command-filter chain: turns every filter operation
// into an operation of the page (drawing operations build a shape first).
#pragma once

#include <cstdint>

#include "render/imager/IMG_CommandFilter.h"

struct IMG_Page;

struct IMG_CommandFilterTerminator {
    IMG_CommandFilter front;  // operations, context, next (always null), pageNumber
    IMG_Page* page;           // the page driven; not owned
};

// From the imager heap; null (after "Cannot allocate object ...") on failure.
IMG_CommandFilter* IMG_CommandFilterTerminator_Create(IMG_Context* context, IMG_Page* page,
                                                      int32_t pageCount);
