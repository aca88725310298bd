// The six check kinds over one or two recorded steps.
#include "render/imager/IMG_CommandCheck.h"

#include <cstring>

#include "render/imager/IMG_MemoryContext.h"
#include "render/imager/IMG_RopDataConversionLib.h"

namespace {

// Judges the newest command of a recorded step by one of six rules. Evaluate moves the check's own
// evaluator on and hands the command to testCommand, which lets commands that don't paint pass and
// sends painting ones to the checkDrawing function given to Make. Two-step checks hold a second
// evaluator on the earlier step and pair painting commands in order. The last verdict is cached
// under its command, so holders sharing a check can ask again without moving either evaluator.
constexpr const char* kUnit = "..\\..\\..\\..\\Library\\Decomposer\\Imager\\RopReduction\\src\\IMG_CommandCheck";

constexpr uint32_t kPaints = IMG_CLASS_DRAWING | IMG_CLASS_IMAGE;

bool Paints(const IMG_Command* c) { return c != nullptr && (c->commandClass & kPaints) != 0; }

IMG_CommandCheckResult Ok(IMG_Command* c) { return IMG_CommandCheckResult{1, c, nullptr}; }
IMG_CommandCheckResult Fail(IMG_Command* c, const char* message) { return IMG_CommandCheckResult{0, c, message}; }

// The pixels of an image command as a map; false for other commands.
bool MapOf(IMG_Context* context, IMG_Command* c, IMG_RopPixelMap* map) {
    const uint8_t *palette = nullptr, *pixels = nullptr;
    const IMG_ImageRecord* r = c != nullptr ? IMG_Command_Image(c, &palette, &pixels) : nullptr;
    if (r == nullptr) return false;
    // Only colour spaces 2 and 3 hand their palette to the map; for others the palette pointer is
    // null and its sizes zero. The map keeps the pointers it got from IMG_Command_Image, not
    // copies of the pixels.
    const bool indexed = r->colorSpace == 2 || r->colorSpace == 3;
    *map = IMG_RopPixelMap{context,
                           static_cast<uint32_t>(r->colorSpace),
                           static_cast<uint32_t>(r->order),
                           r->depth,
                           r->width,
                           r->height,
                           pixels,
                           static_cast<uint8_t>(indexed ? 8 : 0),
                           static_cast<uint16_t>(indexed ? r->paletteEntries : 0),
                           static_cast<int16_t>(indexed ? r->paletteByteSize : 0),
                           indexed ? palette : nullptr};
    return true;
}

int32_t Destroy(IMG_CommandCheck* check) {
    IMG_CommandEvaluator_Term(&check->evaluator);
    // Make sets twoStep before it initialises earlier, so an evaluator whose Init failed is
    // terminated here too.
    if (check->twoStep != 0) IMG_CommandEvaluator_Term(&check->earlier);
    IMG_Memory_Free(check->context->memory, check);
    return 0;
}

int32_t CompareChecks(IMG_CommandCheck* a, IMG_CommandCheck* b, uint8_t* equal) {
    *equal = 0;
    if (a->kind != b->kind) return 0;
    // Only GraphicsColor reads mode, so for other kinds a difference in it doesn't make checks
    // unequal.
    if (a->kind == IMG_CHECK_GRAPHICS_COLOR && a->mode != b->mode) return 0;
    uint8_t same = 0;
    if (IMG_CommandEvaluator_SameState(&a->evaluator, &b->evaluator, &same) != 0) return -1;
    if (same != 0 && a->twoStep != 0 && IMG_CommandEvaluator_SameState(&a->earlier, &b->earlier, &same) != 0)
        return -1;
    *equal = same;
    return 0;
}

int32_t TestOneStep(IMG_CommandCheck* check, IMG_Command* c, IMG_CommandCheckResult* result) {
    if (!Paints(c)) {
        *result = Ok(c);
        return 0;
    }
    return check->checkDrawing(check, c, nullptr, result);
}

int32_t TestTwoStep(IMG_CommandCheck* check, IMG_Command* c, IMG_CommandCheckResult* result) {
    IMG_Command* c1 = nullptr;
    // The hook runs before earlier moves on, so EqualCounterpart sees that evaluator where the
    // last pairing left it. It may swap c for c1, and from here on only c1 is judged.
    if (check->counterpart(check, c, &c1) != 0) return -1;
    if (!Paints(c1)) {
        *result = Ok(c1);
        return 0;
    }
    // earlier advances only when this step paints, so commands that don't paint may differ in
    // number between the steps. With a colour, a path and an image here against a path and an
    // image there, the colour passes without moving earlier, then path meets path and image meets
    // image. c2 can be null when the earlier step has run out.
    if (IMG_CommandEvaluator_NextOfClass(&check->earlier, kPaints) != 0) return -1;
    IMG_Command* c2 = nullptr;
    IMG_CommandEvaluator_Current(&check->earlier, &c2);
    return check->checkDrawing(check, c1, c2, result);
}

int32_t Identity(IMG_CommandCheck*, IMG_Command* c, IMG_Command** out) {
    *out = c;
    return 0;
}

// An equal command of the earlier step replaces this one, so both steps share it.
int32_t EqualCounterpart(IMG_CommandCheck* check, IMG_Command* c, IMG_Command** out) {
    *out = c;
    IMG_Command* found = nullptr;
    if (IMG_CommandEvaluator_FindEqual(&check->earlier, c, kPaints, &found) != 0) return -1;
    if (found == nullptr) return 0;
    // found goes into the step before it is reported, so the verdict names the command the step
    // now holds, which Evaluate's cache test relies on.
    if (IMG_CommandEvaluator_Replace(&check->evaluator, found) != 0) return -1;
    *out = found;
    return 0;
}

int32_t GraphicsColor(IMG_CommandCheck* check, IMG_Command* c1, IMG_Command*, IMG_CommandCheckResult* result) {
    uint8_t yes = 0;
    // The evaluator is asked, not c1, which only labels the verdict. Mode 0 asks for black; any
    // other value asks for a black-and-white pattern.
    if (check->mode == 0) {
        if (IMG_CommandEvaluator_IsBlackColor(&check->evaluator, &yes) != 0) return -1;
        *result = yes != 0 ? Ok(c1) : Fail(c1, "Graphics Color Not Black");
    } else {
        if (IMG_CommandEvaluator_IsBlackWhitePattern(&check->evaluator, &yes) != 0) return -1;
        *result = yes != 0 ? Ok(c1) : Fail(c1, "Graphics Color Not BW Pattern");
    }
    return 0;
}

int32_t ImageColor(IMG_CommandCheck* check, IMG_Command* c1, IMG_Command*, IMG_CommandCheckResult* result) {
    IMG_RopPixelMap map;
    uint8_t yes = 0;
    // yes stays 0 when c1 is no image, so such a command fails with the same message as a coloured
    // image.
    if (MapOf(check->context, c1, &map) && IMG_RopData_IsBlackWhite(&map, &yes) != 0) return -1;
    *result = yes != 0 ? Ok(c1) : Fail(c1, "Image Color Not BW");
    return 0;
}

int32_t GraphicsShape(IMG_CommandCheck*, IMG_Command* c1, IMG_Command* c2, IMG_CommandCheckResult* result) {
    uint8_t equal = 0;
    // Without a partner in the earlier step equal stays 0, so the test fails and compare is not
    // called.
    if (c2 != nullptr && c1->compare(c1, c2, &equal) != 0) return -1;
    *result = equal != 0 ? Ok(c1) : Fail(c1, "Grapchis Shape Not Equal");
    return 0;
}

int32_t ImageShape(IMG_CommandCheck* check, IMG_Command* c1, IMG_Command* c2, IMG_CommandCheckResult* result) {
    if (c2 == nullptr) {
        *result = Fail(c1, "Image Shape Command Size Not Equal");
        return 0;
    }
    IMG_RopPixelMap a, b;
    // The order of the terms matters: sizes are read only once both maps are filled. A command
    // that is no image, on either side, ends with the size message.
    if (!MapOf(check->context, c2, &a) || !MapOf(check->context, c1, &b) ||
        static_cast<uint16_t>(a.width) != static_cast<uint16_t>(b.width) ||
        static_cast<uint16_t>(a.height) != static_cast<uint16_t>(b.height)) {
        *result = Fail(c1, "Image Shape Size Not Equal");
        return 0;
    }
    uint8_t flag = 0;
    uint32_t sets[2] = {0, 0};
    if (IMG_RopData_Compare(&a, &b, &flag, sets) != 0) return -1;
    // A set flag is not enough: no bit of sets may fall under its mask. With maskPair {1, 0}, sets
    // {2, 5} pass, as 2 & 1 and 5 & 0 are both 0, while sets {3, 5} fail because 3 & 1 is 1.
    const bool pass = flag != 0 && (sets[0] & check->maskPair[0]) == 0 && (sets[1] & check->maskPair[1]) == 0;
    *result = pass ? Ok(c1) : Fail(c1, "Image Shape Pixel Map Not Equal");
    return 0;
}

int32_t Equality(IMG_CommandCheck* check, IMG_Command* c1, IMG_Command*, IMG_CommandCheckResult* result) {
    uint8_t equal = 0;
    // Both evaluators must already stand on the paired commands, which Evaluate and TestTwoStep
    // see to; c1 only labels the verdict.
    if (IMG_CommandEvaluator_CompareDrawing(&check->evaluator, &check->earlier, &equal) != 0) return -1;
    *result = equal != 0 ? Ok(c1) : Fail(c1, "Command Not Equal");
    return 0;
}

int32_t ClipUsage(IMG_CommandCheck* check, IMG_Command* c1, IMG_Command*, IMG_CommandCheckResult* result) {
    int32_t code = 0;
    IMG_CommandEvaluator_GetClipCode(&check->evaluator, &code);
    if (code == 0 || code == IMG_CMD_InitClip)
        *result = Ok(c1);
    else if (code == IMG_CMD_SetRectangleClip)
        *result = Fail(c1, "SetRectangleClip used");
    else if (code == IMG_CMD_ClipPath)
        *result = Fail(c1, "ClipPath used");
    else
        *result = Fail(c1, "Unknown clip command used");
    return 0;
}

IMG_CommandCheck* Make(IMG_Context* context, IMG_CommandSequence* step, IMG_CommandSequence* earlier, int32_t kind,
                       const char* name, int line,
                       int32_t (*checkDrawing)(IMG_CommandCheck*, IMG_Command*, IMG_Command*, IMG_CommandCheckResult*)) {
    auto* check = static_cast<IMG_CommandCheck*>(IMG_Memory_Alloc(context->memory, sizeof(IMG_CommandCheck)));
    if (check == nullptr) {
        IMG_Log(context, "Cannot allocate object %s file = %s line = %d\n", name, kUnit, line);
        return nullptr;
    }
    // Zeroing has to come first: twoStep 0 keeps Destroy away from earlier in one-step checks, and
    // mode and maskPair start as 0 and null.
    std::memset(static_cast<void*>(check), 0, sizeof *check);
    check->context = context;
    check->kind = kind;
    check->references = 1;
    check->cached = Ok(nullptr);
    if (IMG_CommandEvaluator_Init(&check->evaluator, context, step) != 0) {
        IMG_CommandEvaluator_Term(&check->evaluator);
        IMG_Memory_Free(context->memory, check);
        return nullptr;
    }
    if (earlier != nullptr) {
        check->twoStep = 1;
        if (IMG_CommandEvaluator_Init(&check->earlier, context, earlier) != 0) {
            Destroy(check);
            return nullptr;
        }
    }
    check->compare = CompareChecks;
    check->destroy = Destroy;
    check->testCommand = earlier != nullptr ? TestTwoStep : TestOneStep;
    check->counterpart = Identity;
    check->checkDrawing = checkDrawing;
    return check;
}

}  // namespace

