// The clip of a drawing-attribute snapshot as the clip commands, matrix
// changes and clip-path commands applied since the clip was last restarted
// (a clip mode 2 or InitClip), so that a receiving filter can rebuild it.
#pragma once

#include <cstdint>

#include "render/imager/IMG_PathCommandStorage.h"

struct IMG_CurrentClipStorage {
    IMG_Context* owner;
    IMG_PathCommandStorage* commands;  // since the last restart
    IMG_Command* baseMatrix;           // SetMatrix in force at the last restart
    IMG_Command* currentMatrix;        // SetMatrix last recorded
};

IMG_CurrentClipStorage* IMG_CurrentClipStorage_Create(IMG_Context* owner, IMG_Command* matrix);
int32_t IMG_CurrentClipStorage_Destroy(IMG_CurrentClipStorage* store);
IMG_CurrentClipStorage* IMG_CurrentClipStorage_Copy(IMG_CurrentClipStorage* store);
int32_t IMG_CurrentClipStorage_AddRectangleClip(IMG_CurrentClipStorage* store, IMG_Command* clip);
// Moves the path's commands in and destroys the path store.
int32_t IMG_CurrentClipStorage_AddPathClip(IMG_CurrentClipStorage* store, IMG_Command* clip,
                                           IMG_PathCommandStorage* path);
int32_t IMG_CurrentClipStorage_Init(IMG_CurrentClipStorage* store, IMG_Command* initClip);
int32_t IMG_CurrentClipStorage_SetMatrix(IMG_CurrentClipStorage* store, IMG_Command* matrix);
// The base matrix, then the commands.
int32_t IMG_CurrentClipStorage_Replay(IMG_CurrentClipStorage* store, IMG_CommandFilter* target);
