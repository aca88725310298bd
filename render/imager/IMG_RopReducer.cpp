// The raster-operation reducer: steps, candidates, the memory budget, the
// winner and the replay of what is not reduced.
#include "render/imager/IMG_RopReducer.h"

#include <cstring>
#include <initializer_list>

#include "render/imager/IMG_MemoryContext.h"
#include "render/imager/IMG_RopSequence.h"

// State of one recording. Commands are collected in steps, one per raster-operation mode, while
// candidates are the reduction patterns that still fit them. Both arrays can have null gaps: a
// rejected candidate or a released step leaves its slot empty and the others do not move. A null
// working attribute marks a reducer that has been cancelled.
struct IMG_RopReducer {
    IMG_Context* context;
    int32_t stepIndex;                  // last opened step, 0-3
    int32_t traceNumber;
    IMG_DrawingAttribute* start;        // the filter's snapshot, owned
    IMG_DrawingAttribute* working;      // every recorded command applied
    IMG_CommandSequence* steps[4];
    IMG_RopSequence* candidates[4];
};

namespace {

constexpr const char* kUnit = "..\\..\\..\\..\\Library\\Decomposer\\Imager\\RopReduction\\src\\IMG_RopReducer";

// Clearing the slot lets the later loops skip it and makes a second call harmless.
void DestroyCandidate(IMG_RopReducer* r, int32_t slot) {
    if (r->candidates[slot] == nullptr) return;
    r->candidates[slot]->destroy(r->candidates[slot]);
    r->candidates[slot] = nullptr;
}

const char* Rop(int32_t kind) { return kind == 0 ? "R2" : "R3"; }

// Statistics of the existing steps among steps[0..count).
int32_t Gather(IMG_CommandSequence* const* steps, int32_t count, IMG_RopStepStatistics stats[4]) {
    int32_t n = 0;
    // Missing steps are skipped and the results packed to the front, so the returned count may be
    // lower than the one passed in.
    for (int32_t k = 0; k < count; ++k)
        if (steps[k] != nullptr) IMG_CommandSequence_Statistics(steps[k], &stats[n++]);
    return n;
}

// "%4d:%dStep %s (R3 102 - ...) (counts) (bytes) -> OK", from statistics taken before the replay.
void TraceSteps(IMG_RopReducer* r, const IMG_RopStepStatistics* stats, int32_t n, const char* what, int32_t result) {
    IMG_Log(r->context, "%4d:%dStep %s ", r->traceNumber, n, what);
    IMG_Log(r->context, "(");
    for (int32_t k = 0; k < n; ++k) IMG_Log(r->context, "%s%s %3d", k == 0 ? "" : " - ", Rop(stats[k].ropKind), stats[k].ropCode);
    IMG_Log(r->context, ") (");
    for (int32_t k = 0; k < n; ++k) IMG_Log(r->context, "%6d ", stats[k].commandCount);
    IMG_Log(r->context, ") (");
    for (int32_t k = 0; k < n; ++k) IMG_Log(r->context, "%8d ", stats[k].totalBytes);
    IMG_Log(r->context, ") -> %s\n", result == 0 ? "OK" : "NG");
}

void Report(IMG_RopReducer* r, const char* message, IMG_Command* command) {
    // A replacement may have released the current step, and SetRopMode has no command, so zeros
    // are printed for whichever is absent.
    IMG_CommandSequence* s = r->steps[r->stepIndex];
    IMG_Log(r->context, "%4d:%s No.%d DrawingCommand 0x%x step %d rop (%d %3d)\n", r->traceNumber, message,
            s != nullptr ? s->drawingCount : 0, command != nullptr ? command->code : 0, r->stepIndex,
            s != nullptr ? s->ropKind : 0, s != nullptr ? s->ropCode : 0);
}

// Replays steps first..last unchanged, each step's commands leaving it.
int32_t ReplaySteps(IMG_RopReducer* r, IMG_CommandFilter* next, int32_t first, int32_t last) {
    IMG_CommandSequence* range[4] = {};
    // Shifted to start at 0, because Gather counts from the front of its array.
    for (int32_t k = first; k <= last; ++k) range[k - first] = r->steps[k];
    IMG_RopStepStatistics stats[4];
    // Taken now because the replay below empties the steps.
    const int32_t n = Gather(range, last - first + 1, stats);
    int32_t result = 0;
    bool started = false;
    for (int32_t k = first; k <= last && result == 0; ++k) {
        IMG_CommandSequence* s = r->steps[k];
        if (s == nullptr) continue;
        // The first step that exists sends the starting state; later steps in the range build on
        // what was replayed before them.
        if (!started) {
            started = true;
            result = IMG_CommandSequence_StartState(s, 79, next);
            if (result != 0) break;
        }
        // The starting state sent the open path once; the steps must not send it again.
        const IMG_ReplaySpec spec{255, 0, nullptr, nullptr, nullptr, 1};
        result = IMG_CommandSequence_Replay(s, next, &spec);
    }
    TraceSteps(r, stats, n, "Cancelled", result);
    return result;
}

// Both attributes are destroyed even if the first fails. The null working pointer left behind
// makes AddCommand, SetRopMode and Finish refuse further work.
int32_t DropAttributes(IMG_RopReducer* r) {
    int32_t result = 0;
    for (IMG_DrawingAttribute** a : {&r->start, &r->working}) {
        if (*a != nullptr && IMG_DrawingAttribute_Destroy(*a) != 0) result = -1;
        *a = nullptr;
    }
    return result;
}

// Gives up the reduction and sends what was recorded to the next filter. The candidates go first
// because they point at the steps the replay empties. An earlier failure does not stop the replay;
// it only turns the result into -1. The status may be null, as Finish and the public Cancel pass
// it.
int32_t Cancel(IMG_RopReducer* r, IMG_CommandFilter* next, int32_t* status) {
    if (status != nullptr) *status = IMG_ROP_CANCELLED;
    int32_t result = DropAttributes(r);
    for (int32_t k = 0; k < 4; ++k) DestroyCandidate(r, k);
    if (ReplaySteps(r, next, 0, r->stepIndex) != 0) result = -1;
    return result;
}

// Draws the winner's replacement, then replays the steps it left over. The status is written
// without a null check, so callers must supply one.
int32_t Apply(IMG_RopReducer* r, int32_t winnerSlot, IMG_CommandFilter* next, int32_t* status) {
    IMG_RopSequence* w = r->candidates[winnerSlot];
    IMG_CommandSequence* matched[4] = {};
    // The matched field is the index of the last matched step, not a count, hence <= here and + 1
    // below.
    for (int32_t k = 0; k <= w->matched; ++k) matched[k] = w->steps[k].step;
    const int32_t matchedCount = w->matched + 1;
    // Must run while the other candidates still exist, as the next loop destroys them.
    IMG_RopSequence_DetachOthers(w);
    for (int32_t k = 0; k < 4; ++k)
        if (k != winnerSlot && r->candidates[k] != nullptr) DestroyCandidate(r, k);
    // The trace reads the steps before the replacement consumes them.
    IMG_RopStepStatistics before[4];
    const int32_t n = Gather(matched, matchedCount, before);
    const int32_t result = w->replace(w, next);
    TraceSteps(r, before, n, "Reduced  ", result);
    w->detached = 1;
    // The replacement may have cleared some step pointers; the winner is unregistered from the
    // remaining ones before it is destroyed.
    for (int32_t k = 0; k <= w->matched; ++k)
        if (w->steps[k].step != nullptr) IMG_CommandSequence_UnregisterCandidate(w->steps[k].step, w);
    DestroyCandidate(r, winnerSlot);
    // Tested only after the clean-up, so the winner is released on failure too.
    if (result != 0) return -1;
    *status = IMG_ROP_REDUCED;
    // Each unbroken run of remaining steps is replayed on its own and so sends its own starting
    // state. If step 1 of 0-3 was released, the runs are 0-0 and 2-3.
    for (int32_t k = 0; k <= r->stepIndex; ++k) {
        if (r->steps[k] == nullptr) continue;
        int32_t last = k;
        while (last + 1 <= r->stepIndex && r->steps[last + 1] != nullptr) ++last;
        IMG_Log(r->context, "%4d:Remained Steps %d - %d\n", r->traceNumber, k, last);
        if (ReplaySteps(r, next, k, last) != 0) return -1;
        // The loop's increment then moves past the run to the gap or the end.
        k = last;
    }
    return 0;
}

// Winner: the best complete candidate when it is also the longest one; -1 none, -2 failure.
int32_t Winner(IMG_RopReducer* r) {
    // A complete candidate must wait while a longer one survives. With slot 0 complete at 2 steps
    // and slot 1 incomplete at 3, longest is 1 and best is 0, so the result is -1 and recording
    // goes on. If slot 1 is rejected later, slot 0 wins. On equal lengths the lower slot is kept.
    int32_t longest = -1, best = -1;
    for (int32_t k = 0; k < 4; ++k) {
        IMG_RopSequence* c = r->candidates[k];
        if (c == nullptr) continue;
        if (longest < 0 || c->stepCount > r->candidates[longest]->stepCount) longest = k;
        uint8_t complete = 0;
        if (IMG_RopSequence_TryComplete(c, &complete) != 0) return -2;
        if (complete != 0 && (best < 0 || c->matched > r->candidates[best]->matched)) best = k;
    }
    return best >= 0 && best == longest ? best : -1;
}

// After candidates were judged: apply a winner, keep recording, or cancel.
int32_t Decide(IMG_RopReducer* r, IMG_CommandFilter* next, int32_t* status, IMG_Command* command, bool fromCommand) {
    bool any = false;
    for (IMG_RopSequence* c : r->candidates) any = any || c != nullptr;
    // With no pattern left, holding commands back has no use, so they are replayed at once.
    // SetRopMode has already logged its rejections, so the extra line is for commands.
    if (!any) {
        if (fromCommand) Report(r, "No Candidate", command);
        return Cancel(r, next, status);
    }
    const int32_t w = Winner(r);
    if (w == -2) return -1;
    if (w >= 0) return Apply(r, w, next, status);
    *status = IMG_ROP_RECORDING;
    return 0;
}

// A step starts from the working attribute, which has the commands of the earlier steps applied.
IMG_CommandSequence* NewStep(IMG_RopReducer* r, int32_t kind, int32_t code) {
    return IMG_CommandSequence_Create(r->context, kind, code, r->working);
}

}  // namespace

