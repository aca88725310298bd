// The common file dialogs: GetOpenFileNameW / GetSaveFileNameW take their
// answers from tavo_sim_QueueFileDialogAnswer (tavo_sim_window.h); no
// dialog appears. Each call is recorded.
#pragma once
#include "platform/winuser.h"

using LPOFNHOOKPROC = UINT_PTR(CALLBACK*)(HWND, UINT, WPARAM, LPARAM);

struct OPENFILENAMEW {
  DWORD lStructSize;  // sizeof(OPENFILENAMEW)
  HWND hwndOwner;
  HINSTANCE hInstance;
  LPCWSTR lpstrFilter;  // pairs of name and pattern, each NUL-ended, then a NUL
  LPWSTR lpstrCustomFilter;
  DWORD nMaxCustFilter;
  DWORD nFilterIndex;
  LPWSTR lpstrFile;  // in: the initial name; out: the chosen path
  DWORD nMaxFile;    // characters of lpstrFile
  LPWSTR lpstrFileTitle;
  DWORD nMaxFileTitle;
  LPCWSTR lpstrInitialDir;
  LPCWSTR lpstrTitle;
  DWORD Flags;          // OFN_*
  WORD nFileOffset;     // out: where the name starts in lpstrFile
  WORD nFileExtension;  // out: where the extension starts (0: none)
  LPCWSTR lpstrDefExt;
  LPARAM lCustData;
  LPOFNHOOKPROC lpfnHook;
  LPCWSTR lpTemplateName;
  void* pvReserved;
  DWORD dwReserved;
  DWORD FlagsEx;
};
static_assert(offsetof(OPENFILENAMEW, Flags) == TAVO_PTR_LAYOUT(96, 52));
static_assert(sizeof(OPENFILENAMEW) == TAVO_PTR_LAYOUT(152, 88));

#define OFN_READONLY 0x00000001
#define OFN_OVERWRITEPROMPT 0x00000002
#define OFN_HIDEREADONLY 0x00000004
#define OFN_NOCHANGEDIR 0x00000008
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000
#define OFN_NONETWORKBUTTON 0x00020000
#define OFN_EXPLORER 0x00080000

#define CDERR_STRUCTSIZE 0x0001
#define CDERR_INITIALIZATION 0x0002
#define FNERR_BUFFERTOOSMALL 0x3003

extern "C" {
// TRUE with the queued path; FALSE for a queued Cancel (CommDlgExtendedError
// 0), a wrong lStructSize (CDERR_STRUCTSIZE) or a path longer than nMaxFile
// (FNERR_BUFFERTOOSMALL, the characters needed in the first WORD of lpstrFile).
WINAPI_EXPORT BOOL GetOpenFileNameW(OPENFILENAMEW* ofn);
WINAPI_EXPORT BOOL GetSaveFileNameW(OPENFILENAMEW* ofn);
WINAPI_EXPORT DWORD CommDlgExtendedError();
}
