// Drawing-attribute state of the raster-operation reducer, held as
// references to the last attribute, path and clip commands. The reduction
// filter keeps one live set (copy flag 0, no clip store, no last drawn path);
// the reducer works on snapshots (copy flag 1) that share the attribute
// commands and copy the path and clip stores. Operations return 0 or -1.
#pragma once

#include <cstdint>

#include "render/imager/IMG_CurrentClipStorage.h"
#include "render/imager/IMG_PathCommandStorage.h"

struct IMG_DrawingAttribute {
    IMG_Context* owner;
    uint8_t copyFlag;       // 0 live set, 1 snapshot
    int32_t clipCode;       // code of the last clip command (AB, AC, AR), 0 before any
    IMG_Command* fillRule;  // the ten attribute fields are never empty
    IMG_Command* drawMode;
    IMG_Command* fillColor;
    IMG_Command* strokeColor;
    IMG_Command* capStyle;
    IMG_Command* joinStyle;
    IMG_Command* miterLimit;
    IMG_Command* strokeWidth;
    IMG_Command* lineStyle;
    IMG_Command* matrix;
    IMG_Command* lastDrawing;                // class 16 or 32, or null
    IMG_PathCommandStorage* currentPath;     // path under construction, or null
    IMG_PathCommandStorage* lastDrawnPath;   // snapshots: what the last DrawPath painted
    IMG_CurrentClipStorage* clipStore;       // snapshots only
    IMG_PathCommandStorage* spareStore;      // live set: a drawn path's store emptied for the next
};

// The caller's ten references pass to the set (also on failure).
IMG_DrawingAttribute* IMG_DrawingAttribute_Create(IMG_Context* owner, IMG_Command* fillRule, IMG_Command* drawMode,
                                                  IMG_Command* fillColor, IMG_Command* strokeColor,
                                                  IMG_Command* capStyle, IMG_Command* joinStyle,
                                                  IMG_Command* miterLimit, IMG_Command* strokeWidth,
                                                  IMG_Command* lineStyle, IMG_Command* matrix);
IMG_DrawingAttribute* IMG_DrawingAttribute_Copy(IMG_DrawingAttribute* set);
int32_t IMG_DrawingAttribute_InitCopy(IMG_DrawingAttribute* target, IMG_DrawingAttribute* source);
int32_t IMG_DrawingAttribute_Term(IMG_DrawingAttribute* set);
int32_t IMG_DrawingAttribute_Destroy(IMG_DrawingAttribute* set);
// The set takes references of its own; the caller keeps its one.
int32_t IMG_DrawingAttribute_ApplyAny(IMG_DrawingAttribute* set, IMG_Command* command);
// Inline for the most frequent case, a path command on a path already begun
// (what ApplyAny does then as well).
inline int32_t IMG_DrawingAttribute_Apply(IMG_DrawingAttribute* set, IMG_Command* command) {
    if (command->commandClass == IMG_CLASS_PATH && set->currentPath != nullptr)
        return IMG_PathCommandStorage_Append(set->currentPath, command);
    return IMG_DrawingAttribute_ApplyAny(set, command);
}
// Replays the held state whose classes are in mask (move clear).
int32_t IMG_DrawingAttribute_Replay(IMG_DrawingAttribute* set, uint32_t mask, IMG_CommandFilter* target);
// 1 when both hold the very same ten attribute commands.
int32_t IMG_DrawingAttribute_SameAttributes(IMG_DrawingAttribute* set, IMG_DrawingAttribute* other, uint8_t* same);
// The last drawings are the same drawing made with the same attributes.
int32_t IMG_DrawingAttribute_CompareDrawing(IMG_DrawingAttribute* set, IMG_DrawingAttribute* other, uint8_t* equal);
int32_t IMG_DrawingAttribute_IsBlackColor(IMG_DrawingAttribute* set, uint8_t* black);
int32_t IMG_DrawingAttribute_IsBlackWhitePattern(IMG_DrawingAttribute* set, uint8_t* blackWhite);
int32_t IMG_DrawingAttribute_GetDrawMode(IMG_DrawingAttribute* set, int32_t* mode);
// No reference is added.
int32_t IMG_DrawingAttribute_GetColorCommand(IMG_DrawingAttribute* set, int32_t stroke, IMG_Command** command);
int32_t IMG_DrawingAttribute_GetClipCode(IMG_DrawingAttribute* set, int32_t* code);