// Computed in double and truncated: 1000 gives 372.5, so 372.
int64_t IMG_RopReducer_BudgetLimit(int32_t dlAreaSize) {
    return static_cast<int64_t>(static_cast<double>(dlAreaSize) * 0.3725);
}

IMG_DrawingAttribute* IMG_RopReducer_Working(IMG_RopReducer* r) { return r->working; }
IMG_RopSequence* IMG_RopReducer_Candidate(IMG_RopReducer* r, int32_t slot) { return r->candidates[slot]; }

// The slot is cleared before the step is destroyed, so neither a later replay nor Destroy meets it
// again. A step this reducer does not hold gives -1.
int32_t IMG_RopReducer_ReleaseStep(IMG_RopReducer* r, IMG_CommandSequence* step) {
    for (IMG_CommandSequence*& s : r->steps)
        if (s == step) {
            s = nullptr;
            return IMG_CommandSequence_Destroy(step);
        }
    return -1;
}

IMG_RopReducer* IMG_RopReducer_Create(IMG_Context* context, IMG_DrawingAttribute* snapshot, int32_t traceNumber,
                                      int32_t kind, int32_t code) {
    auto* r = static_cast<IMG_RopReducer*>(IMG_Memory_Alloc(context->memory, sizeof(IMG_RopReducer)));
    if (r == nullptr) {
        IMG_Log(context, "Cannot allocate object %s file = %s line = %d\n", "IMG_RopReducer", kUnit, 239);
        // The snapshot belongs to this function from the call on, so it is released here as well.
        IMG_DrawingAttribute_Destroy(snapshot);
        return nullptr;
    }
    // Null pointers throughout let IMG_RopReducer_Destroy clean up after a failure at any later
    // point.
    std::memset(r, 0, sizeof *r);
    r->context = context;
    r->traceNumber = traceNumber;
    r->start = snapshot;
    r->working = IMG_DrawingAttribute_Copy(snapshot);
    bool ok = r->working != nullptr;
    if (ok) r->steps[0] = NewStep(r, kind, code);
    ok = ok && r->steps[0] != nullptr;
    for (int32_t table = 0; ok && table < 5; ++table) {
        IMG_RopSequence* made[5] = {};
        const int32_t n = IMG_RopSequence_CreateAll(context, r, table, r->steps[0], made, 5);
        if (n < 0) {
            ok = false;
            break;
        }
        for (int32_t k = 0; k < n; ++k) {
            // Candidates from the different tables share the four slots, each taking the first
            // free one.
            int32_t slot = 0;
            while (slot < 4 && r->candidates[slot] != nullptr) ++slot;
            if (slot == 4) {
                // A candidate without a slot fails the create. With three slots taken and two
                // made, the first fills slot 3 and the second is destroyed here; those already
                // placed are left to IMG_RopReducer_Destroy.
                for (int32_t j = k; j < n; ++j) made[j]->destroy(made[j]);
                ok = false;
                break;
            }
            r->candidates[slot] = made[k];
        }
    }
    if (!ok) {
        IMG_RopReducer_Destroy(r);
        return nullptr;
    }
    return r;
}

