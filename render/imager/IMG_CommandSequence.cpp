// A recorded step: append, counts, replay with class and keep masks.
#include "render/imager/IMG_CommandSequence.h"

#include <cstring>

#include "render/imager/IMG_CommandConverter.h"
#include "render/imager/IMG_CommandEvaluator.h"
#include "render/imager/IMG_MemoryContext.h"

namespace {

// Holds the commands of one raster-operation step in a list, beside a copy of the drawing state
// from the moment the step began. Append adds a command, applies it to the caller's working state
// and raises the counters; consuming replays and DropAll take commands out again and lower the
// byte and clip counters to match. Replay walks the list in order, picks commands by class and
// sends them to a filter, directly or through a converter. The start state is sent apart from the
// list, so a receiver needs it before the replayed commands make sense. EmitMask joins both to
// draw the step as a clip mask.
constexpr const char* kUnit = "..\\..\\..\\..\\Library\\Decomposer\\Imager\\RopReduction\\src\\IMG_CommandSequence";

// +1 or -1 on the clip counts a command touches.
void CountClip(IMG_CommandSequence* s, IMG_Command* c, int32_t delta) {
    // InitClip counts whatever its value, the other two only with clip mode 2. Append and Removed
    // both come through here, so a rule changed here stays symmetrical and the counts return to
    // zero when the list empties.
    if (c->code == IMG_CMD_InitClip)
        s->initClipCount += delta;
    else if (c->code == IMG_CMD_ClipPath && IMG_Command_IntValue(c) == 2)
        s->clipPathCount += delta;
    else if (c->code == IMG_CMD_SetRectangleClip && IMG_Command_IntValue(c) == 2)
        s->rectangleClipCount += delta;
}

// Reads the command's size and code, so it has to run before the reference is released.
// drawingCount is not lowered: it tells how many drawings were recorded, not how many remain.
void Removed(IMG_CommandSequence* s, IMG_Command* c) {
    s->bytesRecorded -= static_cast<int32_t>(c->size);
    CountClip(s, c, -1);
}

// A path-construction command belongs to the command that uses its path.
uint32_t EffectiveClass(IMG_CommandListItem* item) {
    // Looks ahead for the first DrawPath or ClipPath. With InitPath, AddLinePath, ClipPath, the
    // first two count as clip commands, so a replay of clips alone still gets the outline it
    // needs. A path that nothing later in this step uses keeps the path class.
    IMG_Command* c = item->command;
    if (c->commandClass != IMG_CLASS_PATH) return c->commandClass;
    for (IMG_CommandListItem* later = item->next; later != nullptr; later = later->next) {
        if (later->command->code == IMG_CMD_DrawPath) return IMG_CLASS_DRAWING | IMG_CLASS_IMAGE;
        if (later->command->code == IMG_CMD_ClipPath) return IMG_CLASS_CLIP;
    }
    return IMG_CLASS_PATH;
}

}  // namespace

IMG_CommandSequence* IMG_CommandSequence_Create(IMG_Context* context, int32_t kind, int32_t code,
                                                IMG_DrawingAttribute* state) {
    auto* s = static_cast<IMG_CommandSequence*>(IMG_Memory_Alloc(context->memory, sizeof(IMG_CommandSequence)));
    if (s == nullptr) {
        IMG_Log(context, "Cannot allocate object %s file = %s line = %d\n", "IMG_CommandSequence", kUnit, 146);
        return nullptr;
    }
    // The zero fill also empties the candidate slots, which RegisterCandidate recognises by null.
    std::memset(s, 0, sizeof *s);
    s->context = context;
    s->ropKind = kind;
    s->ropCode = code;
    if (IMG_DrawingAttribute_InitCopy(&s->startState, state) != 0) {
        IMG_DrawingAttribute_Term(&s->startState);
        IMG_Memory_Free(context->memory, s);
        return nullptr;
    }
    s->commands = IMG_CommandList_Create(context);
    if (s->commands == nullptr) {
        IMG_DrawingAttribute_Term(&s->startState);
        IMG_Memory_Free(context->memory, s);
        return nullptr;
    }
    return s;
}