IMG_CommandCheck* IMG_CommandCheck_GraphicsColor_Create(IMG_Context* context, IMG_CommandSequence* step, int32_t mode) {
    IMG_CommandCheck* c = Make(context, step, nullptr, IMG_CHECK_GRAPHICS_COLOR, "IMG_CommandCheckGraphicsColor", 50,
                               GraphicsColor);
    if (c != nullptr) c->mode = mode;
    return c;
}

IMG_CommandCheck* IMG_CommandCheck_ImageColor_Create(IMG_Context* context, IMG_CommandSequence* step, int32_t mode) {
    IMG_CommandCheck* c =
        Make(context, step, nullptr, IMG_CHECK_IMAGE_COLOR, "IMG_CommandCheckImageColor", 46, ImageColor);
    if (c != nullptr) c->mode = mode;
    return c;
}

IMG_CommandCheck* IMG_CommandCheck_GraphicsShapeEquality_Create(IMG_Context* context, IMG_CommandSequence* step,
                                                               IMG_CommandSequence* earlier) {
    return Make(context, step, earlier, IMG_CHECK_GRAPHICS_SHAPE, "IMG_CommandCheckGraphicsShapeEquality", 45,
                GraphicsShape);
}

IMG_CommandCheck* IMG_CommandCheck_ImageShapeEquality_Create(IMG_Context* context, IMG_CommandSequence* step,
                                                            IMG_CommandSequence* earlier, const uint32_t* maskPair) {
    IMG_CommandCheck* c = Make(context, step, earlier, IMG_CHECK_IMAGE_SHAPE, "IMG_CommandCheckImageShapeEquality",
                               50, ImageShape);
    // The pointer is kept, not the two masks, so the caller's array must live as long as the
    // check.
    if (c != nullptr) c->maskPair = maskPair;
    return c;
}