// Discards what is still recorded without replaying it, so Cancel or Finish must come first if the
// output is wanted. It carries on past a failure and reports -1 at the end.
int32_t IMG_RopReducer_Destroy(IMG_RopReducer* r) {
    if (r == nullptr) return -1;
    int32_t result = DropAttributes(r);
    for (int32_t k = 0; k < 4; ++k) DestroyCandidate(r, k);
    for (IMG_CommandSequence*& s : r->steps) {
        if (s != nullptr && IMG_CommandSequence_Destroy(s) != 0) result = -1;
        s = nullptr;
    }
    IMG_Memory_Free(r->context->memory, r);
    return result;
}

int32_t IMG_RopReducer_SetRopMode(IMG_RopReducer* r, int32_t kind, int32_t code, IMG_CommandFilter* next,
                                  int32_t* status) {
    if (r->working == nullptr || r->steps[r->stepIndex] == nullptr) return -1;
    // The current step is closed before its successor is created or a cancel replays it.
    IMG_CommandSequence_Close(r->steps[r->stepIndex]);
    // Four steps are the maximum, so a fifth mode ends the reduction.
    if (r->stepIndex == 3) return Cancel(r, next, status);
    IMG_CommandSequence* s = NewStep(r, kind, code);
    if (s == nullptr) {
        // Step numbers in the log count from 1 and stepIndex has not moved yet, so index 0 prints
        // No2. The rejection message below adds 1 because the index has advanced by then.
        IMG_Log(r->context, "%4d:%s No%d SetRopMode(%d %3d)\n", r->traceNumber, "No Memory", r->stepIndex + 2, kind,
                code);
        return Cancel(r, next, status);
    }
    // Stored before matching, so the reducer owns the step even if a match fails.
    r->steps[++r->stepIndex] = s;
    for (int32_t k = 0; k < 4; ++k) {
        IMG_RopSequence* c = r->candidates[k];
        if (c == nullptr) continue;
        IMG_RopVerdict v{};
        if (IMG_RopSequence_MatchStep(c, s, &v) != 0) return -1;
        if (v.status == IMG_VERDICT_REJECTED) {
            IMG_Log(r->context, "%4d:%s No%d SetRopMode(%d %3d)\n", r->traceNumber, v.message, r->stepIndex + 1,
                    kind, code);
            DestroyCandidate(r, k);
        }
    }
    return Decide(r, next, status, nullptr, false);
}