// Goes on after a failure so that everything is still given up; -1 only reports that some part
// failed. The commands are released by DropAll before their list is destroyed.
int32_t IMG_CommandSequence_Destroy(IMG_CommandSequence* s) {
    if (s == nullptr) return -1;
    int32_t result = IMG_CommandSequence_DropAll(s);
    if (IMG_CommandList_Destroy(s->commands) != 0) result = -1;
    if (IMG_DrawingAttribute_Term(&s->startState) != 0) result = -1;
    IMG_Memory_Free(s->context->memory, s);
    return result;
}

int32_t IMG_CommandSequence_Append(IMG_CommandSequence* s, IMG_Command* command, IMG_DrawingAttribute* working) {
    if (IMG_CommandList_Append(s->commands, command) != 0) return -1;
    // The list comes first and the counters last: when applying fails, only the list entry has to
    // be undone, which is why this removal does not go through Removed.
    if (IMG_DrawingAttribute_Apply(working, command) != 0) {
        // Take the command back out: the caller replays it on its own.
        IMG_CommandListIterator it;
        IMG_CommandListIterator_Init(&it, s->context, s->commands);
        for (IMG_CommandListIterator_First(&it); !IMG_CommandListIterator_AtEnd(&it);
             IMG_CommandListIterator_Next(&it))
            if (it.current != nullptr && it.current == s->commands->last) {
                IMG_CommandListIterator_Remove(&it);
                break;
            }
        return -1;
    }
    if ((command->commandClass & (IMG_CLASS_DRAWING | IMG_CLASS_IMAGE)) != 0) ++s->drawingCount;
    s->bytesRecorded += static_cast<int32_t>(command->size);
    CountClip(s, command, +1);
    return 0;
}

int32_t IMG_CommandSequence_Close(IMG_CommandSequence* s) {
    s->closed = 1;
    return 0;
}

IMG_Command* IMG_CommandSequence_LastCommand(IMG_CommandSequence* s) { return IMG_CommandList_Last(s->commands); }

int32_t IMG_CommandSequence_Replay(IMG_CommandSequence* s, IMG_CommandFilter* next, const IMG_ReplaySpec* spec) {
    const uint32_t mask = static_cast<uint32_t>(spec->classMask);
    // Bit 1 of the mask puts the step's own raster operation ahead of everything else.
    if ((mask & 1) != 0 && next->setRopMode(next, static_cast<uint32_t>(s->ropKind), static_cast<uint32_t>(s->ropCode)) != 0)
        return -1;
    // A path open when the step began goes first when a drawing or clip of this step uses it.
    for (IMG_CommandListItem* item = spec->receiverHasPath != 0 ? nullptr : s->commands->first; item != nullptr;
         item = item->next) {
        const uint16_t code = item->command->code;
        // The first of these three codes decides. InitPath first means the step builds its own
        // path, so nothing from before is owed to the receiver.
        if (code != IMG_CMD_ClipPath && code != IMG_CMD_DrawPath && code != IMG_CMD_InitPath) continue;
        const bool uses = (code == IMG_CMD_DrawPath && (mask & (IMG_CLASS_DRAWING | IMG_CLASS_IMAGE)) != 0) ||
                          (code == IMG_CMD_ClipPath && (mask & IMG_CLASS_CLIP) != 0);
        if (uses) {
            if (IMG_DrawingAttribute_Replay(&s->startState, IMG_CLASS_PATH, next) != 0) return -1;
            // Sent after the path, so the start state's matrix is the last one the receiver gets
            // before the step's own commands.
            IMG_Command* matrix = s->startState.matrix;
            if (matrix->replay(matrix, next, 0) != 0) return -1;
        }
        break;
    }
    // Mask 52 with keep mask 203 shares no bit, so commands are consumed; 52 with 255 leaves 52,
    // so they stay.
    const bool consume = (spec->classMask & spec->keepMask) == 0;
    IMG_CommandListIterator it;
    IMG_CommandListIterator_Init(&it, s->context, s->commands);
    for (IMG_CommandListIterator_First(&it); !IMG_CommandListIterator_AtEnd(&it); IMG_CommandListIterator_Next(&it)) {
        if (it.current == nullptr) continue;
        IMG_Command* c = it.current->command;
        // Must be found before the removal below, because it follows the item's next links.
        const uint32_t effective = EffectiveClass(it.current);
        // Consuming takes out each command walked, also those whose class is not in the mask;
        // these are released without being sent. After Remove the list's reference is this
        // function's to release.
        if (consume) {
            IMG_CommandListIterator_Remove(&it);
            Removed(s, c);
        }
        int32_t result = 0;
        if ((effective & mask) != 0)
            result = spec->converter != nullptr
                         ? IMG_CommandConverter_Feed(spec->converter, spec->drawingState, c, next, consume ? 1 : 0)
                         : c->replay(c, next, consume ? 1 : 0);
        // Released only after the replay has used it, and also when the replay failed. Commands
        // consumed before a failure are not put back, so a failed consuming replay cannot be
        // repeated from the start.
        if (consume && IMG_Command_Release(c) != 0) result = -1;
        if (result != 0) return -1;
        // Compares addresses only, so it holds even after the release above. The stop command
        // itself has been handled by now.
        if (c == spec->stopCommand) break;
    }
    // The converter's finish runs after the last command, also after an early stop, but not when a
    // command failed.
    return spec->converter != nullptr ? spec->converter->finish(spec->converter, next) : 0;
}

