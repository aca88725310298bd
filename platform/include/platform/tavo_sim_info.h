// Simulation controls of the system facts (wininfo.h) and code pages
// (winnls.h). Defaults: user "TavoUser", computer "TAVO-PC", user and system
// locale 0x0409, Windows 10.0 build 19045 (NT workstation), ANSI code page
// 1252, not an administrator, no queued message-box answers.
#pragma once
#include "platform/wininfo.h"

extern "C" {

// Restores every default of this header and forgets recorded message boxes.
WINAPI_EXPORT void tavo_sim_ResetInfo();

// Null makes GetUserNameW/A fail (ERROR_ACCESS_DENIED).
WINAPI_EXPORT void tavo_sim_SetUserName(LPCWSTR name);
// Null makes GetComputerNameW/A fail (ERROR_ACCESS_DENIED).
WINAPI_EXPORT void tavo_sim_SetComputerName(LPCWSTR name);
// A locale the table does not know makes GetLocaleInfo fail for it.
WINAPI_EXPORT void tavo_sim_SetUserLocale(LCID locale);
WINAPI_EXPORT void tavo_sim_SetSystemLocale(LCID locale);
// The ANSI code page: 1252, 932, 437, 28591 or 65001; FALSE for others.
WINAPI_EXPORT BOOL tavo_sim_SetAnsiCodePage(UINT codePage);
// csd may be null (empty service-pack text). platformId 0 makes GetVersionEx fail.
WINAPI_EXPORT void tavo_sim_SetVersion(DWORD major, DWORD minor, DWORD build, DWORD platformId,
                                       LPCWSTR csd);

// The Administrators group in the process token.
#define TAVO_SIM_ADMIN_NONE 0      // not in the token
#define TAVO_SIM_ADMIN_ENABLED 1   // enabled (an elevated administrator)
#define TAVO_SIM_ADMIN_DENY_ONLY 2 // present but deny-only (a filtered administrator)
WINAPI_EXPORT void tavo_sim_SetAdminMembership(int mode);

// Message boxes: answers are taken first in, first out.
WINAPI_EXPORT void tavo_sim_QueueMessageBoxAnswer(int answer);
struct TAVO_SIM_MESSAGEBOX {
  const WCHAR* text;     // valid until tavo_sim_ClearMessageBoxes / ResetInfo
  const WCHAR* caption;  // empty string for a null caption
  UINT type;             // MB_* flags as passed
  int answer;            // what MessageBox returned
};
WINAPI_EXPORT DWORD tavo_sim_GetMessageBoxCount();
// FALSE when index is past the last box.
WINAPI_EXPORT BOOL tavo_sim_GetMessageBox(DWORD index, TAVO_SIM_MESSAGEBOX* box);
// Forgets the recorded boxes and any unused answers.
WINAPI_EXPORT void tavo_sim_ClearMessageBoxes();
}
