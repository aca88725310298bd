// The lifecycle exports of the rendering library, and their function types
// for hosts that load the library by name and resolve them with
// GetProcAddress. One handle is driven by one thread at a time; distinct
// handles share nothing.
#pragma once

#include <cstdint>

#include "platform/wintypes.h"
#include "render/imager/ZB_Records.h"

// Builds a handle from copies of the records (the fifth argument is reserved
// and not read; none of the others may be null). The handle, or null on any
// failure with everything released: no area, loaded library or file remains.
TAVO_EXPORT ZB_Handle* ZB_Initialize(const ZB_InitBlock* initBlock, const ZB_OutputDescriptor* output,
                                     const ZB_SinkSpecBlock* sinkSpec, const ZB_ColorBlock* colour,
                                     const void* reserved, const ZB_ResourceLibrary* resource);
// Tears the handle down: imager job, controller (output, libraries, files),
// areas, handle. An open job or page is abandoned unwritten. 0; -1 for null.
TAVO_EXPORT int32_t ZB_Finalize(ZB_Handle* handle);
// Identical to ZB_Finalize.
TAVO_EXPORT int32_t ZB_ErrorFinalize(ZB_Handle* handle);
// 0 with *displayList = 0xFF0000 and *page = 0x500000 for any page size; -1
// when an out pointer is null.
TAVO_EXPORT int32_t ZB_GetMemSize(uint16_t width, uint16_t height, int32_t* displayList, int32_t* page);

using ZB_InitializeFunc = ZB_Handle* (*)(const ZB_InitBlock*, const ZB_OutputDescriptor*, const ZB_SinkSpecBlock*,
                                         const ZB_ColorBlock*, const void*, const ZB_ResourceLibrary*);
using ZB_FinalizeFunc = int32_t (*)(ZB_Handle*);
using ZB_GetMemSizeFunc = int32_t (*)(uint16_t, uint16_t, int32_t*, int32_t*);
