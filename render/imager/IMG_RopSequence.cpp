// Candidate matching, completion and the five replacements.
#include "render/imager/IMG_RopSequence.h"

#include <cstring>

#include "render/imager/IMG_CommandConverter.h"
#include "render/imager/IMG_MemoryContext.h"

namespace {

// Names the source path for the allocation message in CreateOne, which pairs it with the kLines
// entry of the candidate's table.
constexpr const char* kUnit = "..\\..\\..\\..\\Library\\Decomposer\\Imager\\RopReduction\\src\\IMG_RopSequence";
// Allocation lines by table: 4Step, 3Step, 2Step, 1Step, NoDraw.
constexpr int kLines[5] = {175, 210, 228, 162, 142};

// The values are single bits matching the role column of the tables, so one lookup can accept
// several roles: ThreeStepReplace asks for kMask | kPatternMask and gets whichever of the two its
// entry uses.
enum Role : int32_t { kDrawn = 1, kMask = 2, kPatternMask = 4, kNoOp = 8 };

// A null result has two meanings, and *fails tells them apart: false when the row asks for no
// check (kind 0), true when the check could not be built. An unknown kind, or a look-back kind
// without an earlier step, leaves made null and so counts as a failure.
IMG_CommandCheck* MakeCheck(IMG_RopSequence* c, const IMG_RopStep* row, const int32_t check[2],
                            IMG_CommandSequence* s, bool* fails) {
    *fails = false;
    const int32_t kind = check[0];
    if (kind == 0) return nullptr;
    // The index counts matched steps, not table rows, so a skipped optional row shifts what it
    // refers to. The 3Step rows look back at step 0, which no skipped row can move, and the 4Step
    // entry has no optional rows. An index of -1 gives null.
    IMG_CommandSequence* earlier = check[1] >= 0 && check[1] <= c->matched ? c->steps[check[1]].step : nullptr;
    IMG_CommandCheck* made = nullptr;
    const bool rop3 = row->ropKind == 1;
    switch (kind) {
        case 1:
            made = rop3 ? IMG_CommandCheck_ImageColor_Create(c->context, s, 0)
                        : IMG_CommandCheck_GraphicsColor_Create(c->context, s, 0);
            break;
        case 2: made = IMG_CommandCheck_GraphicsColor_Create(c->context, s, 1); break;
        case 3:
            if (earlier != nullptr) made = IMG_CommandCheck_Equality_Create(c->context, s, earlier);
            break;
        case 4:
            if (earlier != nullptr)
                made = rop3 ? IMG_CommandCheck_ImageShapeEquality_Create(c->context, s, earlier,
                                                                         c->maskPair(c, c->entryIndex))
                            : IMG_CommandCheck_GraphicsShapeEquality_Create(c->context, s, earlier);
            break;
        case 5: made = IMG_CommandCheck_ClipUsage_Create(c->context, s); break;
        default: break;
    }
    // An image shape check cannot work without its mask pair. NoPair supplies null, so kind 4 on a
    // ROP3 row is usable just in the table whose slot is EntryPair, the two-step one; on a ROP2
    // row it needs no pair.
    if (made == nullptr || (kind == 4 && rop3 && made->maskPair == nullptr)) {
        IMG_CommandCheck_Release(made);
        *fails = true;
        return nullptr;
    }
    return made;
}

// Shares an equal check a candidate already in the reducer holds.
int32_t ShareCheck(IMG_RopSequence* c, IMG_CommandCheck** slot) {
    // Walks the reducer's four candidate slots and stops at the first equal check, after which the
    // slot holds that shared check and its own copy is gone. Returns 0 also when nothing equal is
    // found, and the new check then stays where it is.
    for (int32_t k = 0; k < 4; ++k) {
        IMG_RopSequence* other = IMG_RopReducer_Candidate(c->reducer, k);
        if (other == nullptr) continue;
        for (IMG_CommandCheck* held : other->checks) {
            // The candidate itself may sit in one of the slots, and its new check would then
            // compare equal to itself and be given up for nothing.
            if (held == nullptr || held == *slot) continue;
            uint8_t equal = 0;
            if (held->compare(held, *slot, &equal) != 0) return -1;
            if (equal != 0) {
                IMG_CommandCheck* mine = *slot;
                *slot = nullptr;
                IMG_CommandCheck_Share(slot, held);
                return IMG_CommandCheck_Release(mine);
            }
        }
    }
    return 0;
}

// Writes over c->checks without releasing what was there, so the caller has to empty them first:
// MatchStep calls IMG_RopSequence_ReleaseChecks, and CreateOne starts from zeroed memory. After a
// failure on the second check the first stays in place for the candidate's destroy to release.
int32_t MakeChecks(IMG_RopSequence* c, const IMG_RopStep* row, IMG_CommandSequence* s) {
    const int32_t* specs[2] = {row->checkA, row->checkB};
    for (int k = 0; k < 2; ++k) {
        bool fails = false;
        c->checks[k] = MakeCheck(c, row, specs[k], s, &fails);
        if (fails) return -1;
        if (c->checks[k] != nullptr && ShareCheck(c, &c->checks[k]) != 0) return -1;
    }
    return 0;
}

const uint32_t* NoPair(IMG_RopSequence*, int32_t) { return nullptr; }
// Reads the entry's first row whichever row is being matched, because the pair is stored there
// alone. In the entry 0xEE then 0x88, the check on the 0x88 step receives {0, 5} from the 0xEE
// row, not its own {0, 0}.
const uint32_t* EntryPair(IMG_RopSequence* c, int32_t) { return c->entry[0].maskPair; }

// The first matched step of a role, closed or not.
IMG_CommandSequence* ByRole(IMG_RopSequence* c, int32_t role, int32_t n = 1) {
    return IMG_RopSequence_StepByRole(c, role, n);
}

// Takes a chain as finished once its closing step has as many drawings as the step it answers:
// against a mask of 3 drawings, a last step with 2 is still incomplete. A step not matched yet
// arrives as null and also means incomplete, never an error.
int32_t SameDrawings(IMG_CommandSequence* a, IMG_CommandSequence* b, uint8_t* complete) {
    *complete = a != nullptr && b != nullptr && a->drawingCount == b->drawingCount;
    return 0;
}

int32_t NoDrawComplete(IMG_RopSequence* c, uint8_t* complete) {
    IMG_CommandSequence* n = ByRole(c, kNoOp);
    *complete = n != nullptr && n->closed != 0;
    return 0;
}
// With a single step there is no partner whose drawing count could mark the end, so the step must
// be closed before the chain counts as complete. The no-draw kind follows the same rule.
int32_t OneStepComplete(IMG_RopSequence* c, uint8_t* complete) {
    IMG_CommandSequence* x = ByRole(c, kDrawn);
    *complete = x != nullptr && x->closed != 0;
    return 0;
}
int32_t TwoStepComplete(IMG_RopSequence* c, uint8_t* complete) {
    return SameDrawings(ByRole(c, kMask), ByRole(c, kDrawn), complete);
}
// Compares the two drawn steps with each other, since the second has to undo the first drawing for
// drawing; the mask's count plays no part here.
int32_t ThreeStepComplete(IMG_RopSequence* c, uint8_t* complete) {
    return SameDrawings(ByRole(c, kDrawn, 1), ByRole(c, kDrawn, 2), complete);
}
// The roles of this entry run drawn, mask, drawn, drawn, so the third drawn step is the last row,
// and it is measured against the mask whose shape it repeats.
int32_t FourStepComplete(IMG_RopSequence* c, uint8_t* complete) {
    IMG_CommandSequence* x3 = ByRole(c, kDrawn, 3);
    if (SameDrawings(ByRole(c, kMask), x3, complete) != 0 || *complete == 0) return 0;
    // The recolouring needs a solid colour; a patterned last step is left to the replay.
    IMG_Command* fill = nullptr;
    IMG_Command* stroke = nullptr;
    int32_t drawMode = 0;
    if (IMG_CommandSequence_FirstDrawingColors(x3, &fill, &stroke, &drawMode) != 0) return -1;
    *complete = IMG_Command_SolidColor(drawMode != 0 ? stroke : fill) != nullptr;
    return 0;
}

// Hands the replay a copy of the step's start state, so that attribute changes made on the way do
// not alter the state stored in the step. The copy is terminated on every path, including a failed
// InitCopy.
int32_t ReplayThrough(IMG_CommandSequence* s, IMG_CommandFilter* next, int32_t classMask,
                      IMG_CommandConverter* converter, IMG_Command* stop) {
    IMG_DrawingAttribute copy;
    int32_t result = IMG_DrawingAttribute_InitCopy(&copy, &s->startState);
    if (result == 0) {
        const IMG_ReplaySpec spec{classMask, 0, &copy, converter, stop, 0};
        result = IMG_CommandSequence_Replay(s, next, &spec);
    }
    IMG_DrawingAttribute_Term(&copy);
    return result;
}

// The chain leaves the page unchanged, so its commands are dropped and nothing is sent to the next
// filter.
int32_t NoDrawReplace(IMG_RopSequence* c, IMG_CommandFilter*) {
    IMG_CommandSequence* n = ByRole(c, kNoOp);
    return n != nullptr ? IMG_CommandSequence_DropAll(n) : -1;
}

// Draws the step again through a converter that turns its image into a mask, which expresses the
// operation without reading the destination. The row's colour goes to the converter.
int32_t OneStepReplace(IMG_RopSequence* c, IMG_CommandFilter* next) {
    IMG_CommandSequence* x = ByRole(c, kDrawn);
    if (x == nullptr) return -1;
    const IMG_RopStep* row = IMG_RopSequence_RowOfStep(c, x);
    if (IMG_CommandSequence_CopyRop(x, next) != 0) return -1;
    const uint8_t black[3] = {0, 0, 0}, white[3] = {255, 255, 255};
    // Under 0x88 (source AND destination) black source pixels give black and white ones keep the
    // destination, so the mask is painted black. Under 0xBB (inverted source OR destination) black
    // source pixels give white. The two other one-step codes involve the pattern, so no fixed
    // colour is passed.
    const uint8_t* colour = x->ropCode == 0x88 ? black : x->ropCode == 0xBB ? white : nullptr;
    IMG_CommandConverter* dm =
        IMG_CommandConverterDiToDm_Create(c->context, row->colour, colour != nullptr, 0, colour, 1);
    if (dm == nullptr) return -1;
    int32_t result = ReplayThrough(x, next, 62, dm, nullptr);
    if (IMG_CommandConverter_Release(dm) != 0) result = -1;
    return result;
}

// Emits the first step as a mask and replays the second inside it, between saveClip and
// restoreClip, so that the clip in force before the mask comes back for whatever follows. The clip
// state of the drawn step goes out before saveClip and is thus part of what is restored.
int32_t TwoStepReplace(IMG_RopSequence* c, IMG_CommandFilter* next) {
    IMG_CommandSequence* m = ByRole(c, kMask);
    IMG_CommandSequence* x = ByRole(c, kDrawn);
    if (m == nullptr || x == nullptr) return -1;
    // Has to be read before the mask step is released, because afterwards
    // IMG_RopSequence_RowOfStep no longer finds it and returns null.
    const int32_t r = IMG_RopSequence_RowOfStep(c, m)->colour;
    IMG_CommandConverter* keeper = nullptr;
    // Success can still leave keeper null, meaning that the replay needs no such converter.
    if (IMG_CommandSequence_ClipKeeper(x, m, r, &keeper) != 0) return -1;
    int32_t result = IMG_CommandSequence_CopyRop(x, next);
    if (result == 0) result = IMG_CommandSequence_StartState(x, IMG_CLASS_CLIP, next);
    if (result == 0) result = next->saveClip(next);
    if (result == 0) result = IMG_CommandSequence_EmitMask(m, next, r, IMG_CommandSequence_ClipCount(x) == 0, nullptr);
    if (result == 0) result = IMG_CommandSequence_StartState(x, IMG_CLASS_COLOR | IMG_CLASS_ATTRIBUTE, next);
    if (result == 0) result = ReplayThrough(x, next, 62, keeper, c->stopCommand);
    if (result == 0) result = IMG_RopSequence_ReleaseStep(c, m);
    if (result == 0) result = next->restoreClip(next);
    if (IMG_CommandConverter_Release(keeper) != 0) result = -1;
    return result;
}

// Replaces XOR, mask, XOR by the mask and one plain drawing. Only the second drawn step is
// replayed: outside the mask the two XORs cancel, and inside it the result is the picture itself,
// so the first drawn step is released undrawn, as is the optional no-op step.
int32_t ThreeStepReplace(IMG_RopSequence* c, IMG_CommandFilter* next) {
    IMG_CommandSequence* x1 = ByRole(c, kDrawn, 1);
    IMG_CommandSequence* x2 = ByRole(c, kDrawn, 2);
    IMG_CommandSequence* m = ByRole(c, kMask | kPatternMask);
    IMG_CommandSequence* n = ByRole(c, kNoOp);
    if (x1 == nullptr || x2 == nullptr || m == nullptr) return -1;
    const int32_t r = IMG_RopSequence_RowOfStep(c, m)->colour;
    IMG_CommandConverter* keeper = nullptr;
    if (IMG_CommandSequence_ClipKeeper(x2, m, r, &keeper) != 0) return -1;
    if (IMG_RopSequence_RowOfStep(c, m)->role == kPatternMask) {
        // The drawn step paints through the mask step's pattern.
        IMG_Command* fill = nullptr;
        IMG_Command* stroke = nullptr;
        int32_t drawMode = 0;
        IMG_CommandConverter* pm = nullptr;
        if (IMG_CommandSequence_FirstDrawingColors(m, &fill, &stroke, &drawMode) == 0)
            pm = IMG_CommandConverterScToPm_Create(c->context, drawMode != 0 ? stroke : fill, 0);
        if (pm == nullptr) {
            IMG_CommandConverter_Release(keeper);
            return -1;
        }
        // Leaves one converter to pass on and release at the end: the pattern converter alone, or
        // the clip keeper with it appended. The local reference is given up right after the
        // append, so from here on keeper stands for the whole chain.
        if (keeper == nullptr) {
            keeper = pm;
        } else {
            IMG_CommandConverter_Append(keeper, pm);
            IMG_CommandConverter_Release(pm);
        }
    }
    // The operation is taken from the first drawn step, so this must come before that step is
    // released.
    int32_t result = IMG_CommandSequence_CopyRop(x1, next);
    if (result == 0) result = IMG_RopSequence_ReleaseStep(c, x1);
    if (result == 0 && n != nullptr) result = IMG_RopSequence_ReleaseStep(c, n);
    // The mask is emitted with its own colours and attributes but under the clip of the picture.
    // The picture's colours and attributes follow only after the mask, since sending them earlier
    // would have the mask drawn with them.
    if (result == 0) result = IMG_CommandSequence_StartState(m, IMG_CLASS_COLOR | IMG_CLASS_ATTRIBUTE, next);
    if (result == 0) result = IMG_CommandSequence_StartState(x2, IMG_CLASS_CLIP, next);
    if (result == 0) result = next->saveClip(next);
    if (result == 0)
        result = IMG_CommandSequence_EmitMask(m, next, r, IMG_CommandSequence_ClipCount(x2) == 0, nullptr);
    if (result == 0) result = IMG_CommandSequence_StartState(x2, IMG_CLASS_COLOR | IMG_CLASS_ATTRIBUTE, next);
    if (result == 0) result = ReplayThrough(x2, next, 62, keeper, c->stopCommand);
    if (result == 0) result = IMG_RopSequence_ReleaseStep(c, m);
    if (result == 0) result = next->restoreClip(next);
    if (IMG_CommandConverter_Release(keeper) != 0) result = -1;
    return result;
}

// Replaces the four steps by the mask and one recoloured replay of the second drawn step. The last
// step is never replayed, as its effect lives on in the recolouring, and it is the one step not
// released here, because Replace still resets its start state.
int32_t FourStepReplace(IMG_RopSequence* c, IMG_CommandFilter* next) {
    IMG_CommandSequence* x1 = ByRole(c, kDrawn, 1);
    IMG_CommandSequence* x2 = ByRole(c, kDrawn, 2);
    IMG_CommandSequence* x3 = ByRole(c, kDrawn, 3);
    IMG_CommandSequence* m = ByRole(c, kMask);
    if (x1 == nullptr || x2 == nullptr || x3 == nullptr || m == nullptr) return -1;
    // The picture takes the colour the last step lays over the mask's shape.
    IMG_Command* fill = nullptr;
    IMG_Command* stroke = nullptr;
    int32_t drawMode = 0;
    if (IMG_CommandSequence_FirstDrawingColors(x3, &fill, &stroke, &drawMode) != 0) return -1;
    const IMG_SolidColorView* solid = IMG_Command_SolidColor(drawMode != 0 ? stroke : fill);
    if (solid == nullptr) return -1;
    const int32_t r = IMG_RopSequence_RowOfStep(c, m)->colour;
    IMG_CommandConverter* keeper = nullptr;
    if (IMG_CommandSequence_ClipKeeper(x2, m, r, &keeper) != 0) return -1;
    IMG_CommandConverter* recolour = IMG_CommandConverterDiColor_Create(c->context, solid->colorSpace, solid->colour, 0);
    IMG_CommandConverter* converter = recolour;
    // Same ownership rule as in ThreeStepReplace: after the append a single release of converter
    // covers both. With no keeper the recolouring converter is used alone.
    if (recolour != nullptr && keeper != nullptr) {
        IMG_CommandConverter_Append(keeper, recolour);
        IMG_CommandConverter_Release(recolour);
        converter = keeper;
    }
    // Tested before anything is sent to the next filter, so a failed allocation leaves the output
    // untouched.
    if (recolour == nullptr) {
        if (keeper != nullptr) IMG_CommandConverter_Release(keeper);
        return -1;
    }
    int32_t result = IMG_CommandSequence_CopyRop(x1, next);
    if (result == 0) result = IMG_RopSequence_ReleaseStep(c, x1);
    if (result == 0)
        result = IMG_CommandSequence_StartState(m, IMG_CLASS_COLOR | IMG_CLASS_ATTRIBUTE | IMG_CLASS_CLIP, next);
    if (result == 0) result = IMG_CommandSequence_StartState(x2, IMG_CLASS_CLIP, next);
    if (result == 0) result = next->saveClip(next);
    if (result == 0)
        result = IMG_CommandSequence_EmitMask(m, next, r, IMG_CommandSequence_ClipCount(x2) == 0, nullptr);
    if (result == 0) result = IMG_CommandSequence_StartState(x2, IMG_CLASS_COLOR | IMG_CLASS_ATTRIBUTE, next);
    if (result == 0) result = ReplayThrough(x2, next, 254, converter, c->stopCommand);
    if (result == 0) result = IMG_RopSequence_ReleaseStep(c, m);
    if (result == 0) result = next->restoreClip(next);
    if (result == 0) result = IMG_RopSequence_ReleaseStep(c, x2);
    if (IMG_CommandConverter_Release(converter) != 0) result = -1;
    return result;
}

int32_t Destroy(IMG_RopSequence* c) {
    // A detached candidate is no longer listed in its steps, either because DetachOthers took it
    // out or because registration never succeeded, so the steps must not be touched. Steps
    // consumed by a replacement are null and skipped.
    if (c->detached == 0)
        for (int32_t k = 0; k <= c->matched; ++k)
            if (c->steps[k].step != nullptr) IMG_CommandSequence_UnregisterCandidate(c->steps[k].step, c);
    IMG_RopSequence_ReleaseChecks(c);
    if (c->completion != nullptr) IMG_DrawingAttribute_Destroy(c->completion);
    IMG_Memory_Free(c->context->memory, c);
    return 0;
}

// The functions that differ between kinds. The table index selects the entry here, in kLines and
// in IMG_ROP_SEQUENCE_TABLES, so the three arrays must keep the same order.
struct KindSlots {
    int32_t (*replace)(IMG_RopSequence*, IMG_CommandFilter*);
    int32_t (*isComplete)(IMG_RopSequence*, uint8_t*);
    const uint32_t* (*maskPair)(IMG_RopSequence*, int32_t);
};
// By table: 4Step, 3Step, 2Step, 1Step, NoDraw.
constexpr KindSlots kKinds[5] = {
    {FourStepReplace, FourStepComplete, NoPair},   {ThreeStepReplace, ThreeStepComplete, NoPair},
    {TwoStepReplace, TwoStepComplete, EntryPair},  {OneStepReplace, OneStepComplete, NoPair},
    {NoDrawReplace, NoDrawComplete, NoPair},
};

// The full Replace slot around the kind's replacement.
int32_t Replace(IMG_RopSequence* c, IMG_CommandFilter* next) {
    // The checks were built on steps the replacement is about to release, so they go first.
    IMG_RopSequence_ReleaseChecks(c);
    int32_t result = kKinds[c->table].replace(c, next);
    // Read after the replacement, which clears the steps it consumed. The last step survives in
    // every kind, and commands recorded in it after completion have to start from the state saved
    // at completion, not from the step's original one.
    IMG_CommandSequence* last = c->steps[c->matched].step;
    if (result == 0 && last != nullptr && c->completion != nullptr &&
        IMG_CommandSequence_ResetStartState(last, c->completion) != 0)
        result = -1;
    // Cleared after destruction so that the candidate's own destroy does not free the state a
    // second time.
    if (c->completion != nullptr) IMG_DrawingAttribute_Destroy(c->completion);
    c->completion = nullptr;
    return result;
}

// The row for a new step, or null.
const IMG_RopStep* FindRow(IMG_RopSequence* c, int32_t kind, int32_t code) {
    // Walks rows and matched steps side by side to find the row of the last match, passing over
    // optional rows that were left out. With 3Step rows 0 and 2 matched, row 0 moves j to 1,
    // optional row 1 is passed, and row 2 gives position 2.
    int32_t position = -1;
    int32_t j = 0;
    for (int32_t i = 0; i < c->stepCount && j <= c->matched; ++i) {
        const IMG_RopStep* row = &c->entry[i];
        if (c->steps[j].row == row) {
            if (j == c->matched) {
                position = i;
                break;
            }
            ++j;
        } else if (row->required != 0) {
            return nullptr;
        }
    }
    if (position < 0) return nullptr;
    // The next step may be any optional row directly ahead or the first required one, but nothing
    // beyond that. After 3Step row 0 a ROP2 11 matches row 1, while a ROP2 13 passes over it and
    // matches row 2.
    for (int32_t i = position + 1; i < c->stepCount; ++i) {
        const IMG_RopStep* row = &c->entry[i];
        if (row->ropKind == kind && row->ropCode == code) return row;
        if (row->required != 0) return nullptr;
    }
    return nullptr;
}

IMG_RopSequence* CreateOne(IMG_Context* context, IMG_RopReducer* reducer, int32_t table, int32_t e,
                           IMG_CommandSequence* s, bool* failed) {
    *failed = false;
    const IMG_RopSequenceTable& t = IMG_ROP_SEQUENCE_TABLES[table];
    // Entries lie one after another in a flat array: entry 2 of the 3Step table begins at row 2 *
    // 4 = 8. A different first operation returns null with *failed still false, which is an
    // ordinary mismatch.
    const IMG_RopStep* first = &t.rows[e * t.stepCount];
    if (first->ropKind != s->ropKind || first->ropCode != s->ropCode) return nullptr;
    auto* c = static_cast<IMG_RopSequence*>(IMG_Memory_Alloc(context->memory, sizeof(IMG_RopSequence)));
    if (c == nullptr) {
        IMG_Log(context, "Cannot allocate object %s file = %s line = %d\n", t.objectName, kUnit, kLines[table]);
        *failed = true;
        return nullptr;
    }
    // Zeroed fields carry meaning: matched 0 says that step 0 is the last matched one, and the
    // null checks and completion let Destroy run on a half-built candidate.
    std::memset(c, 0, sizeof *c);
    c->context = context;
    c->reducer = reducer;
    c->table = table;
    c->entry = first;
    c->stepCount = t.stepCount;
    c->entryIndex = e;
    c->steps[0] = IMG_RopMatchedStep{first, s};
    c->destroy = Destroy;
    c->replace = Replace;
    c->isComplete = kKinds[table].isComplete;
    c->maskPair = kKinds[table].maskPair;
    if (MakeChecks(c, first, s) != 0 || IMG_CommandSequence_RegisterCandidate(s, c) != 0) {
        c->detached = 1;  // not registered (or the registration is what failed)
        Destroy(c);
        *failed = true;
        return nullptr;
    }
    return c;
}

IMG_RopVerdict Reject(const char* message, IMG_Command* command = nullptr) {
    return IMG_RopVerdict{IMG_VERDICT_REJECTED, message, command};
}

}  // namespace

