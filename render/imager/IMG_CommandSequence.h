// One step of a running reduction: the commands recorded under one
// SetRopMode, the drawing state in force when the step began and the counts
// the candidates, checks and budget consult. Replays its commands unchanged,
// restricted to some classes, keeping or consuming them. Operations return 0
// or -1. Not thread-safe.
#pragma once

#include <cstdint>

#include "render/imager/IMG_CommandList.h"
#include "render/imager/IMG_DrawingAttribute.h"

struct IMG_RopSequence;
struct IMG_CommandConverter;

constexpr int32_t IMG_SEQUENCE_CANDIDATES = 4;

struct IMG_CommandSequence {
    IMG_Context* context;
    int32_t ropKind;               // 0 ROP2, 1 ROP3
    int32_t ropCode;
    uint8_t closed;                // the next SetRopMode arrived or the page finished
    int32_t drawingCount;          // class 16 or 32 commands recorded
    int32_t clipPathCount;         // ClipPath with clip mode 2
    int32_t initClipCount;
    int32_t rectangleClipCount;    // SetRectangleClip with clip mode 2
    int32_t bytesRecorded;         // sizes appended less sizes removed
    int32_t bytesReplaced;         // sizes an equal command of an earlier step replaced
    IMG_CommandList* commands;     // one reference each
    IMG_DrawingAttribute startState;
    IMG_RopSequence* candidates[IMG_SEQUENCE_CANDIDATES];  // not owned
};

// Argument of Replay.
struct IMG_ReplaySpec {
    int32_t classMask;             // bit 1 also sends the step's SetRopMode first
    int32_t keepMask;              // classMask & keepMask == 0: replayed commands leave the step
    IMG_DrawingAttribute* drawingState;  // kept up to date by a converter; may be null
    IMG_CommandConverter* converter;     // null: commands replay directly
    IMG_Command* stopCommand;            // replay ends after it; null: to the end
    uint8_t receiverHasPath;             // 1: the open path already reached the receiver (no resend)
};

struct IMG_RopStepStatistics {
    int32_t ropKind, ropCode;
    int32_t commandCount, drawingCount, attributeCount, clipCount;
    int32_t totalBytes, drawingBytes, attributeBytes, clipBytes;
};

IMG_CommandSequence* IMG_CommandSequence_Create(IMG_Context* context, int32_t kind, int32_t code,
                                                IMG_DrawingAttribute* state);
int32_t IMG_CommandSequence_Destroy(IMG_CommandSequence* sequence);
// The list takes over the caller's reference; on failure the command is not held.
int32_t IMG_CommandSequence_Append(IMG_CommandSequence* sequence, IMG_Command* command,
                                   IMG_DrawingAttribute* working);
int32_t IMG_CommandSequence_Close(IMG_CommandSequence* sequence);
IMG_Command* IMG_CommandSequence_LastCommand(IMG_CommandSequence* sequence);
int32_t IMG_CommandSequence_Replay(IMG_CommandSequence* sequence, IMG_CommandFilter* next, const IMG_ReplaySpec* spec);
int32_t IMG_CommandSequence_StartState(IMG_CommandSequence* sequence, uint32_t classMask, IMG_CommandFilter* next);
// The plain copy of the step's kind.
int32_t IMG_CommandSequence_CopyRop(IMG_CommandSequence* sequence, IMG_CommandFilter* next);
int32_t IMG_CommandSequence_DropAll(IMG_CommandSequence* sequence);
// Draws the step's drawings between StartClip and EndClip as the clip mask
// (images as one-bit masks by colour role for a ROP3 step); consume takes the
// commands out of the step. classMask (may be null) receives 4.
int32_t IMG_CommandSequence_EmitMask(IMG_CommandSequence* sequence, IMG_CommandFilter* next, int32_t colourRole,
                                     uint8_t consume, int32_t* classMask);
// The clip keeper a drawn step needs over mask step (null when it changes no clip).
int32_t IMG_CommandSequence_ClipKeeper(IMG_CommandSequence* drawn, IMG_CommandSequence* mask, int32_t colourRole,
                                       IMG_CommandConverter** keeper);
int32_t IMG_CommandSequence_ClipCount(IMG_CommandSequence* sequence);
// Fill and stroke colour commands (either may be null) and draw mode at the first drawing.
int32_t IMG_CommandSequence_FirstDrawingColors(IMG_CommandSequence* sequence, IMG_Command** fill,
                                               IMG_Command** stroke, int32_t* drawMode);
int32_t IMG_CommandSequence_ResetStartState(IMG_CommandSequence* sequence, IMG_DrawingAttribute* state);
int32_t IMG_CommandSequence_AddReplacedBytes(IMG_CommandSequence* sequence, IMG_Command* command);
int32_t IMG_CommandSequence_Statistics(IMG_CommandSequence* sequence, IMG_RopStepStatistics* out);
int32_t IMG_CommandSequence_RegisterCandidate(IMG_CommandSequence* sequence, IMG_RopSequence* candidate);
int32_t IMG_CommandSequence_UnregisterCandidate(IMG_CommandSequence* sequence, IMG_RopSequence* candidate);
