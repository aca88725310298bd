// Chain helpers shared by every command filter.
#include "render/imager/IMG_CommandFilter.h"

#include <cstring>

int32_t IMG_CommandFilter_Init(IMG_CommandFilter* filter, IMG_Context* context, int32_t pageCount,
                               IMG_CommandFilter* next) {
    std::memset(filter, 0, sizeof *filter);
    filter->context = context;
    filter->next = next;
    filter->pageNumber = pageCount + 1;
    return 0;
}

int32_t IMG_CommandFilter_DestroyNext(IMG_CommandFilter* filter) {
    if (filter->next != nullptr) filter->next->destroy(filter->next);
    return 0;
}

int32_t IMG_CommandFilter_FlushAll(IMG_CommandFilter* filter) {
    // Later stages first, so whatever an earlier one releases lands on a flushed chain.
    if (filter->next != nullptr && IMG_CommandFilter_FlushAll(filter->next) != 0) return -1;
    return filter->flush(filter) != 0 ? -1 : 0;
}