int32_t IMG_RopReducer_AddCommand(IMG_RopReducer* r, IMG_Command* command, IMG_CommandFilter* next,
                                  int32_t* status) {
    // A reducer whose cancel failed has given up its state: it takes nothing more.
    if (r->working == nullptr) {
        IMG_Command_Release(command);
        return -1;
    }
    // The command is not in the step when this fails. It is therefore replayed by hand after the
    // cancelled steps, which keeps the drawing order, and then released.
    if (IMG_CommandSequence_Append(r->steps[r->stepIndex], command, r->working) != 0) {
        Report(r, "No Memory", command);
        const int32_t cancelled = Cancel(r, next, status);
        const int32_t replayed = command->replay(command, next, 1);
        const int32_t released = IMG_Command_Release(command);
        return cancelled == 0 && replayed == 0 && released == 0 ? 0 : -1;
    }
    // Counts what the existing steps still hold, in 64 bits so the sum cannot wrap.
    int64_t sum = 0;
    for (int32_t k = 0; k <= r->stepIndex; ++k)
        if (r->steps[k] != nullptr) sum += r->steps[k]->bytesRecorded - r->steps[k]->bytesReplaced;
    const int64_t limit = IMG_RopReducer_BudgetLimit(IMG_Memory_DLAreaSize(r->context->memory));
    // Reaching the limit is enough to cancel: with a limit of 372, 371 goes on and 372 does not.
    // The command is already in its step, so the cancel replays it too.
    if (sum >= limit) {
        Report(r, "No Memory", command);
        return Cancel(r, next, status);
    }
    for (int32_t k = 0; k < 4; ++k) {
        IMG_RopSequence* c = r->candidates[k];
        if (c == nullptr) continue;
        IMG_RopVerdict v{};
        if (IMG_RopSequence_Evaluate(c, &v) != 0) return -1;
        if (v.status == IMG_VERDICT_REJECTED) {
            // Names the command the verdict blames, which need not be the one just added.
            Report(r, v.message, v.command);
            DestroyCandidate(r, k);
        }
    }
    return Decide(r, next, status, command, true);
}

