// Command evaluator over a step's list.
#include "render/imager/IMG_CommandEvaluator.h"

namespace {

// Decides by code, not by class. NextDrawing walks past a command whose code is not listed, though
// it still applies it to the state.
bool IsDrawingCode(uint16_t code) {
    switch (code) {
        case IMG_CMD_DrawPath:
        case IMG_CMD_DrawScanline:
        case IMG_CMD_DrawLine:
        case IMG_CMD_DrawRectangle:
        case IMG_CMD_DrawRectangleSet:
        case IMG_CMD_DrawImageMask:
        case IMG_CMD_DrawImage:
        case IMG_CMD_Circle:
        case IMG_CMD_Ellipse:
        case IMG_CMD_Bezier:
        case IMG_CMD_RoundRectangle: return true;
        default: return false;
    }
}

template <class Match>
int32_t Move(IMG_CommandEvaluator* e, Match match) {
    // The first move looks at the first command; later moves step off the current one, so a match
    // is not reported twice.
    if (e->started == 0) {
        e->started = 1;
        IMG_CommandListCursor_First(&e->cursor);
    } else {
        IMG_CommandListCursor_Next(&e->cursor);
    }
    for (; !IMG_CommandListCursor_AtEnd(&e->cursor); IMG_CommandListCursor_Next(&e->cursor)) {
        IMG_Command* c = IMG_CommandListCursor_Command(&e->cursor);
        // Applied before the match test, so at a stop the state already includes the current
        // command. For colour, line, clip, line, the first NextDrawing applies two commands and
        // stops at the first line; the second applies the clip and stops at the last line.
        if (IMG_DrawingAttribute_Apply(&e->drawingState, c) != 0) return -1;
        if (match(c)) return 0;
    }
    // Running off the end is also a success, so callers must look at the cursor's command to learn
    // whether anything matched.
    return 0;
}

}  // namespace

int32_t IMG_CommandEvaluator_Init(IMG_CommandEvaluator* e, IMG_Context* imager, IMG_CommandSequence* sequence) {
    e->imager = imager;
    e->sequence = sequence;
    e->started = 0;
    IMG_CommandListCursor_Init(&e->cursor, sequence->commands);
    // A private copy, so walking the list leaves the sequence's starting state alone. It needs
    // IMG_CommandEvaluator_Term to release it.
    return IMG_DrawingAttribute_InitCopy(&e->drawingState, &sequence->startState);
}

int32_t IMG_CommandEvaluator_Term(IMG_CommandEvaluator* e) {
    IMG_DrawingAttribute_Term(&e->drawingState);
    return 0;
}

int32_t IMG_CommandEvaluator_NextOfClass(IMG_CommandEvaluator* e, uint32_t classMask) {
    return Move(e, [&](IMG_Command* c) { return (c->commandClass & classMask) != 0; });
}

int32_t IMG_CommandEvaluator_NextDrawing(IMG_CommandEvaluator* e) {
    return Move(e, [](IMG_Command* c) { return IsDrawingCode(c->code); });
}

int32_t IMG_CommandEvaluator_Current(IMG_CommandEvaluator* e, IMG_Command** command) {
    *command = IMG_CommandListCursor_Command(&e->cursor);
    return 0;
}

int32_t IMG_CommandEvaluator_LastCommand(IMG_CommandEvaluator* e, IMG_Command** command) {
    *command = IMG_CommandList_Last(e->sequence->commands);
    return 0;
}

int32_t IMG_CommandEvaluator_FindEqual(IMG_CommandEvaluator* e, IMG_Command* command, uint32_t classMask,
                                       IMG_Command** found) {
    *found = nullptr;
    // The search runs on a copy of the cursor and starts after the current command, or at the
    // first one if no move was made.
    IMG_CommandListCursor look = e->cursor;
    if (e->started == 0)
        IMG_CommandListCursor_First(&look);
    else
        IMG_CommandListCursor_Next(&look);
    for (; !IMG_CommandListCursor_AtEnd(&look); IMG_CommandListCursor_Next(&look)) {
        IMG_Command* other = IMG_CommandListCursor_Command(&look);
        uint8_t equal = 0;
        // Equality is tested before the class, so an equal command is found even if its own class
        // is in classMask. Looking for colour A in colour B, line, colour A with the drawing class
        // as mask stops at the line and leaves found null.
        if (command->compare(command, other, &equal) != 0) return -1;
        if (equal != 0) {
            *found = other;
            return 0;
        }
        if ((other->commandClass & classMask) != 0) return 0;
    }
    return 0;
}

int32_t IMG_CommandEvaluator_Replace(IMG_CommandEvaluator* e, IMG_Command* command) {
    IMG_Command* old = IMG_CommandListCursor_Command(&e->cursor);
    if (old == nullptr) return -1;
    // Counted while the old command is certain to exist, as the release below may destroy it.
    // Putting back the same command is counted too, but leaves the references alone.
    IMG_CommandSequence_AddReplacedBytes(e->sequence, old);
    if (old == command) return 0;
    // The list item needs its own reference to the new command; the one it had on the old command
    // is dropped at the end. The drawing state is not applied again.
    ++command->references;
    IMG_CommandListCursor_Exchange(&e->cursor, command);
    return IMG_Command_Release(old);
}

int32_t IMG_CommandEvaluator_SameState(IMG_CommandEvaluator* a, IMG_CommandEvaluator* b, uint8_t* same) {
    *same = 0;
    // Evaluators over different lists are reported as not the same, even when their attributes
    // would match.
    if (a->sequence->commands != b->sequence->commands) return 0;
    return IMG_DrawingAttribute_SameAttributes(&a->drawingState, &b->drawingState, same);
}

// Unlike IMG_CommandEvaluator_SameState, this also compares evaluators that walk different lists.
int32_t IMG_CommandEvaluator_CompareDrawing(IMG_CommandEvaluator* a, IMG_CommandEvaluator* b, uint8_t* equal) {
    return IMG_DrawingAttribute_CompareDrawing(&a->drawingState, &b->drawingState, equal);
}

// This and the queries below answer for the position reached so far, current command included;
// before the first move that is the step's starting state.
int32_t IMG_CommandEvaluator_IsBlackColor(IMG_CommandEvaluator* e, uint8_t* black) {
    return IMG_DrawingAttribute_IsBlackColor(&e->drawingState, black);
}
int32_t IMG_CommandEvaluator_IsBlackWhitePattern(IMG_CommandEvaluator* e, uint8_t* blackWhite) {
    return IMG_DrawingAttribute_IsBlackWhitePattern(&e->drawingState, blackWhite);
}
int32_t IMG_CommandEvaluator_GetDrawMode(IMG_CommandEvaluator* e, int32_t* mode) {
    return IMG_DrawingAttribute_GetDrawMode(&e->drawingState, mode);
}
int32_t IMG_CommandEvaluator_GetColorCommand(IMG_CommandEvaluator* e, uint8_t stroke, IMG_Command** command) {
    return IMG_DrawingAttribute_GetColorCommand(&e->drawingState, stroke, command);
}
int32_t IMG_CommandEvaluator_GetClipCode(IMG_CommandEvaluator* e, int32_t* code) {
    return IMG_DrawingAttribute_GetClipCode(&e->drawingState, code);
}
