// A candidate of the raster-operation reducer: it follows one entry of the
// sequence tables through the recorded steps, holds the checks its current
// row asks for, knows when its chain is complete and draws the chain's
// replacement. Operations return 0 or -1.
#pragma once

#include <cstdint>

#include "render/imager/IMG_CommandCheck.h"
#include "render/imager/IMG_CommandSequence.h"
#include "render/imager/IMG_RopSequenceTables.h"

struct IMG_RopReducer;

enum IMG_RopVerdictStatus : int32_t { IMG_VERDICT_MATCHING = 0, IMG_VERDICT_REJECTED = 1, IMG_VERDICT_COMPLETE = 2 };

struct IMG_RopVerdict {
    int32_t status;
    const char* message;   // rejected: why
    IMG_Command* command;  // rejected by a check: the offending command
};

struct IMG_RopMatchedStep {
    const IMG_RopStep* row;
    IMG_CommandSequence* step;  // null once a replacement consumed it
};

struct IMG_RopSequence {
    int32_t (*destroy)(IMG_RopSequence* candidate);
    int32_t (*replace)(IMG_RopSequence* candidate, IMG_CommandFilter* next);
    int32_t (*isComplete)(IMG_RopSequence* candidate, uint8_t* complete);
    const uint32_t* (*maskPair)(IMG_RopSequence* candidate, int32_t entryIndex);
    IMG_Context* context;
    const IMG_RopStep* entry;   // first row of the entry
    int32_t stepCount;          // rows of the entry
    int32_t entryIndex;
    int32_t matched;            // index of the last matched step; matched step i is the reducer's step i
    uint8_t detached;
    uint8_t complete;
    IMG_RopMatchedStep steps[4];
    IMG_RopReducer* reducer;
    IMG_Command* stopCommand;           // last command of the last matched step at completion
    IMG_DrawingAttribute* completion;   // the working state at completion
    IMG_CommandCheck* checks[2];
    int32_t table;                      // index into IMG_ROP_SEQUENCE_TABLES
};

// Candidates of table `table` whose first row is step0's raster operation, at most capacity.
int32_t IMG_RopSequence_CreateAll(IMG_Context* context, IMG_RopReducer* reducer, int32_t table,
                                  IMG_CommandSequence* step0, IMG_RopSequence** out, int32_t capacity);
int32_t IMG_RopSequence_MatchStep(IMG_RopSequence* candidate, IMG_CommandSequence* step, IMG_RopVerdict* verdict);
int32_t IMG_RopSequence_Evaluate(IMG_RopSequence* candidate, IMG_RopVerdict* verdict);
int32_t IMG_RopSequence_EndVerdict(IMG_RopSequence* candidate, IMG_RopVerdict* verdict);
int32_t IMG_RopSequence_TryComplete(IMG_RopSequence* candidate, uint8_t* complete);
int32_t IMG_RopSequence_DetachOthers(IMG_RopSequence* candidate);
int32_t IMG_RopSequence_ReleaseChecks(IMG_RopSequence* candidate);
// The n-th (from 1) matched step whose row shares a role bit with mask, or null.
IMG_CommandSequence* IMG_RopSequence_StepByRole(IMG_RopSequence* candidate, int32_t roleMask, int32_t n);
const IMG_RopStep* IMG_RopSequence_RowOfStep(IMG_RopSequence* candidate, IMG_CommandSequence* step);
int32_t IMG_RopSequence_ReleaseStep(IMG_RopSequence* candidate, IMG_CommandSequence* step);

// Reducer services the candidates use.
IMG_DrawingAttribute* IMG_RopReducer_Working(IMG_RopReducer* reducer);
IMG_RopSequence* IMG_RopReducer_Candidate(IMG_RopReducer* reducer, int32_t slot);
int32_t IMG_RopReducer_ReleaseStep(IMG_RopReducer* reducer, IMG_CommandSequence* step);