// Returns how many candidates were made, which can be several, since entries share first
// operations: four of the six 3Step entries begin with ROP2 7. Once capacity is reached the
// remaining entries are not tried. A failure destroys those already made, and their pointers in
// out are then stale.
int32_t IMG_RopSequence_CreateAll(IMG_Context* context, IMG_RopReducer* reducer, int32_t table,
                                  IMG_CommandSequence* step0, IMG_RopSequence** out, int32_t capacity) {
    const IMG_RopSequenceTable& t = IMG_ROP_SEQUENCE_TABLES[table];
    int32_t made = 0;
    for (int32_t e = 0; e < t.entryCount && made < capacity; ++e) {
        bool failed = false;
        IMG_RopSequence* c = CreateOne(context, reducer, table, e, step0, &failed);
        if (failed) {
            for (int32_t k = 0; k < made; ++k) out[k]->destroy(out[k]);
            return -1;
        }
        if (c != nullptr) out[made++] = c;
    }
    return made;
}

// Carries on after a failed release and clears both slots in any case, so a repeated call finds
// nothing left to release.
int32_t IMG_RopSequence_ReleaseChecks(IMG_RopSequence* c) {
    int32_t result = 0;
    for (IMG_CommandCheck*& check : c->checks) {
        if (IMG_CommandCheck_Release(check) != 0) result = -1;
        check = nullptr;
    }
    return result;
}

