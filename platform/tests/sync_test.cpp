/*
 * Checks the simulated mutexes, events, critical sections, interlocked operations and thread
 * exits, mostly by letting a second thread act on an object and reading its exit code. Those codes
 * carry the verdict, because the thread functions make no gtest checks themselves. Arguments for
 * the threads often live on the test's stack, so a test has to wait for its threads before it
 * returns.
 */
#include <gtest/gtest.h>

#include "platform/winerror.h"
#include "platform/winhandle.h"
#include "platform/winload.h"
#include "platform/winsync.h"

namespace {

// Both counters go up once per round. The atomic one shows how many rounds ran, so a lower plain
// count would mean that the mutex let updates overlap.
struct Shared {
  HANDLE mutex;
  LONG plain = 0;  // guarded by the mutex, deliberately not atomic
  LONG volatile atomic = 0;
};

DWORD countUnderMutex(LPVOID arg) {
  auto* s = static_cast<Shared*>(arg);
  // Each thread opens the mutex by name and gets a handle of its own. The Local prefix must lead
  // to the same object as the bare name used by the creator.
  HANDLE m = OpenMutexW(SYNCHRONIZE, FALSE, u"Local\\TavoCounter");
  if (!m) return 1;
  for (int i = 0; i < 2000; ++i) {
    if (WaitForSingleObject(m, INFINITE) != WAIT_OBJECT_0) return 2;
    // Read and write are kept apart, and on every 64th round the thread yields between them, so
    // without mutual exclusion another thread's increment would easily be lost.
    LONG v = s->plain;
    if ((i & 63) == 0) Sleep(0);
    s->plain = v + 1;
    InterlockedIncrement(&s->atomic);
    ReleaseMutex(m);
  }
  CloseHandle(m);
  return 0;
}

TEST(Sync, NamedMutexSerialisesThreads) {
  Shared s;
  s.mutex = CreateMutexW(nullptr, FALSE, u"TavoCounter");
  ASSERT_NE(s.mutex, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NO_ERROR));
  HANDLE again = CreateMutexW(nullptr, FALSE, u"TavoCounter");
  // The second create still returns a usable handle. Only the last error tells that the mutex
  // existed, so it has to be read before another call changes it.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  CloseHandle(again);
  EXPECT_EQ(CreateEventW(nullptr, FALSE, FALSE, u"TavoCounter"), nullptr);  // name taken by a mutex
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  HANDLE threads[4];
  for (auto& t : threads) ASSERT_NE(t = CreateThread(nullptr, 0, countUnderMutex, &s, 0, nullptr), nullptr);
  ASSERT_EQ(WaitForMultipleObjects(4, threads, TRUE, INFINITE), WAIT_OBJECT_0);
  for (auto t : threads) {
    // A start value no thread returns, so a code that was not filled in would be noticed.
    DWORD code = 99;
    ASSERT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, 0u);
    CloseHandle(t);
  }
  // Four threads with 2000 rounds each.
  EXPECT_EQ(s.plain, 8000);
  EXPECT_EQ(s.atomic, 8000);
  EXPECT_FALSE(ReleaseMutex(s.mutex));  // not the owner
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
  CloseHandle(s.mutex);
  EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, u"TavoCounter"), nullptr);  // gone with its last handle
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// Ends while still owning the mutex, which is what makes it abandoned.
DWORD takeAndQuit(LPVOID arg) {
  return WaitForSingleObject(static_cast<HANDLE>(arg), INFINITE) == WAIT_OBJECT_0 ? 0 : 1;
}

TEST(Sync, MutexOfAnEndedThreadIsAbandoned) {
  HANDLE m = CreateMutexW(nullptr, FALSE, nullptr);
  HANDLE t = CreateThread(nullptr, 0, takeAndQuit, m, 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
  // WAIT_ABANDONED still hands over ownership. With the wait that follows, this thread holds the
  // mutex twice, so two releases succeed and the third is refused.
  EXPECT_EQ(WaitForSingleObject(m, INFINITE), WAIT_ABANDONED);
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);  // now ours, recursively
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_FALSE(ReleaseMutex(m));
  CloseHandle(t);
  CloseHandle(m);
}

DWORD setLater(LPVOID arg) {
  SetEvent(static_cast<HANDLE>(arg));
  return 7;
}

