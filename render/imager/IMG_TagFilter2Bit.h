// The page's tag filter: brackets the primitives of one drawing operation as
// one display-list object (BeginObject/EndObject of the page-manager
// interface) with the 2-bit tag of its object class.
#pragma once

#include <cstdint>

struct IMG_Context;
struct IMG_GraphicsContext;
struct IMG_PageManagerInterface;
struct IMG_TagFilter2Bit;

// Built on the caller's stack; unused words 0/null.
struct IMG_ObjectDescriptor {
    int32_t objectClass;        // 1 graphics, 2 text, 3 image, 8 rectangle set
    int32_t drawKind;           // 0 fill, 1 stroke
    IMG_GraphicsContext* gc;    // or null
    void* smallObjectTest;      // or null
};

struct IMG_TagFilter2Bit {
    IMG_Context* context;
    IMG_PageManagerInterface* pmif;
    int32_t (*destroy)(IMG_TagFilter2Bit* filter);  // frees the filter; 0
    int32_t (*classify)(IMG_TagFilter2Bit* filter, const IMG_ObjectDescriptor* descriptor,
                        int32_t* outClass);
    uint32_t fixedTag;     // 0 at start
    uint8_t brushTag;      // brush kind, 1 at start
    uint8_t disabled;      // 0 at start
    uint32_t beginCount;
    uint32_t endCount;
};

// Null (after "Cannot allocate object ...") on failure.
IMG_TagFilter2Bit* IMG_TagFilter2Bit_Create(IMG_Context* context, IMG_PageManagerInterface* pmif);
void IMG_TagFilter_Reset(IMG_TagFilter2Bit* filter);    // enabled, counts 0
void IMG_TagFilter_Disable(IMG_TagFilter2Bit* filter);  // disabled, counts 0
void IMG_TagFilter_SetBrushTag(IMG_TagFilter2Bit* filter, uint8_t value);
void IMG_TagFilter_SetFixedTag(IMG_TagFilter2Bit* filter, uint32_t value);
void IMG_TagFilter_ClearFixedTag(IMG_TagFilter2Bit* filter);
int32_t IMG_TagFilter_Begin(IMG_TagFilter2Bit* filter, IMG_PageManagerInterface* pmif,
                            const IMG_ObjectDescriptor* descriptor);
int32_t IMG_TagFilter_End(IMG_TagFilter2Bit* filter, IMG_PageManagerInterface* pmif);