// Completion happens once. The working state and the last command are captured at that moment and
// kept, so later calls report 1 without taking them again, even if the last step has grown since.
int32_t IMG_RopSequence_TryComplete(IMG_RopSequence* c, uint8_t* complete) {
    *complete = c->complete;
    if (c->complete != 0) return 0;
    if (c->isComplete(c, complete) != 0) return -1;
    if (*complete == 0) return 0;
    c->completion = IMG_DrawingAttribute_Copy(IMG_RopReducer_Working(c->reducer));
    if (c->completion == nullptr) return -1;
    c->stopCommand = IMG_CommandSequence_LastCommand(c->steps[c->matched].step);
    c->complete = 1;
    return 0;
}

// Called with a step that follows the matched ones. Completion is tried first, because a one-step
// chain can be finished only when its step has closed; on COMPLETE the new step stays outside the
// chain.
int32_t IMG_RopSequence_MatchStep(IMG_RopSequence* c, IMG_CommandSequence* s, IMG_RopVerdict* verdict) {
    if (IMG_RopSequence_ReleaseChecks(c) != 0) return -1;
    uint8_t complete = 0;
    if (IMG_RopSequence_TryComplete(c, &complete) != 0) return -1;
    if (complete != 0) {
        *verdict = IMG_RopVerdict{IMG_VERDICT_COMPLETE, nullptr, nullptr};
        return 0;
    }
    if (c->steps[c->matched].step == nullptr || c->steps[c->matched].step->drawingCount == 0) {
        *verdict = Reject("No Drawing Command");
        return 0;
    }
    const IMG_RopStep* row = FindRow(c, s->ropKind, s->ropCode);
    // The second condition keeps the index within steps[4].
    if (row == nullptr || c->matched >= 3) {
        *verdict = Reject("Unsupported");
        return 0;
    }
    ++c->matched;
    c->steps[c->matched] = IMG_RopMatchedStep{row, s};
    if (IMG_CommandSequence_RegisterCandidate(s, c) != 0) return -1;
    if (MakeChecks(c, row, s) != 0) return -1;
    *verdict = IMG_RopVerdict{IMG_VERDICT_MATCHING, nullptr, nullptr};
    return 0;
}