int32_t IMG_CommandSequence_StartState(IMG_CommandSequence* s, uint32_t classMask, IMG_CommandFilter* next) {
    return IMG_DrawingAttribute_Replay(&s->startState, classMask, next);
}

int32_t IMG_CommandSequence_CopyRop(IMG_CommandSequence* s, IMG_CommandFilter* next) {
    return s->ropKind == 1 ? next->setRopMode(next, 1, 204) : next->setRopMode(next, 0, 13);
}

// A failed release does not stop the loop; the list is emptied either way.
int32_t IMG_CommandSequence_DropAll(IMG_CommandSequence* s) {
    int32_t result = 0;
    IMG_CommandListIterator it;
    IMG_CommandListIterator_Init(&it, s->context, s->commands);
    for (IMG_CommandListIterator_First(&it); !IMG_CommandListIterator_AtEnd(&it); IMG_CommandListIterator_Next(&it)) {
        if (it.current == nullptr) continue;
        IMG_Command* c = it.current->command;
        IMG_CommandListIterator_Remove(&it);
        Removed(s, c);
        if (IMG_Command_Release(c) != 0) result = -1;
    }
    return result;
}

int32_t IMG_CommandSequence_ClipCount(IMG_CommandSequence* s) {
    return s->clipPathCount + s->initClipCount + s->rectangleClipCount;
}

int32_t IMG_CommandSequence_FirstDrawingColors(IMG_CommandSequence* s, IMG_Command** fill, IMG_Command** stroke,
                                               int32_t* drawMode) {
    *fill = *stroke = nullptr;
    IMG_CommandEvaluator e;
    int32_t result = IMG_CommandEvaluator_Init(&e, s->context, s);
    if (result == 0) result = IMG_CommandEvaluator_NextDrawing(&e);
    if (result == 0) result = IMG_CommandEvaluator_GetDrawMode(&e, drawMode);
    if (result == 0) {
        // Mode 0 asks for the fill colour only, 1 for the stroke only, 2 for both. The results of
        // these calls are not checked, so callers must be ready for null beside a return of 0.
        if (*drawMode != 1) IMG_CommandEvaluator_GetColorCommand(&e, 0, fill);
        if (*drawMode != 0) IMG_CommandEvaluator_GetColorCommand(&e, 1, stroke);
    }
    IMG_CommandEvaluator_Term(&e);
    return result;
}

int32_t IMG_CommandSequence_ResetStartState(IMG_CommandSequence* s, IMG_DrawingAttribute* state) {
    // The old state is ended before the new one is copied, so the argument must not be this step's
    // own startState.
    if (IMG_DrawingAttribute_Term(&s->startState) != 0) return -1;
    return IMG_DrawingAttribute_InitCopy(&s->startState, state);
}

int32_t IMG_CommandSequence_AddReplacedBytes(IMG_CommandSequence* s, IMG_Command* command) {
    s->bytesReplaced += static_cast<int32_t>(command->size);
    return 0;
}

