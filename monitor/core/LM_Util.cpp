// Heap, string and buffer utilities, the locks and the model masks.
#include <cstring>

#include "monitor/core/LM_Monitor.h"
#include "platform/winmem.h"
#include "platform/winnls.h"
#include "platform/winstring.h"

// The static starts zeroed, so heap is null until it is set. Until then LM_Alloc returns null and
// LM_Free does nothing.
LM_Process& LM_State() {
  static LM_Process state{};
  return state;
}

// Blocks come zero-filled, and the string helpers rely on that for their terminators. A request
// for 0 bytes gets 1, so null means failure and not an empty block.
void* LM_Alloc(size_t bytes) {
  HANDLE heap = LM_State().heap;
  return heap ? HeapAlloc(heap, HEAP_ZERO_MEMORY, bytes ? bytes : 1) : nullptr;
}

void LM_Free(void* block) {
  if (block && LM_State().heap) HeapFree(LM_State().heap, 0, block);
}

char* LM_HeapStrDupA(const char* text) {
  if (!text) return nullptr;
  size_t n = std::strlen(text);
  char* copy = static_cast<char*>(LM_Alloc(n + 1));
  // Copies n bytes without the NUL, because the last byte of the zeroed block already is one.
  if (copy) std::memcpy(copy, text, n);
  return copy;
}

size_t LM_StrLenW(LPCWSTR text) {
  size_t n = 0;
  if (text)
    while (text[n]) ++n;
  return n;
}

LPWSTR LM_HeapStrDupW(LPCWSTR text) {
  if (!text) return nullptr;
  size_t n = LM_StrLenW(text);
  auto* copy = static_cast<LPWSTR>(LM_Alloc((n + 1) * sizeof(WCHAR)));
  if (copy) std::memcpy(copy, text, n * sizeof(WCHAR));
  return copy;
}

char* LM_WideToAnsi(LPCWSTR text) {
  if (!text) return nullptr;
  // With a source length of -1 the count includes the terminator, so n is the full block size and
  // the result is NUL-terminated.
  int n = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return nullptr;
  char* out = static_cast<char*>(LM_Alloc(static_cast<size_t>(n)));
  if (!out) return nullptr;
  if (WideCharToMultiByte(CP_ACP, 0, text, -1, out, n, nullptr, nullptr) <= 0) {
    LM_Free(out);
    return nullptr;
  }
  return out;
}

// The input is read as UTF-8, not in the ANSI code page that LM_WideToAnsi writes, so the two are
// not inverses for text beyond ASCII.
LPWSTR LM_AnsiToWide(const char* utf8) {
  if (!utf8) return nullptr;
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
  if (n <= 0) return nullptr;
  auto* out = static_cast<LPWSTR>(LM_Alloc(static_cast<size_t>(n) * sizeof(WCHAR)));
  if (!out) return nullptr;
  if (MultiByteToWideChar(CP_UTF8, 0, utf8, -1, out, n) <= 0) {
    LM_Free(out);
    return nullptr;
  }
  return out;
}

const char* LM_StrChrA(const char* text, char c) {
  if (!text) return nullptr;
  for (; *text; ++text)
    if (*text == c) return text;
  return nullptr;
}

// Does not stop at a NUL; it ends at the first difference or after n bytes. Bytes are compared
// unsigned, so "\xff" against "\x01" gives 0xfe and not a negative number.
int LM_StrNCmpA(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    int d = static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i]);
    if (d) return d;
  }
  return 0;
}

bool LM_EqualNoCaseW(LPCWSTR a, LPCWSTR b) {
  if (!a || !b) return false;
  return tavo::EqualsNoCase(std::u16string_view(a), std::u16string_view(b));
}

// A text shorter than the prefix fails at its own NUL, and an empty prefix matches any text that
// is not null.
bool LM_StartsNoCaseW(LPCWSTR text, const char16_t* prefix) {
  if (!text) return false;
  for (; *prefix; ++prefix, ++text)
    if (!*text || tavo::FoldUpper(*text) != tavo::FoldUpper(*prefix)) return false;
  return true;
}

