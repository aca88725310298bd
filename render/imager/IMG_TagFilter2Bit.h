// Tag filters: bracket the page-manager primitives of every drawing operation
// with one display-list object of the operation's class (1 graphics, 2 text,
// 3 image, 8 rectangle set), so that the renderer can carry a 2-bit object
// tag per pixel. Nested brackets (a shape painted through a temporary path, a
// rectangle set painted as rectangles) open the object at the outermost Begin
// and close it at the matching End. Results 0 or -1. Not thread-safe.
#pragma once

#include <cstdint>

struct IMG_Context;
struct IMG_GraphicsContext;
struct IMG_PageManagerInterface;
struct IMG_TagFilter2Bit;

// Object classes of a descriptor.
constexpr int32_t IMG_OBJECT_GRAPHICS = 1;
constexpr int32_t IMG_OBJECT_TEXT = 2;
constexpr int32_t IMG_OBJECT_IMAGE = 3;
constexpr int32_t IMG_OBJECT_RECTANGLE_SET = 8;

// Draw kinds of a descriptor.
constexpr int32_t IMG_DESCRIPTOR_FILL = 0;
constexpr int32_t IMG_DESCRIPTOR_STROKE = 1;

// Carried for filter kinds that tag small objects differently; the 2-bit
// filter never calls it. The operation sets *outSmall to 1 for a small object.
struct IMG_SmallObjectTest {
    IMG_Context* context;
    int32_t (*test)(IMG_SmallObjectTest* test, int32_t drawKind, IMG_GraphicsContext* gc, uint8_t* outSmall);
    void* shape;
};

// Built on the caller's stack; unused trailing fields 0 / null.
struct IMG_ObjectDescriptor {
    int32_t objectClass;             // IMG_OBJECT_*
    int32_t drawKind;                // IMG_DESCRIPTOR_*
    IMG_GraphicsContext* gc;         // or null
    IMG_SmallObjectTest* smallObjectTest;  // or null
};

// The general head of a tag filter; the 2-bit filter is the one kind.
struct IMG_TagFilter2Bit {
    IMG_Context* context;            // allocation and messages
    IMG_PageManagerInterface* pmif;  // the interface given at creation
    int32_t (*destroy)(IMG_TagFilter2Bit* filter);
    // Class of the object the descriptor describes; 0 or -1.
    int32_t (*classify)(IMG_TagFilter2Bit* filter, const IMG_ObjectDescriptor* descriptor, int32_t* outClass);
    uint32_t fixedTag;    // set by the page's fixed-tag calls; not consulted by this kind
    uint8_t brushTag;     // kind of the selected brush (1 solid .. 4 raster pattern); not consulted
    uint8_t disabled;     // 1 while clips are drawn: no objects
    uint32_t beginCount;  // Begin calls since the last reset
    uint32_t endCount;    // End calls since the last reset
};
using IMG_TagFilter = IMG_TagFilter2Bit;

// New filter (fixed tag 0, brush tag 1, enabled, counts 0) or null after
// "Cannot allocate object %s file = %s line = %d\n" in the imager log.
IMG_TagFilter2Bit* IMG_TagFilter2Bit_Create(IMG_Context* context, IMG_PageManagerInterface* pmif);

// Enables the filter and sets both counts to 0 (at every attribute selection).
void IMG_TagFilter_Reset(IMG_TagFilter* filter);
// Disables the filter and sets both counts to 0 (before a clip is drawn).
void IMG_TagFilter_Disable(IMG_TagFilter* filter);
void IMG_TagFilter_SetBrushTag(IMG_TagFilter* filter, uint8_t value);
void IMG_TagFilter_SetFixedTag(IMG_TagFilter* filter, uint32_t value);
void IMG_TagFilter_ClearFixedTag(IMG_TagFilter* filter);
// Opens the object at the outermost bracket (BeginObject with the class);
// -1 when classification or BeginObject fails (the count is not raised).
int32_t IMG_TagFilter_Begin(IMG_TagFilter* filter, IMG_PageManagerInterface* pmif,
                            const IMG_ObjectDescriptor* descriptor);
// Closes the object when the brackets balance; -1 when EndObject fails.
int32_t IMG_TagFilter_End(IMG_TagFilter* filter, IMG_PageManagerInterface* pmif);