// The first failing check rejects the candidate and supplies message and command. A chain that
// becomes complete during this call is still reported as MATCHING; the next verdict asked for says
// COMPLETE, and the checks are no longer evaluated from then on.
int32_t IMG_RopSequence_Evaluate(IMG_RopSequence* c, IMG_RopVerdict* verdict) {
    if (c->complete != 0) {
        *verdict = IMG_RopVerdict{IMG_VERDICT_COMPLETE, nullptr, nullptr};
        return 0;
    }
    for (IMG_CommandCheck* check : c->checks) {
        if (check == nullptr) continue;
        IMG_CommandCheckResult result{};
        if (IMG_CommandCheck_Evaluate(check, &result) != 0) return -1;
        if (result.ok == 0) {
            *verdict = Reject(result.message, result.command);
            return 0;
        }
    }
    uint8_t complete = 0;
    if (IMG_RopSequence_TryComplete(c, &complete) != 0) return -1;
    *verdict = IMG_RopVerdict{IMG_VERDICT_MATCHING, nullptr, nullptr};
    return 0;
}

// No further step will come, so a chain that is still open can only be rejected.
int32_t IMG_RopSequence_EndVerdict(IMG_RopSequence* c, IMG_RopVerdict* verdict) {
    if (IMG_RopSequence_ReleaseChecks(c) != 0) return -1;
    uint8_t complete = 0;
    if (IMG_RopSequence_TryComplete(c, &complete) != 0) return -1;
    *verdict = complete != 0 ? IMG_RopVerdict{IMG_VERDICT_COMPLETE, nullptr, nullptr} : Reject("Unsupported");
    return 0;
}

