// Threads, locks, events, waits, tick counts and interlocked operations.
// Named mutexes and events are process-wide (one simulated system per
// process); names are case-sensitive and "Local\" is the default namespace.
#pragma once
#include "platform/winfile.h"
#include "platform/winhandle.h"
#include "platform/wintypes.h"

#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED 0x00000080u
#define WAIT_ABANDONED_0 WAIT_ABANDONED
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
#define MAXIMUM_WAIT_OBJECTS 64
#define STILL_ACTIVE 259
#define CREATE_SUSPENDED 0x00000004
#define SYNCHRONIZE 0x00100000
#define EVENT_MODIFY_STATE 0x0002
#define EVENT_ALL_ACCESS 0x1F0003
#define MUTEX_MODIFY_STATE 0x0001
#define MUTEX_ALL_ACCESS 0x1F0001
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF

// Recursive lock. The fields keep the system's layout and meaning where it
// is observable (owner and recursion); the lock itself lives behind
// LockSemaphore, made by Initialize and freed by Delete.
struct CRITICAL_SECTION {
  PVOID DebugInfo;       // unused, null
  LONG LockCount;        // -1 when free, else >= 0
  LONG RecursionCount;   // entries by the owner
  HANDLE OwningThread;   // owner's thread id, null when free
  HANDLE LockSemaphore;  // the host lock
  ULONG_PTR SpinCount;   // as given, not used
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;
static_assert(sizeof(CRITICAL_SECTION) == TAVO_PTR_LAYOUT(40, 24));
static_assert(offsetof(CRITICAL_SECTION, OwningThread) == TAVO_PTR_LAYOUT(16, 12));

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID parameter);

extern "C" {
WINAPI_EXPORT void InitializeCriticalSection(LPCRITICAL_SECTION cs);
WINAPI_EXPORT BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD spinCount);
WINAPI_EXPORT void EnterCriticalSection(LPCRITICAL_SECTION cs);
WINAPI_EXPORT BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs);
WINAPI_EXPORT void LeaveCriticalSection(LPCRITICAL_SECTION cs);
WINAPI_EXPORT void DeleteCriticalSection(LPCRITICAL_SECTION cs);

// Opening an existing name returns a new handle to it with last error
// ERROR_ALREADY_EXISTS (initialOwner is then ignored); a name held by
// another kind of object: null + ERROR_INVALID_HANDLE.
WINAPI_EXPORT HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES sa, BOOL initialOwner, LPCWSTR name);
// Unknown name: null + ERROR_FILE_NOT_FOUND.
WINAPI_EXPORT HANDLE OpenMutexW(DWORD access, BOOL inherit, LPCWSTR name);
// FALSE + ERROR_NOT_OWNER when the caller does not own it.
WINAPI_EXPORT BOOL ReleaseMutex(HANDLE mutex);
WINAPI_EXPORT HANDLE CreateEventW(LPSECURITY_ATTRIBUTES sa, BOOL manualReset, BOOL initialState, LPCWSTR name);
WINAPI_EXPORT HANDLE OpenEventW(DWORD access, BOOL inherit, LPCWSTR name);
WINAPI_EXPORT BOOL SetEvent(HANDLE event);
WINAPI_EXPORT BOOL ResetEvent(HANDLE event);

// Waitable: mutexes, events, threads (signalled once finished). A mutex
// whose owner thread ended without releasing it is handed to the next
// waiter with WAIT_ABANDONED (+ index). Not waitable: WAIT_FAILED +
// ERROR_INVALID_HANDLE.
WINAPI_EXPORT DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// waitAll: all at once (taken together); else the lowest signalled index.
WINAPI_EXPORT DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);

// stackSize is ignored. CREATE_SUSPENDED holds the thread until ResumeThread.
WINAPI_EXPORT HANDLE CreateThread(LPSECURITY_ATTRIBUTES sa, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
                                  LPVOID parameter, DWORD flags, LPDWORD threadId);
// Previous suspend count, or (DWORD)-1 on error.
WINAPI_EXPORT DWORD ResumeThread(HANDLE thread);
// STILL_ACTIVE while running.
WINAPI_EXPORT BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
// Ends a thread started by CreateThread with the exit code (unwinding its
// frames); on any other thread it does nothing and returns.
WINAPI_EXPORT void ExitThread(DWORD exitCode);
// Ends the thread as ExitThread does and frees the module once the thread
// no longer runs any of its code, so a module may unload itself from its
// own thread. Not on a CreateThread thread: FreeLibrary, then returns.
WINAPI_EXPORT void FreeLibraryAndExitThread(HMODULE module, DWORD exitCode);
WINAPI_EXPORT DWORD GetCurrentThreadId();
// The pseudo handle of the calling thread (not to be closed).
WINAPI_EXPORT HANDLE GetCurrentThread();
// The priority is kept with the thread (the host scheduler is not asked);
// values from THREAD_PRIORITY_LOWEST to _HIGHEST, else ERROR_INVALID_PARAMETER.
WINAPI_EXPORT BOOL SetThreadPriority(HANDLE thread, int priority);
// THREAD_PRIORITY_ERROR_RETURN for a handle that is not a thread.
WINAPI_EXPORT int GetThreadPriority(HANDLE thread);
WINAPI_EXPORT DWORD GetCurrentProcessId();
WINAPI_EXPORT void Sleep(DWORD milliseconds);
// Milliseconds of a monotonic clock (not the settable time clock).
WINAPI_EXPORT DWORD GetTickCount();
WINAPI_EXPORT ULONGLONG GetTickCount64();
}

// Interlocked operations: sequentially consistent, results as the system's
// (Increment/Decrement give the new value, the others the old one).
inline LONG InterlockedIncrement(LONG volatile* p) { return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedDecrement(LONG volatile* p) { return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedExchange(LONG volatile* p, LONG v) { return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST); }
inline LONG InterlockedExchangeAdd(LONG volatile* p, LONG v) { return __atomic_fetch_add(p, v, __ATOMIC_SEQ_CST); }
inline LONG InterlockedCompareExchange(LONG volatile* p, LONG exchange, LONG comparand) {
  __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}
inline PVOID InterlockedExchangePointer(PVOID volatile* p, PVOID v) {
  return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST);
}
inline PVOID InterlockedCompareExchangePointer(PVOID volatile* p, PVOID exchange, PVOID comparand) {
  __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}
