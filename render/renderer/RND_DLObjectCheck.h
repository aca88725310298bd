// Extents of display-list objects and per-tag bounding boxes of a page. The
// renderer calls it at each page start in its no-extents mode only. Reads
// the list without changing it. Results: 0, or 1 after "ERR:%s,%d\n".
// Not thread-safe.
#pragma once

#include <cstdint>

struct IMG_MemoryContext;
struct PM_DLPage;
struct PM_DLObject;

struct RND_DLObjectCheck {
    IMG_MemoryContext* memory;
    int32_t width;   // page of the last check
    int32_t height;
};

RND_DLObjectCheck* RND_DLObjectCheck_Create(IMG_MemoryContext* memory);
int32_t RND_DLObjectCheck_Destroy(RND_DLObjectCheck* checker);  // 1 for null
// Fills the 16 entries of the four arrays (-1 where nothing is known). mode
// 2 or 4; compute 0 only clears the arrays.
int32_t RND_DLObjectCheck_PageExtents(RND_DLObjectCheck* checker, const PM_DLPage* page, int32_t mode,
                                      int32_t compute, int32_t x0[16], int32_t y0[16], int32_t x1[16],
                                      int32_t y1[16]);
// Columns left..right and number of rows an object covers on the page.
int32_t RND_DLObjectCheck_ObjectExtent(RND_DLObjectCheck* checker, const PM_DLObject* object, int32_t* left,
                                       int32_t* right, int32_t* rows);
