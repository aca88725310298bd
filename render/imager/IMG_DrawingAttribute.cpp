// Drawing-attribute state and its snapshots.
#include "render/imager/IMG_DrawingAttribute.h"

#include <cstring>

#include "render/imager/IMG_MemoryContext.h"
#include "render/imager/IMG_RopDataConversionLib.h"

namespace {

// Keeps the current drawing state by holding references to the commands that set it. ApplyAny
// sorts each command by class: an attribute replaces its field, a path command goes into the path
// store being built, and a drawing or clip command uses up that path. Copy and InitCopy take
// snapshots, on which later drawings can be compared and colours queried, while Replay sends the
// held state to a filter. Create must fill the ten attributes first, because the other functions
// read through them without null tests. Term releases what is held, and Destroy calls it before
// freeing the set.
constexpr const char* kUnit = "..\\..\\..\\..\\Library\\Decomposer\\Imager\\RopReduction\\src\\IMG_DrawingAttribute";

// Gives the ten attributes one fixed numbering, so that copying, releasing and comparing walk the
// same list. Index 0 is drawMode and 1 is fillRule, the reverse of the parameter order of Create.
// The index isn't checked; a new attribute needs an entry here and a higher bound in the loops
// that count to 10.
IMG_Command** Fields(IMG_DrawingAttribute* s, int k) {
    IMG_Command** all[10] = {&s->drawMode,  &s->fillRule,   &s->fillColor,   &s->strokeColor, &s->capStyle,
                             &s->joinStyle, &s->miterLimit, &s->strokeWidth, &s->lineStyle,   &s->matrix};
    return all[k];
}

// Hands out zeroed memory, which Term relies on: a null store or command means there is nothing to
// release. Zero also makes the set a live one with no clip seen yet. The owner is not set here,
// and the caller must set it before Destroy, which frees through it. The line argument only goes
// into the log message.
IMG_DrawingAttribute* Allocate(IMG_Context* owner, int line) {
    auto* set = static_cast<IMG_DrawingAttribute*>(IMG_Memory_Alloc(owner->memory, sizeof(IMG_DrawingAttribute)));
    if (set == nullptr)
        IMG_Log(owner, "Cannot allocate object %s file = %s line = %d\n", "IMG_DrawingAttribute", kUnit, line);
    else
        std::memset(set, 0, sizeof *set);
    return set;
}

// Compares by content, with the same pointer as a shortcut. A null on either side counts as
// different, even when both are null, so that test has to come before the pointer test. A compare
// that fails also counts as different, and its error isn't passed on.
bool SameCommand(IMG_Command* a, IMG_Command* b) {
    if (a == nullptr || b == nullptr) return false;
    if (a == b) return true;
    uint8_t eq = 0;
    return a->compare(a, b, &eq) == 0 && eq != 0;
}

// A command without a solid colour view, such as a pattern, is never black here. Space 1 has a
// single component with 255 as black; the other spaces need three zeros. So a first component of 0
// rules black out in space 1 but is required elsewhere.
bool IsBlackSolid(IMG_Command* c) {
    const IMG_SolidColorView* v = IMG_Command_SolidColor(c);
    if (v == nullptr) return false;
    if (v->colorSpace == 1) return v->colour[0] == 255;
    return v->colour[0] == 0 && v->colour[1] == 0 && v->colour[2] == 0;
}

// Colour by its own space: 1 black, 2 white, 0 neither.
int ColourKind(int32_t space, const uint8_t* c) {
    // Space 1 runs the other way from the rest: 255 gives 1, 0 gives 2 and 128 gives 0. Only its
    // first byte is read, so this test must come before the three-component ones.
    if (space == 1) return c[0] == 255 ? 1 : c[0] == 0 ? 2 : 0;
    if (c[0] == 0 && c[1] == 0 && c[2] == 0) return 1;
    if (c[0] == 255 && c[1] == 255 && c[2] == 255) return 2;
    return 0;
}

// The answer is cleared first, so each early return means "no" and not an error. A command with
// neither a raster nor a mask record, for instance a solid colour, falls through with that answer.
// Only the pixel test can report a failure.
int32_t SlotBlackWhite(IMG_DrawingAttribute* set, IMG_Command* c, uint8_t* yes) {
    *yes = 0;
    const uint8_t* data = nullptr;
    if (const IMG_RasterPatternRecord* r = IMG_Command_RasterPattern(c, &data)) {
        // Only 8-bit data in space 0 or 1 goes on to the pixel test; other patterns are answered
        // with no, without looking at their pixels.
        if ((r->colorSpace != 0 && r->colorSpace != 1) || r->depth != 8) return 0;
        IMG_RopPixelMap map{set->owner, static_cast<uint32_t>(r->colorSpace), static_cast<uint32_t>(r->order), 8,
                            r->width,   r->height,                           data, 0, 0, 0, nullptr};
        return IMG_RopData_IsBlackWhite(&map, yes);
    }
    if (const IMG_MaskPatternRecord* m = IMG_Command_MaskPattern(c)) {
        if (m->transparency != 1) return 0;
        // One colour must be black and the other white. A foreground of 255 in space 1 gives 1 and
        // a background of 255, 255, 255 in space 0 gives 2, so the answer is yes; two blacks give
        // 1 and 1, so it is no.
        const int fg = ColourKind(m->foregroundSpace, m->foreground);
        const int bg = ColourKind(m->backgroundSpace, m->background);
        *yes = (fg == 1 && bg == 2) || (fg == 2 && bg == 1);
    }
    return 0;
}

// The pointer is cleared even if the destruction fails, so that a later Term can't destroy the
// same store twice. An absent store counts as success.
int32_t DestroyStore(IMG_PathCommandStorage** store) {
    if (*store == nullptr) return 0;
    const int32_t result = IMG_PathCommandStorage_Destroy(*store);
    *store = nullptr;
    return result;
}

}  // namespace