// Builds a new block and swaps it in at the end, so a failed allocation leaves buffer and length
// as they were. The old block is freed after both copies, which lets data point into it.
int LM_BufferAppend(BYTE** buffer, LONG* length, const BYTE* data, LONG count) {
  if (!data || count <= 0) return 0;
  LONG have = *buffer ? *length : 0;
  auto* grown = static_cast<BYTE*>(LM_Alloc(static_cast<size_t>(have) + static_cast<size_t>(count)));
  if (!grown) return 0;
  if (have) std::memcpy(grown, *buffer, static_cast<size_t>(have));
  std::memcpy(grown + have, data, static_cast<size_t>(count));
  LM_Free(*buffer);
  *buffer = grown;
  *length = have + count;
  return 1;
}

// Returns 1 when bytes were removed. Dropping as much as is there or more frees the block and
// leaves null and 0; on a failed allocation nothing changes.
int LM_BufferDropFront(BYTE** buffer, LONG* length, LONG count) {
  if (!*buffer || count <= 0) return 0;
  if (count >= *length) {
    LM_Free(*buffer);
    *buffer = nullptr;
    *length = 0;
    return 1;
  }
  LONG rest = *length - count;
  auto* kept = static_cast<BYTE*>(LM_Alloc(static_cast<size_t>(rest)));
  if (!kept) return 0;
  std::memcpy(kept, *buffer + count, static_cast<size_t>(rest));
  LM_Free(*buffer);
  *buffer = kept;
  *length = rest;
  return 1;
}

// Takes count bytes of more, which needs no terminator. The existing length comes from strlen, so
// a NUL inside the text would hide what follows it from the next append.
int LM_TextAppend(char** text, const char* more, size_t count) {
  if (!more || !count) return 0;
  size_t have = *text ? std::strlen(*text) : 0;
  char* grown = static_cast<char*>(LM_Alloc(have + count + 1));
  if (!grown) return 0;
  if (have) std::memcpy(grown, *text, have);
  std::memcpy(grown + have, more, count);
  LM_Free(*text);
  *text = grown;
  return 1;
}

// A null context selects the process-wide lock. Each nesting counter is changed while its lock is
// held, so raise it after entering and lower it before leaving.
void LM_EnterPort(LM_PortContext* context) {
  if (!context) {
    EnterCriticalSection(&LM_State().globalLock);
    ++LM_State().globalNesting;
    return;
  }
  if (context->portLock) {
    EnterCriticalSection(context->portLock);
    ++context->portLockNesting;
  }
}

void LM_LeavePort(LM_PortContext* context) {
  if (!context) {
    --LM_State().globalNesting;
    LeaveCriticalSection(&LM_State().globalLock);
    return;
  }
  if (context->portLock) {
    --context->portLockNesting;
    LeaveCriticalSection(context->portLock);
  }
}

// Shares and ports without a mutex report success at once, so callers need no special case for
// them.
DWORD LM_WaitPortMutex(LM_PortContext* context) {
  if (LM_IsShare(context) || !context->portMutex) return WAIT_OBJECT_0;
  return WaitForSingleObject(context->portMutex, LM_PORT_MUTEX_WAIT);
}

// Retries after each timeout until the port is closing. The result can therefore be WAIT_TIMEOUT,
// and the caller then does not own the mutex.
DWORD LM_TakePortMutex(LM_PortContext* context) {
  for (;;) {
    DWORD w = LM_WaitPortMutex(context);
    if (w != WAIT_TIMEOUT || (LM_ReadState(context) & LM_STATE_CLOSING)) return w;
  }
}

void LM_ReleasePortMutex(LM_PortContext* context) {
  // A release after a timed-out wait fails harmlessly (not the owner).
  if (!LM_IsShare(context) && context->portMutex) ReleaseMutex(context->portMutex);
}

// True when the masks share a bit in either 32-bit half; a mask of 0 matches nothing.
bool LM_ModelMatches(ULONGLONG a, ULONGLONG b) {
  return (static_cast<DWORD>(a) & static_cast<DWORD>(b)) != 0 ||
         (static_cast<DWORD>(a >> 32) & static_cast<DWORD>(b >> 32)) != 0;
}

bool LM_ModelDiffers(ULONGLONG a, ULONGLONG b) { return a != b; }

void LM_StoreModel(ULONGLONG* to, ULONGLONG mask) {
  if (to) *to = mask;
}

int LM_IsXpOrLater() {
  const LM_Process& s = LM_State();
  // Version 5.1 is XP and 5.0 is Windows 2000, so the minor number matters for major version 5
  // alone.
  return s.osMajor > 5 || (s.osMajor == 5 && s.osMinor >= 1);
}

int LM_IsVistaOrLater() { return LM_State().osMajor > 5; }
