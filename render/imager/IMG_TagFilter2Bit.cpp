/*
 * Keeps page-manager objects balanced by counting Begin and End calls. Begin classifies the
 * descriptor and opens an object only while beginCount is 0, and End closes it when both counts
 * meet. The counts do not return to 0 by themselves, so IMG_TagFilter_Reset must run before
 * another object can open. After IMG_TagFilter_Disable both calls succeed without doing anything
 * until that reset.
 */
#include "render/imager/IMG_TagFilter2Bit.h"

#include "render/imager/IMG_Job.h"
#include "render/imager/IMG_MemoryContext.h"
#include "render/imager/IMG_PageManagerInterface.h"

namespace {

int32_t Destroy2Bit(IMG_TagFilter2Bit* filter) {
    if (filter != nullptr) IMG_Memory_Free(filter->context->memory, filter);
    return 0;
}

int32_t Classify2Bit(IMG_TagFilter2Bit* filter, const IMG_ObjectDescriptor* descriptor, int32_t* outClass) {
    if (descriptor == nullptr || outClass == nullptr) return -1;
    *outClass = descriptor->objectClass;
    return 0;
}

}  // namespace

IMG_TagFilter2Bit* IMG_TagFilter2Bit_Create(IMG_Context* context, IMG_PageManagerInterface* pmif) {
    if (context == nullptr || context->memory == nullptr) return nullptr;
    auto* filter = static_cast<IMG_TagFilter2Bit*>(IMG_Memory_Alloc(context->memory, sizeof(IMG_TagFilter2Bit)));
    if (filter == nullptr) {
        IMG_Log(context, "Cannot allocate object %s file = %s line = %d\n", "IMG_TagFilter2Bit", __FILE__, __LINE__);
        return nullptr;
    }
    // The allocation is not cleared here, so every field needs its own assignment, including one
    // added later.
    filter->context = context;
    filter->pmif = pmif;
    filter->destroy = Destroy2Bit;
    filter->classify = Classify2Bit;
    filter->fixedTag = 0;
    filter->brushTag = 1;
    filter->disabled = 0;
    filter->beginCount = 0;
    filter->endCount = 0;
    return filter;
}

void IMG_TagFilter_Reset(IMG_TagFilter* filter) {
    filter->disabled = 0;
    filter->beginCount = 0;
    filter->endCount = 0;
}

void IMG_TagFilter_Disable(IMG_TagFilter* filter) {
    filter->disabled = 1;
    filter->beginCount = 0;
    filter->endCount = 0;
}

void IMG_TagFilter_SetBrushTag(IMG_TagFilter* filter, uint8_t value) { filter->brushTag = value; }

void IMG_TagFilter_SetFixedTag(IMG_TagFilter* filter, uint32_t value) { filter->fixedTag = value; }

void IMG_TagFilter_ClearFixedTag(IMG_TagFilter* filter) { filter->fixedTag = 0; }

int32_t IMG_TagFilter_Begin(IMG_TagFilter* filter, IMG_PageManagerInterface* pmif,
                            const IMG_ObjectDescriptor* descriptor) {
    if (filter == nullptr || pmif == nullptr) return -1;
    if (filter->disabled) return 0;  // clip drawing makes no objects of its own
    // Nested calls skip classification, so their descriptor is not looked at, not even for null.
    if (filter->beginCount == 0) {
        int32_t objectClass = 0;
        if (filter->classify(filter, descriptor, &objectClass) != 0) return -1;
        if (pmif->beginObject(pmif, objectClass) != 0) return -1;
    }
    filter->beginCount += 1;
    return 0;
}

int32_t IMG_TagFilter_End(IMG_TagFilter* filter, IMG_PageManagerInterface* pmif) {
    if (filter == nullptr || pmif == nullptr) return -1;
    if (filter->disabled) return 0;
    filter->endCount += 1;
    // For Begin, Begin, End, End the counts stand at 2 and 1 after the first End, and the object
    // closes at 2 and 2.
    if (filter->endCount == filter->beginCount && pmif->endObject(pmif) != 0) return -1;
    return 0;
}