IMG_DrawingAttribute* IMG_DrawingAttribute_Create(IMG_Context* owner, IMG_Command* fillRule, IMG_Command* drawMode,
                                                  IMG_Command* fillColor, IMG_Command* strokeColor,
                                                  IMG_Command* capStyle, IMG_Command* joinStyle,
                                                  IMG_Command* miterLimit, IMG_Command* strokeWidth,
                                                  IMG_Command* lineStyle, IMG_Command* matrix) {
    IMG_Command* given[10] = {fillRule,  drawMode,   fillColor,   strokeColor, capStyle,
                              joinStyle, miterLimit, strokeWidth, lineStyle,   matrix};
    IMG_DrawingAttribute* set = Allocate(owner, 125);
    if (set == nullptr) {
        // The references already belong to this function, so they have to be released here when
        // there is no set to hold them.
        for (IMG_Command* c : given) IMG_Command_Release(c);
        return nullptr;
    }
    set->owner = owner;
    // Plain pointer stores move the caller's references into the set. IMG_Command_Assign is for
    // ApplyAny, where the caller keeps its own reference.
    set->fillRule = fillRule;
    set->drawMode = drawMode;
    set->fillColor = fillColor;
    set->strokeColor = strokeColor;
    set->capStyle = capStyle;
    set->joinStyle = joinStyle;
    set->miterLimit = miterLimit;
    set->strokeWidth = strokeWidth;
    set->lineStyle = lineStyle;
    set->matrix = matrix;
    return set;
}

// The target is overwritten without releasing anything, so it must be raw memory or a set already
// terminated. The last drawing, the last drawn path and the spare store stay null: a snapshot
// records only drawings applied to it afterwards. After -1 the target may be partly filled, and
// Term can still release it.
int32_t IMG_DrawingAttribute_InitCopy(IMG_DrawingAttribute* target, IMG_DrawingAttribute* source) {
    std::memset(target, 0, sizeof *target);
    target->owner = source->owner;
    target->copyFlag = 1;
    for (int k = 0; k < 10; ++k) IMG_Command_Assign(Fields(target, k), *Fields(source, k));
    if (source->currentPath != nullptr) {
        target->currentPath = IMG_PathCommandStorage_Copy(source->currentPath);
        if (target->currentPath == nullptr) return -1;
    }
    // A source without a clip store gives the snapshot a new one that starts from the source's
    // current matrix. Earlier clips then survive only as clipCode.
    target->clipStore = source->clipStore != nullptr ? IMG_CurrentClipStorage_Copy(source->clipStore)
                                                     : IMG_CurrentClipStorage_Create(source->owner, source->matrix);
    if (target->clipStore == nullptr) return -1;
    target->clipCode = source->clipCode;
    return 0;
}

IMG_DrawingAttribute* IMG_DrawingAttribute_Copy(IMG_DrawingAttribute* set) {
    IMG_DrawingAttribute* copy = Allocate(set->owner, 171);
    if (copy == nullptr) return nullptr;
    // InitCopy sets the owner before any step that can fail, so Destroy can free a half-made copy.
    if (IMG_DrawingAttribute_InitCopy(copy, set) != 0) {
        IMG_DrawingAttribute_Destroy(copy);
        return nullptr;
    }
    return copy;
}