TEST(Sync, EventsTimeOutResetAndWake) {
  HANDLE autoEv = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE manualEv = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EXPECT_EQ(WaitForSingleObject(autoEv, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(autoEv, 20), WAIT_TIMEOUT);

  // Created suspended so that the exit code can be read while the thread has surely not finished.
  // ResumeThread then returns the previous suspend count, 1.
  HANDLE t = CreateThread(nullptr, 0, setLater, autoEv, CREATE_SUSPENDED, nullptr);
  DWORD code = 0;
  GetExitCodeThread(t, &code);
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_EQ(ResumeThread(t), 1u);
  EXPECT_EQ(WaitForSingleObject(autoEv, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(autoEv, 0), WAIT_TIMEOUT);  // auto reset took it
  // The event is set before the thread function returns, so the wait on the event alone does not
  // guarantee that the exit code is there.
  WaitForSingleObject(t, INFINITE);
  GetExitCodeThread(t, &code);
  EXPECT_EQ(code, 7u);

  SetEvent(manualEv);
  EXPECT_EQ(WaitForSingleObject(manualEv, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(manualEv, 0), WAIT_OBJECT_0);  // stays set
  ResetEvent(manualEv);
  EXPECT_EQ(WaitForSingleObject(manualEv, 0), WAIT_TIMEOUT);

  // Any-of gives the lowest signalled index; all-of needs every one.
  HANDLE both[] = {autoEv, manualEv};
  SetEvent(manualEv);
  // Only the manual event at index 1 is set. It stays set, so the all-of wait that follows times
  // out solely because of the auto-reset event.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_TIMEOUT);
  SetEvent(autoEv);
  // Both are set and index 0 wins, which uses up the auto-reset event. It must be set again before
  // the all-of wait can succeed.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0);
  SetEvent(autoEv);
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(autoEv, 0), WAIT_TIMEOUT);

  EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  CloseHandle(t);
  CloseHandle(autoEv);
  CloseHandle(manualEv);
}

// Has to run on another thread, since the owner would simply enter again. Exit code 1 means that
// the section was free.
DWORD tryOther(LPVOID arg) {
  auto* cs = static_cast<LPCRITICAL_SECTION>(arg);
  if (TryEnterCriticalSection(cs)) {
    LeaveCriticalSection(cs);
    return 1;
  }
  return 0;
}

TEST(Sync, CriticalSectionIsRecursiveAndExclusive) {
  CRITICAL_SECTION cs;
  ASSERT_TRUE(InitializeCriticalSectionAndSpinCount(&cs, 4000));
  EnterCriticalSection(&cs);
  EXPECT_TRUE(TryEnterCriticalSection(&cs));
  EXPECT_EQ(cs.RecursionCount, 2);
  // The owner field holds the thread id stored as a handle value, not a real handle.
  EXPECT_EQ(cs.OwningThread, reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(GetCurrentThreadId())));
  HANDLE t = CreateThread(nullptr, 0, tryOther, &cs, 0, nullptr);
  WaitForSingleObject(t, INFINITE);
  DWORD code = 9;
  GetExitCodeThread(t, &code);
  EXPECT_EQ(code, 0u);  // held here, so the other thread could not enter
  CloseHandle(t);
  // One leave for each of the two enters. Only after the second one is the owner cleared and the
  // section open to others.
  LeaveCriticalSection(&cs);
  LeaveCriticalSection(&cs);
  EXPECT_EQ(cs.OwningThread, nullptr);
  t = CreateThread(nullptr, 0, tryOther, &cs, 0, nullptr);
  WaitForSingleObject(t, INFINITE);
  GetExitCodeThread(t, &code);
  EXPECT_EQ(code, 1u);
  CloseHandle(t);
  DeleteCriticalSection(&cs);
}

TEST(Sync, InterlockedResults) {
  LONG volatile v = 5;
  EXPECT_EQ(InterlockedIncrement(&v), 6);
  EXPECT_EQ(InterlockedDecrement(&v), 5);
  EXPECT_EQ(InterlockedExchange(&v, 9), 5);
  // The result is the old value in either case, so a caller learns of a swap by comparing it with
  // the last argument, here 8 against 9.
  EXPECT_EQ(InterlockedCompareExchange(&v, 1, 8), 9);  // no match: unchanged
  EXPECT_EQ(v, 9);
  EXPECT_EQ(InterlockedCompareExchange(&v, 1, 9), 9);
  EXPECT_EQ(v, 1);
  EXPECT_NE(GetCurrentProcessId(), 0u);
  EXPECT_LE(GetTickCount64() - GetTickCount64(), 0u);
}

}  // namespace

namespace {

struct ExitArgs {
  HMODULE module;
  bool after = false;  // set when the code after the exit ran
};

DWORD WINAPI EndsItself(LPVOID p) {
  auto* a = static_cast<ExitArgs*>(p);
  // The module decides the way out and the exit code: 7 when there is one to free, 5 for a plain
  // exit. Neither call should return, so after stays false.
  if (a->module)
    FreeLibraryAndExitThread(a->module, 7);
  else
    ExitThread(5);
  a->after = true;
  return 1;
}

}  // namespace

TEST(Sync, ExitThreadEndsTheThreadAndCanFreeAModuleAfterIt) {
  ExitArgs plain{nullptr};
  HANDLE t = CreateThread(nullptr, 0, &EndsItself, &plain, 0, nullptr);
  ASSERT_TRUE(t);
  ASSERT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 5u);
  EXPECT_FALSE(plain.after);
  CloseHandle(t);

  // This reference is given up by the thread and not by the test, which is why there is no
  // FreeLibrary here.
  HMODULE m = LoadLibraryA("spoolout.dll");
  ASSERT_TRUE(m);
  ExitArgs unload{m};
  t = CreateThread(nullptr, 0, &EndsItself, &unload, 0, nullptr);
  ASSERT_TRUE(t);
  ASSERT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 7u);
  EXPECT_FALSE(unload.after);
  EXPECT_EQ(GetModuleHandleW(u"spoolout.dll"), nullptr);  // freed by the ending thread
  CloseHandle(t);
}
