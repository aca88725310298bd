// Job-attribute helper stand-in. The texts are this stand-in's own short
// attribute forms; the driver relies only on the BOOL result and the ANSI
// text. Texts from the system (user and computer names) are passed on as
// they are: keeping them out of other PJL lines is the caller's business.
#include <cstdio>
#include <cstring>

#include "platform/wininfo.h"

namespace {

// Copies text when it fits *size bytes with its NUL; *size = its length.
BOOL Give(const char* text, LPSTR out, DWORD* size) {
  if (!out || !size) return FALSE;
  const size_t n = std::strlen(text);
  if (n + 1 > *size) return FALSE;
  std::memcpy(out, text, n + 1);
  *size = static_cast<DWORD>(n);
  return TRUE;
}

void Computer(char* name, DWORD capacity) {
  DWORD n = capacity;
  if (!GetComputerNameA(name, &n)) std::snprintf(name, capacity, "%s", "localhost");
}

}  // namespace

TAVO_EXPORT BOOL DHGetQJCLStringOfNup(INT code, LPSTR text, DWORD* size, DWORD* extra) {
  char b[32];
  std::snprintf(b, sizeof b, "@JONU=%d", code);
  return Give(b, text, size);
}

TAVO_EXPORT BOOL DHGetQJCLStringOfHostAddress(LPSTR text, DWORD* size, DWORD* extra) {
  return Give("@JOHA=127.0.0.1", text, size);
}

TAVO_EXPORT BOOL DHGetQJCLStringOfJobOwnerFromInputA(INT kind, LPCSTR user, INT pages, INT source, LPSTR text,
                                                     DWORD* size, DWORD* extra) {
  char b[128];
  std::snprintf(b, sizeof b, "@JOAU=%d:%d:%d:%.24s", kind, pages, source, user ? user : "");
  return Give(b, text, size);
}

TAVO_EXPORT BOOL DHGetQJCLStringOfJobOwnerStringFromUserHostName(INT kind, INT pages, INT source, LPSTR text,
                                                                 DWORD* size, DWORD* extra) {
  char user[64] = {}, host[64] = {};
  DWORD n = sizeof user;
  if (!GetUserNameA(user, &n)) std::snprintf(user, sizeof user, "%s", "UnknownUser");
  Computer(host, sizeof host);
  char b[160];
  std::snprintf(b, sizeof b, "@JOAU=%d:%d:%d:%.12s@%.12s", kind, pages, source, user, host);
  return Give(b, text, size);
}

TAVO_EXPORT BOOL DHGetQJCLStringOfHostNameEx(INT form, LPSTR text, DWORD* size, INT reserved, DWORD* extra) {
  char host[64] = {};
  Computer(host, sizeof host);
  char b[96];
  std::snprintf(b, sizeof b, "@JOHN=%.32s", host);
  return Give(b, text, size);
}