// Stops at the first failure. What was released before is already null, so a second call doesn't
// release it again, and the failed field and those after it are still held. The owner stays in
// place because Destroy needs it.
int32_t IMG_DrawingAttribute_Term(IMG_DrawingAttribute* set) {
    for (int k = 0; k < 10; ++k) {
        IMG_Command** field = Fields(set, k);
        if (IMG_Command_Release(*field) != 0) return -1;
        *field = nullptr;
    }
    if (IMG_Command_Release(set->lastDrawing) != 0) return -1;
    set->lastDrawing = nullptr;
    if (DestroyStore(&set->currentPath) != 0 || DestroyStore(&set->lastDrawnPath) != 0 ||
        DestroyStore(&set->spareStore) != 0)
        return -1;
    if (set->clipStore != nullptr) {
        if (IMG_CurrentClipStorage_Destroy(set->clipStore) != 0) return -1;
        set->clipStore = nullptr;
    }
    return 0;
}

// The memory is freed whatever Term returned, so a non-null set is gone after this call even when
// the result is -1.
int32_t IMG_DrawingAttribute_Destroy(IMG_DrawingAttribute* set) {
    if (set == nullptr) return -1;
    const int32_t result = IMG_DrawingAttribute_Term(set);
    IMG_Memory_Free(set->owner->memory, set);
    return result;
}

// Classes and codes without a case are ignored with result 0, so a caller can pass its whole
// command stream through here.
int32_t IMG_DrawingAttribute_ApplyAny(IMG_DrawingAttribute* set, IMG_Command* c) {
    switch (c->commandClass) {
        case IMG_CLASS_COLOR:
        case IMG_CLASS_ATTRIBUTE:
            switch (c->code) {
                case IMG_CMD_SetFillRule: return IMG_Command_Assign(&set->fillRule, c);
                case IMG_CMD_SetDrawMode: return IMG_Command_Assign(&set->drawMode, c);
                case IMG_CMD_SetCapStyle: return IMG_Command_Assign(&set->capStyle, c);
                case IMG_CMD_SetJoinStyle: return IMG_Command_Assign(&set->joinStyle, c);
                case IMG_CMD_SetMiterLimit: return IMG_Command_Assign(&set->miterLimit, c);
                case IMG_CMD_SetStrokeWidth: return IMG_Command_Assign(&set->strokeWidth, c);
                case IMG_CMD_SetLineStyle: return IMG_Command_Assign(&set->lineStyle, c);
                case IMG_CMD_SetSolidColor:
                case IMG_CMD_SetHatchPattern:
                case IMG_CMD_SetMaskPattern:
                case IMG_CMD_SetRasterPattern: {
                    // Method 0 sets the fill colour, 1 the stroke colour and 2 both. With 2, both
                    // fields hold the same pointer, which Replay recognises and sends only once.
                    const int32_t method = IMG_Command_DrawMethod(c);
                    if (method == 0 || method == 2) IMG_Command_Assign(&set->fillColor, c);
                    if (method == 1 || method == 2) IMG_Command_Assign(&set->strokeColor, c);
                    return 0;
                }
                case IMG_CMD_SetMatrix:
                    IMG_Command_Assign(&set->matrix, c);
                    // A matrix change in the middle of a path is recorded between the path
                    // commands, so the points before and after it keep their own matrices. The
                    // clip store has to follow the change too.
                    if (set->currentPath != nullptr && IMG_PathCommandStorage_Append(set->currentPath, c) != 0)
                        return -1;
                    if (set->clipStore != nullptr && IMG_CurrentClipStorage_SetMatrix(set->clipStore, c) != 0)
                        return -1;
                    return 0;
                default: return 0;
            }
        case IMG_CLASS_PATH:
            if (set->currentPath == nullptr) {
                // The emptied store of the last drawn path is used first. The spare pointer must
                // then be cleared, or Term would destroy one store through two fields.
                set->currentPath = set->spareStore != nullptr ? set->spareStore : IMG_PathCommandStorage_Create(set->owner);
                set->spareStore = nullptr;
                if (set->currentPath == nullptr) return -1;
                // Each path starts with the matrix in force, so its store can be replayed or
                // compared without knowing the state around it.
                if (IMG_PathCommandStorage_Append(set->currentPath, set->matrix) != 0) return -1;
            }
            return IMG_PathCommandStorage_Append(set->currentPath, c);
        case IMG_CLASS_DRAWING:
        case IMG_CLASS_IMAGE:
            switch (c->code) {
                case IMG_CMD_DrawPath:
                    if (set->currentPath != nullptr) {
                        // A snapshot keeps the painted path for CompareDrawing and must free the
                        // one before it first. A live set has no use for the points and keeps only
                        // the emptied store.
                        if (set->copyFlag != 0) {
                            if (DestroyStore(&set->lastDrawnPath) != 0) return -1;
                            set->lastDrawnPath = set->currentPath;
                            set->currentPath = nullptr;
                        } else if (set->spareStore == nullptr) {
                            // Path after path: the emptied store serves the next one.
                            if (IMG_PathCommandStorage_Empty(set->currentPath) != 0) return -1;
                            set->spareStore = set->currentPath;
                            set->currentPath = nullptr;
                        } else if (DestroyStore(&set->currentPath) != 0) {
                            return -1;
                        }
                    }
                    break;
                case IMG_CMD_DrawScanline:
                case IMG_CMD_DrawLine:
                case IMG_CMD_DrawRectangle:
                case IMG_CMD_DrawRectangleSet:
                case IMG_CMD_DrawImage:
                    // These drawings use no path, so the one kept from an earlier DrawPath no
                    // longer belongs to the last drawing. A path still being built is left alone.
                    if (DestroyStore(&set->lastDrawnPath) != 0) return -1;
                    break;
                default: break;
            }
            return IMG_Command_Assign(&set->lastDrawing, c);
        case IMG_CLASS_CLIP:
            // The code is noted before looking for a clip store, so a live set without one can
            // still report it and pass it to snapshots.
            set->clipCode = c->code;
            if (c->code == IMG_CMD_SetRectangleClip) {
                if (set->clipStore != nullptr) return IMG_CurrentClipStorage_AddRectangleClip(set->clipStore, c);
            } else if (c->code == IMG_CMD_ClipPath) {
                if (set->currentPath == nullptr) return 0;
                IMG_PathCommandStorage* path = set->currentPath;
                // The path leaves the set before it is handed over, so Term can't destroy it
                // again. Without a clip store to take it, it is destroyed here, since clipping
                // ends the path either way.
                set->currentPath = nullptr;
                if (set->clipStore != nullptr) return IMG_CurrentClipStorage_AddPathClip(set->clipStore, c, path);
                return IMG_PathCommandStorage_Destroy(path);
            } else if (c->code == IMG_CMD_InitClip) {
                if (set->clipStore != nullptr) return IMG_CurrentClipStorage_Init(set->clipStore, c);
            }
            return 0;
        default: return 0;
    }
}