int32_t IMG_RopReducer_Cancel(IMG_RopReducer* r, IMG_CommandFilter* next) { return Cancel(r, next, nullptr); }

// Ends the recording with either a reduction or a full replay.
int32_t IMG_RopReducer_Finish(IMG_RopReducer* r, IMG_CommandFilter* next) {
    if (r->working == nullptr) return -1;
    if (r->steps[r->stepIndex] != nullptr) IMG_CommandSequence_Close(r->steps[r->stepIndex]);
    for (int32_t k = 0; k < 4; ++k) {
        IMG_RopSequence* c = r->candidates[k];
        if (c == nullptr) continue;
        IMG_RopVerdict v{};
        if (IMG_RopSequence_EndVerdict(c, &v) != 0) return -1;
        // No more steps will come, so incomplete candidates are dropped; otherwise a longer one
        // could keep Winner from choosing a complete one.
        if (v.status != IMG_VERDICT_COMPLETE) DestroyCandidate(r, k);
    }
    // Apply needs somewhere to write its status; the value is not used here.
    int32_t status = 0;
    const int32_t w = Winner(r);
    if (w == -2) return -1;
    if (w >= 0) return Apply(r, w, next, &status);
    // Without a winner the recorded commands go out unchanged.
    return Cancel(r, next, nullptr);
}
