// Checks of the raster-operation reducer: each watches the commands recorded
// into one step and tells, command by command, whether the step still fits
// its table row (black or black-and-white drawings, no clip, the same shape
// or content as an earlier step). Counted references, shared between
// candidates; a shared check is evaluated once per recorded command.
// Operations return 0 or -1; a failed test is no failure (ok 0, a message).
#pragma once

#include <cstdint>

#include "render/imager/IMG_CommandEvaluator.h"

struct IMG_CommandCheckResult {
    uint8_t ok;
    IMG_Command* command;  // what the verdict is about
    const char* message;   // null when ok
};

enum IMG_CommandCheckKind : int32_t {
    IMG_CHECK_GRAPHICS_COLOR = 1,
    IMG_CHECK_IMAGE_COLOR = 2,
    IMG_CHECK_GRAPHICS_SHAPE = 3,
    IMG_CHECK_IMAGE_SHAPE = 4,
    IMG_CHECK_EQUALITY = 5,
    IMG_CHECK_CLIP_USAGE = 6,
};

struct IMG_CommandCheck {
    int32_t (*compare)(IMG_CommandCheck* check, IMG_CommandCheck* other, uint8_t* equal);
    int32_t (*destroy)(IMG_CommandCheck* check);
    int32_t (*testCommand)(IMG_CommandCheck* check, IMG_Command* command, IMG_CommandCheckResult* result);
    IMG_Context* context;
    IMG_CommandEvaluator evaluator;   // over the check's own step
    IMG_CommandCheckResult cached;
    int32_t kind;
    int32_t references;
    int32_t (*checkDrawing)(IMG_CommandCheck* check, IMG_Command* c1, IMG_Command* c2, IMG_CommandCheckResult* result);
    // Two-step checks.
    int32_t (*counterpart)(IMG_CommandCheck* check, IMG_Command* command, IMG_Command** out);
    IMG_CommandEvaluator earlier;     // over the earlier step
    const uint32_t* maskPair;         // image shape equality
    int32_t mode;                     // graphics colour: 0 solid black, 1 black-and-white pattern
    uint8_t twoStep;
};

IMG_CommandCheck* IMG_CommandCheck_GraphicsColor_Create(IMG_Context* context, IMG_CommandSequence* step, int32_t mode);
IMG_CommandCheck* IMG_CommandCheck_ImageColor_Create(IMG_Context* context, IMG_CommandSequence* step, int32_t mode);
IMG_CommandCheck* IMG_CommandCheck_GraphicsShapeEquality_Create(IMG_Context* context, IMG_CommandSequence* step,
                                                               IMG_CommandSequence* earlier);
IMG_CommandCheck* IMG_CommandCheck_ImageShapeEquality_Create(IMG_Context* context, IMG_CommandSequence* step,
                                                            IMG_CommandSequence* earlier, const uint32_t* maskPair);
IMG_CommandCheck* IMG_CommandCheck_Equality_Create(IMG_Context* context, IMG_CommandSequence* step,
                                                   IMG_CommandSequence* earlier);
IMG_CommandCheck* IMG_CommandCheck_ClipUsage_Create(IMG_Context* context, IMG_CommandSequence* step);

// Tests the step's newest command.
int32_t IMG_CommandCheck_Evaluate(IMG_CommandCheck* check, IMG_CommandCheckResult* result);
int32_t IMG_CommandCheck_Release(IMG_CommandCheck* check);
// Makes *holder refer to check (the old one released, the new one counted).
int32_t IMG_CommandCheck_Share(IMG_CommandCheck** holder, IMG_CommandCheck* check);
