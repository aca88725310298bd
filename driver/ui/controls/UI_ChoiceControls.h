// Handler data of the kinds that show one option's value without typing:
// radio groups, scroll bars, trackbars, static texts, entry notes and icon
// pictures (the handlers are declared with the kind table).
#pragma once

#include "platform/wintypes.h"

struct UI_RadioInfo {
  INT count;         // buttons of the group
  const INT* ids;    // their control ids; button n stands for entry n
};

struct UI_ScrollInfo {
  INT direction;     // 0: line up raises the value; else line down does
  WORD pageStep;
};

struct UI_TrackbarInfo {
  WORD pageSize;
  WORD tickFrequency;  // 0: no ticks
  DWORD scaled;        // positions are UI_ScaleOptionValue shown values
};

#define UI_STATIC_ENTRY_TEXT 1
#define UI_STATIC_STRING 2
#define UI_STATIC_STATE_ONLY 3

struct UI_StaticInfo {
  SHORT mode;    // UI_STATIC_*
  INT stringId;  // mode 2; -3 or not above 0 (as 16 bits): no text
};

struct UI_EntryNoteInfo {
  INT followId;  // control whose current binding this one follows; -3 none
};

struct UI_PictureInfo {
  SHORT mode;    // 1: subclassed, paints the entry's icon
  BYTE flags;    // bit 0: apply the display state at each refresh
  BYTE flags2;   // bit 0: ... unless this is set
};