int32_t IMG_CommandSequence_Statistics(IMG_CommandSequence* s, IMG_RopStepStatistics* out) {
    *out = IMG_RopStepStatistics{s->ropKind, s->ropCode, 0, 0, 0, 0, 0, 0, 0, 0};
    // Counted afresh from the list, so consumed commands are absent, unlike in drawingCount.
    for (IMG_CommandListItem* item = s->commands->first; item != nullptr; item = item->next) {
        IMG_Command* c = item->command;
        const auto bytes = static_cast<int32_t>(c->size);
        ++out->commandCount;
        out->totalBytes += bytes;
        // Uses the command's own class, not the effective one. Path commands therefore enter only
        // the totals: InitPath, AddLinePath and DrawPath give commandCount 3 but drawingCount 1.
        if ((c->commandClass & (IMG_CLASS_DRAWING | IMG_CLASS_IMAGE)) != 0) {
            ++out->drawingCount;
            out->drawingBytes += bytes;
        } else if ((c->commandClass & (IMG_CLASS_COLOR | IMG_CLASS_ATTRIBUTE)) != 0) {
            ++out->attributeCount;
            out->attributeBytes += bytes;
        } else if (c->commandClass == IMG_CLASS_CLIP) {
            ++out->clipCount;
            out->clipBytes += bytes;
        }
    }
    return 0;
}

// Takes the first free slot and returns -1 when all four are in use. Duplicates are not looked
// for: a candidate registered twice needs two unregister calls. Unregistering leaves gaps, so
// readers of the array must skip nulls.
int32_t IMG_CommandSequence_RegisterCandidate(IMG_CommandSequence* s, IMG_RopSequence* candidate) {
    for (IMG_RopSequence*& slot : s->candidates)
        if (slot == nullptr) {
            slot = candidate;
            return 0;
        }
    return -1;
}

int32_t IMG_CommandSequence_UnregisterCandidate(IMG_CommandSequence* s, IMG_RopSequence* candidate) {
    for (IMG_RopSequence*& slot : s->candidates)
        if (slot == candidate) {
            slot = nullptr;
            return 0;
        }
    return -1;
}

int32_t IMG_CommandSequence_EmitMask(IMG_CommandSequence* s, IMG_CommandFilter* next, int32_t colourRole,
                                     uint8_t consume, int32_t* classMask) {
    IMG_CommandConverter* converter = nullptr;
    // Only a ROP3 step gets a converter; a ROP2 step's commands replay directly. It is made before
    // anything is sent, so failure here leaves the receiver untouched.
    if (s->ropKind == 1) {
        converter = IMG_CommandConverterDiToDm_Create(s->context, colourRole, 0, 0, nullptr, 1);
        if (converter == nullptr) return -1;
    }
    // Attributes in force at the start go out before the clip opens, since the replay itself sends
    // only what the step recorded.
    int32_t result = IMG_CommandSequence_StartState(s, IMG_CLASS_ATTRIBUTE, next);
    IMG_DrawingAttribute copy;
    bool copied = false;
    if (result == 0 && converter != nullptr) {
        // Set before the copy is tried, so a copy that fails halfway is still ended below. The
        // converter updates this copy during the replay, leaving startState as it was.
        copied = true;
        result = IMG_DrawingAttribute_InitCopy(&copy, &s->startState);
    }
    if (result == 0) result = next->startClip(next);
    if (result == 0) {
        // 52 covers classes 16 and 32 and bit 4; 203 is 255 less 52, which makes the replay
        // consume.
        const IMG_ReplaySpec spec{52, consume != 0 ? 203 : 255, copied ? &copy : nullptr, converter, nullptr, 0};
        result = IMG_CommandSequence_Replay(s, next, &spec);
    }
    if (result == 0) result = next->endClip(next);
    if (copied) IMG_DrawingAttribute_Term(&copy);
    if (IMG_CommandConverter_Release(converter) != 0) result = -1;
    // Written even when the drawing failed, though not when the converter could not be made.
    if (classMask != nullptr) *classMask = 4;
    return result;
}

int32_t IMG_CommandSequence_ClipKeeper(IMG_CommandSequence* drawn, IMG_CommandSequence* mask, int32_t colourRole,
                                       IMG_CommandConverter** keeper) {
    *keeper = nullptr;
    // Null with 0 means no keeper is needed, null with -1 that making one failed. Consuming the
    // drawn step lowers these counts, so ask before its commands are taken out.
    if (IMG_CommandSequence_ClipCount(drawn) == 0) return 0;
    *keeper = IMG_CommandConverterIc_Create(drawn->context, mask, colourRole);
    return *keeper != nullptr ? 0 : -1;
}
