/* Names for resource scripts (compiled by windres; plain numbers, no C++):
   the window, dialog and control styles and ids that the scripts use. */
#pragma once

/* Style values combine by OR into one 32-bit word: the WS_ bits other than WS_EX_ fill the high
   half, the control and dialog bits the low half, whose meaning depends on the window class. */
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
/* Contains the WS_BORDER bit (0x00800000). */
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_VSCROLL 0x00200000L
#define WS_SYSMENU 0x00080000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
/* Extended styles are a separate word: 0x00010000 there is WS_EX_CONTROLPARENT, here WS_TABSTOP. */
#define WS_EX_CLIENTEDGE 0x00000200L
#define WS_EX_CONTROLPARENT 0x00010000L

#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L
#define DS_3DLOOK 0x0004L
#define DS_FIXEDSYS 0x0008L
#define DS_CONTROL 0x0400L
/* 0x40 | 0x08 = 0x48. */
#define DS_SHELLFONT (DS_SETFONT | DS_FIXEDSYS)

/* Button kinds are numbers, not flags; ORing two gives another kind. */
#define BS_PUSHBUTTON 0x0L
#define BS_DEFPUSHBUTTON 0x1L
#define BS_AUTOCHECKBOX 0x3L
#define BS_GROUPBOX 0x7L
#define BS_AUTORADIOBUTTON 0x9L
#define ES_LEFT 0x0L
#define ES_AUTOHSCROLL 0x80L
#define ES_NUMBER 0x2000L
#define LBS_NOTIFY 0x1L
#define CBS_DROPDOWNLIST 0x3L
#define SS_LEFT 0x0L
#define SS_ICON 0x3L
#define UDS_SETBUDDYINT 0x2L
#define UDS_ALIGNRIGHT 0x4L
#define UDS_AUTOBUDDY 0x10L

#define IDOK 1
#define IDCANCEL 2

/* A language id is sublanguage << 10 | language: German with SUBLANG_DEFAULT is 0x0407. */
#define LANG_NEUTRAL 0x00
#define LANG_GERMAN 0x07
#define LANG_ENGLISH 0x09
#define LANG_FRENCH 0x0c
#define SUBLANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01
