// A cursor over one step's commands that keeps the drawing state those
// commands build up, so that checks can ask what was in force at any drawing.
// Embedded in its user: Init, moves and queries, Term. Operations return 0 or
// -1. Not thread-safe.
#pragma once

#include <cstdint>

#include "render/imager/IMG_CommandSequence.h"

struct IMG_CommandEvaluator {
    IMG_Context* imager;
    uint8_t started;                  // 0 until the first move
    IMG_CommandSequence* sequence;    // not referenced
    IMG_CommandListCursor cursor;
    IMG_DrawingAttribute drawingState;  // copy of the step's starting state
};

int32_t IMG_CommandEvaluator_Init(IMG_CommandEvaluator* e, IMG_Context* imager, IMG_CommandSequence* sequence);
int32_t IMG_CommandEvaluator_Term(IMG_CommandEvaluator* e);
// Moves to the next command with a class bit in mask, applying every command passed.
int32_t IMG_CommandEvaluator_NextOfClass(IMG_CommandEvaluator* e, uint32_t classMask);
// Moves to the next drawing (the shapes whether drawn or added).
int32_t IMG_CommandEvaluator_NextDrawing(IMG_CommandEvaluator* e);
int32_t IMG_CommandEvaluator_Current(IMG_CommandEvaluator* e, IMG_Command** command);
int32_t IMG_CommandEvaluator_LastCommand(IMG_CommandEvaluator* e, IMG_Command** command);
// Looks ahead for a command equal to command; a command of a class in mask
// that is not equal ends the search. Cursor and state do not move.
int32_t IMG_CommandEvaluator_FindEqual(IMG_CommandEvaluator* e, IMG_Command* command, uint32_t classMask,
                                       IMG_Command** found);
// Puts command into the current item (references moved) and counts the old one as replaced.
int32_t IMG_CommandEvaluator_Replace(IMG_CommandEvaluator* e, IMG_Command* command);
int32_t IMG_CommandEvaluator_SameState(IMG_CommandEvaluator* a, IMG_CommandEvaluator* b, uint8_t* same);
int32_t IMG_CommandEvaluator_CompareDrawing(IMG_CommandEvaluator* a, IMG_CommandEvaluator* b, uint8_t* equal);
int32_t IMG_CommandEvaluator_IsBlackColor(IMG_CommandEvaluator* e, uint8_t* black);
int32_t IMG_CommandEvaluator_IsBlackWhitePattern(IMG_CommandEvaluator* e, uint8_t* blackWhite);
int32_t IMG_CommandEvaluator_GetDrawMode(IMG_CommandEvaluator* e, int32_t* mode);
int32_t IMG_CommandEvaluator_GetColorCommand(IMG_CommandEvaluator* e, uint8_t stroke, IMG_Command** command);
int32_t IMG_CommandEvaluator_GetClipCode(IMG_CommandEvaluator* e, int32_t* code);