// Leaves this candidate as the only one registered with its steps. The others are marked detached,
// so destroying them later does not reach into steps that a replacement may already have released.
int32_t IMG_RopSequence_DetachOthers(IMG_RopSequence* c) {
    for (int32_t k = 0; k <= c->matched; ++k) {
        IMG_CommandSequence* s = c->steps[k].step;
        if (s == nullptr) continue;
        for (IMG_RopSequence*& other : s->candidates)
            if (other != nullptr && other != c) {
                other->detached = 1;
                other = nullptr;
            }
    }
    return 0;
}

// n counts down only on steps whose role fits. For the third drawn step of a 4Step chain with
// roles 1, 2, 1, 1 it falls to 2, 1 and 0 at indexes 0, 2 and 3. A released step keeps its row and
// still counts, but yields null.
IMG_CommandSequence* IMG_RopSequence_StepByRole(IMG_RopSequence* c, int32_t roleMask, int32_t n) {
    for (int32_t k = 0; k <= c->matched; ++k)
        if ((c->steps[k].row->role & roleMask) != 0 && --n == 0) return c->steps[k].step;
    return nullptr;
}

const IMG_RopStep* IMG_RopSequence_RowOfStep(IMG_RopSequence* c, IMG_CommandSequence* s) {
    for (int32_t k = 0; k <= c->matched; ++k)
        if (c->steps[k].step == s) return c->steps[k].row;
    return nullptr;
}

// The candidate's pointer is cleared before the reducer releases the step, so neither Destroy nor
// Replace can reach it afterwards.
int32_t IMG_RopSequence_ReleaseStep(IMG_RopSequence* c, IMG_CommandSequence* s) {
    for (int32_t k = 0; k <= c->matched; ++k)
        if (c->steps[k].step == s) c->steps[k].step = nullptr;
    return IMG_RopReducer_ReleaseStep(c->reducer, s);
}