IMG_CommandCheck* IMG_CommandCheck_Equality_Create(IMG_Context* context, IMG_CommandSequence* step,
                                                   IMG_CommandSequence* earlier) {
    IMG_CommandCheck* c =
        Make(context, step, earlier, IMG_CHECK_EQUALITY, "IMG_CommandCheckEquality", 54, Equality);
    if (c != nullptr) c->counterpart = EqualCounterpart;
    return c;
}

IMG_CommandCheck* IMG_CommandCheck_ClipUsage_Create(IMG_Context* context, IMG_CommandSequence* step) {
    return Make(context, step, nullptr, IMG_CHECK_CLIP_USAGE, "IMG_CommandCheckClipUsage", 46, ClipUsage);
}

int32_t IMG_CommandCheck_Evaluate(IMG_CommandCheck* check, IMG_CommandCheckResult* result) {
    IMG_Command* last = nullptr;
    IMG_CommandEvaluator_LastCommand(&check->evaluator, &last);
    // Asking twice about one command must not advance the evaluators: in a two-step check the
    // second call would pair it with the next drawing of the earlier step.
    if (check->cached.command != nullptr && check->cached.command == last) {
        *result = check->cached;
        return 0;
    }
    if (IMG_CommandEvaluator_NextOfClass(&check->evaluator, 255) != 0) return -1;
    IMG_Command* current = nullptr;
    IMG_CommandEvaluator_Current(&check->evaluator, &current);
    if (current == nullptr) {
        *result = Ok(nullptr);
        return 0;
    }
    if (check->testCommand(check, current, result) != 0) return -1;
    // Failed verdicts are cached as well as passes; a return of -1 above leaves the old entry in
    // place.
    check->cached = *result;
    return 0;
}

int32_t IMG_CommandCheck_Release(IMG_CommandCheck* check) {
    if (check == nullptr) return 0;
    if (--check->references != 0) return 0;
    return check->destroy(check);
}

int32_t IMG_CommandCheck_Share(IMG_CommandCheck** holder, IMG_CommandCheck* check) {
    // Without this return, sharing a check with its only holder would free it in Release before
    // the count is raised.
    if (*holder == check) return 0;
    const int32_t released = IMG_CommandCheck_Release(*holder);
    if (check != nullptr) ++check->references;
    *holder = check;
    return released;
}