// Stops at the first failure, with the target already holding whatever was sent before. The last
// drawing is never sent, whatever the mask says.
int32_t IMG_DrawingAttribute_Replay(IMG_DrawingAttribute* set, uint32_t mask, IMG_CommandFilter* target) {
    auto replay = [&](IMG_Command* c) { return c->replay(c, target, 0); };
    auto inMask = [&](IMG_Command* c) { return (mask & c->commandClass) != 0; };
    if ((mask & IMG_CLASS_CLIP) != 0 && set->clipStore != nullptr &&
        IMG_CurrentClipStorage_Replay(set->clipStore, target) != 0)
        return -1;
    if ((mask & IMG_CLASS_PATH) != 0 && set->currentPath != nullptr &&
        IMG_PathCommandStorage_Replay(set->currentPath, target) != 0)
        return -1;
    if (inMask(set->drawMode) && replay(set->drawMode) != 0) return -1;
    if (inMask(set->fillRule) && replay(set->fillRule) != 0) return -1;
    if ((mask & IMG_CLASS_COLOR) != 0) {
        // Both colours must end as they are in the set.
        const bool fillBoth = IMG_Command_DrawMethod(set->fillColor) == 2;
        const bool strokeBoth = IMG_Command_DrawMethod(set->strokeColor) == 2;
        if (fillBoth && strokeBoth && set->fillColor == set->strokeColor) {
            if (replay(set->fillColor) != 0) return -1;
        } else if (fillBoth && !strokeBoth) {
            if (replay(set->fillColor) != 0 || replay(set->strokeColor) != 0) return -1;
        } else if (replay(set->strokeColor) != 0 || replay(set->fillColor) != 0) {
            return -1;
        }
    }
    // The matrix goes last because the path store carries matrix commands of its own, and the
    // target must end with the current one.
    IMG_Command* tail[6] = {set->capStyle, set->joinStyle, set->miterLimit, set->strokeWidth, set->lineStyle,
                            set->matrix};
    for (IMG_Command* c : tail)
        if (inMask(c) && replay(c) != 0) return -1;
    return 0;
}

// Compares pointers and not contents: two equal commands made separately count as different.
// Paths, clips and the last drawing play no part.
int32_t IMG_DrawingAttribute_SameAttributes(IMG_DrawingAttribute* set, IMG_DrawingAttribute* other, uint8_t* same) {
    *same = 1;
    for (int k = 0; k < 10; ++k)
        if (*Fields(set, k) != *Fields(other, k)) *same = 0;
    return 0;
}

// Compares only what affects the result, and leaves the clip out. The answer starts as 0, so each
// plain return of 0 below means "different".
int32_t IMG_DrawingAttribute_CompareDrawing(IMG_DrawingAttribute* a, IMG_DrawingAttribute* b, uint8_t* equal) {
    *equal = 0;
    if (a->lastDrawing == nullptr || b->lastDrawing == nullptr) {
        *equal = a->lastDrawing == b->lastDrawing;
        return 0;
    }
    uint8_t same = 0;
    if (a->lastDrawing->compare(a->lastDrawing, b->lastDrawing, &same) != 0) return -1;
    if (same == 0) return 0;
    // The same command under another matrix lands elsewhere. For images, the command and the
    // matrix settle the matter.
    if (!SameCommand(a->matrix, b->matrix)) return 0;
    if (a->lastDrawing->commandClass == IMG_CLASS_IMAGE) {
        *equal = 1;
        return 0;
    }
    if (!SameCommand(a->drawMode, b->drawMode)) return 0;
    // Mode 0 fills, 1 strokes and 2 does both. In mode 1 the fill rule and fill colour are
    // skipped, so two strokes that differ only in fill colour are equal; in mode 0 the line
    // attributes are skipped in the same way.
    const int32_t d = IMG_Command_IntValue(a->drawMode);
    if ((d == 0 || d == 2) && !SameCommand(a->fillRule, b->fillRule)) return 0;
    if (d != 1 && !SameCommand(a->fillColor, b->fillColor)) return 0;
    if (d != 0 && !SameCommand(a->strokeColor, b->strokeColor)) return 0;
    if ((d == 1 || d == 2) &&
        !(SameCommand(a->capStyle, b->capStyle) && SameCommand(a->joinStyle, b->joinStyle) &&
          SameCommand(a->miterLimit, b->miterLimit) && SameCommand(a->strokeWidth, b->strokeWidth) &&
          SameCommand(a->lineStyle, b->lineStyle)))
        return 0;
    // The points of a DrawPath are in the stored path, so equal commands aren't enough. Only
    // snapshots keep that path; in two live sets both pointers are null and count as equal.
    if (a->lastDrawing->code == IMG_CMD_DrawPath) {
        if (a->lastDrawnPath == nullptr || b->lastDrawnPath == nullptr) {
            *equal = a->lastDrawnPath == b->lastDrawnPath;
            return 0;
        }
        return IMG_PathCommandStorage_Compare(a->lastDrawnPath, b->lastDrawnPath, equal);
    }
    *equal = 1;
    return 0;
}

int32_t IMG_DrawingAttribute_IsBlackColor(IMG_DrawingAttribute* set, uint8_t* black) {
    const int32_t d = IMG_Command_IntValue(set->drawMode);
    if (d == 0)
        *black = IsBlackSolid(set->fillColor);
    else if (d == 1)
        *black = IsBlackSolid(set->strokeColor);
    else
        *black = IsBlackSolid(set->fillColor) && IsBlackSolid(set->strokeColor);
    return 0;
}

int32_t IMG_DrawingAttribute_IsBlackWhitePattern(IMG_DrawingAttribute* set, uint8_t* blackWhite) {
    const int32_t d = IMG_Command_IntValue(set->drawMode);
    uint8_t fill = 1, stroke = 1;
    // A colour the mode doesn't use keeps its initial 1 and can't veto the result: in mode 0 only
    // the fill is tested. On failure the output isn't written.
    if (d != 1 && SlotBlackWhite(set, set->fillColor, &fill) != 0) return -1;
    if (d != 0 && SlotBlackWhite(set, set->strokeColor, &stroke) != 0) return -1;
    *blackWhite = fill != 0 && stroke != 0;
    return 0;
}

int32_t IMG_DrawingAttribute_GetDrawMode(IMG_DrawingAttribute* set, int32_t* mode) {
    *mode = IMG_Command_IntValue(set->drawMode);
    return 0;
}

// The pointer is borrowed and may become invalid once ApplyAny replaces that colour.
int32_t IMG_DrawingAttribute_GetColorCommand(IMG_DrawingAttribute* set, int32_t stroke, IMG_Command** command) {
    *command = stroke != 0 ? set->strokeColor : set->fillColor;
    return 0;
}

int32_t IMG_DrawingAttribute_GetClipCode(IMG_DrawingAttribute* set, int32_t* code) {
    *code = set->clipCode;
    return 0;
}
