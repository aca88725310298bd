/*
 * Implements mutexes, events, threads, critical sections, sleeping and tick counts on top of the
 * host's threads. Mutex, event and thread objects carry a WaitOps pair: one function tells whether
 * a wait would succeed, the other takes the object. Handle waits run through waitFor, which calls
 * both while holding the shared WaitMutex; code that makes an object available changes it under
 * that mutex and notifies the one shared condition. Critical sections stay outside this and use a
 * recursive mutex of their own. Timed waits, Sleep and the tick counts follow virtual time while
 * it is active.
 */
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "kernel/kernel_object.h"
#include "platform/winerror.h"
#include "platform/winload.h"
#include "platform/winsync.h"
#include "kernel/virtual_ticks.h"

using tavo::kobj::Kind;
using tavo::kobj::Object;

namespace {

struct MutexObject : Object, std::enable_shared_from_this<MutexObject> {
  DWORD owner = 0;       // thread id, 0 when free
  DWORD recursion = 0;
  bool abandoned = false;  // owner ended while holding it
  MutexObject();
};

struct EventObject : Object {
  bool manualReset = false;
  bool signaled = false;
  EventObject();
};

struct ThreadObject : Object {
  bool done = false;
  DWORD exitCode = STILL_ACTIVE;
  DWORD suspended = 0;
  // Stays 0 until the new thread has stored its id; CreateThread waits for that.
  DWORD id = 0;
  int priority = 0;
  ThreadObject();
};

// Mutexes the current thread owns, released as abandoned when it ends.
struct OwnedMutexes {
  // Weak pointers, so this list does not keep a mutex alive after its last other reference has
  // gone.
  std::vector<std::weak_ptr<MutexObject>> list;
  ~OwnedMutexes();
};
thread_local OwnedMutexes t_owned;
// Empty in threads that CreateThread did not start, which is how the calls below tell the two
// sorts apart.
thread_local std::weak_ptr<ThreadObject> t_self;
// Thrown by ExitThread through the thread's own frames to its start.
struct ThreadExit {
  DWORD code;
  HMODULE module;  // freed after the frames are gone
};  // threads started by CreateThread

DWORD currentId() {
  thread_local DWORD id = static_cast<DWORD>(syscall(SYS_gettid));
  return id;
}

// Takes WaitMutex, so the caller must not hold it. The owner test matters because ReleaseMutex
// leaves its entry in the list: a mutex released here may be free or owned by another thread by
// now.
void abandonOwned() {
  std::lock_guard g(tavo::kobj::WaitMutex());
  bool any = false;
  for (auto& w : t_owned.list) {
    if (auto m = w.lock(); m && m->owner == currentId()) {
      m->owner = 0;
      m->recursion = 0;
      m->abandoned = true;
      any = true;
    }
  }
  t_owned.list.clear();
  if (any) tavo::kobj::WaitCondition().notify_all();
}

// Serves threads not started by CreateThread. Those that were have already called abandonOwned,
// which leaves the list empty.
OwnedMutexes::~OwnedMutexes() {
  if (!list.empty()) abandonOwned();
}

// Both functions expect WaitMutex to be held and judge ownership by the calling thread, so an
// owner can take its mutex again without blocking.
const tavo::kobj::WaitOps kMutexOps = {
    [](Object& o) {
      auto& m = static_cast<MutexObject&>(o);
      return m.owner == 0 || m.owner == currentId();
    },
    [](Object& o, bool* abandoned) {
      auto& m = static_cast<MutexObject&>(o);
      *abandoned = m.abandoned;
      // Cleared on the first acquisition, so one waiter alone learns that the former owner ended
      // while holding the mutex.
      m.abandoned = false;
      if (m.owner == currentId()) {
        ++m.recursion;
        return;
      }
      m.owner = currentId();
      m.recursion = 1;
      std::erase_if(t_owned.list, [](auto& w) { return w.expired(); });
      t_owned.list.push_back(m.weak_from_this());
    },
};

// Taking an auto-reset event clears it, so one SetEvent satisfies one wait even though all
// sleepers wake. A manual-reset event stays signaled until ResetEvent.
const tavo::kobj::WaitOps kEventOps = {
    [](Object& o) { return static_cast<EventObject&>(o).signaled; },
    [](Object& o, bool* abandoned) {
      auto& e = static_cast<EventObject&>(o);
      *abandoned = false;
      if (!e.manualReset) e.signaled = false;
    },
};

// Acquiring changes nothing, so a finished thread satisfies any number of waits.
const tavo::kobj::WaitOps kThreadOps = {
    [](Object& o) { return static_cast<ThreadObject&>(o).done; },
    [](Object&, bool* abandoned) { *abandoned = false; },
};

MutexObject::MutexObject() : Object(Kind::Mutex) { wait = &kMutexOps; }
EventObject::EventObject() : Object(Kind::Event) { wait = &kEventOps; }
ThreadObject::ThreadObject() : Object(Kind::Thread) { wait = &kThreadOps; }

// Returns a handle to fresh, or to the object already registered under the name, in which case
// fresh is dropped. The last error is part of the result: ERROR_ALREADY_EXISTS marks the second
// case, and NO_ERROR is set explicitly so that an older value cannot be mistaken for it.
template <typename T>
HANDLE createNamed(LPCWSTR name, Kind kind, const std::shared_ptr<T>& fresh) {
  if (!name || !*name) {
    HANDLE h = tavo::kobj::Insert(fresh);
    SetLastError(NO_ERROR);
    return h;
  }
  // Held across lookup and registration, so two threads creating the same name cannot both
  // register an object.
  std::lock_guard g(tavo::kobj::NamesMutex());
  if (auto existing = tavo::kobj::FindNamed(name)) {
    if (existing->kind != kind) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    HANDLE h = tavo::kobj::Insert(existing);
    SetLastError(ERROR_ALREADY_EXISTS);
    return h;
  }
  tavo::kobj::AddNamed(name, fresh);
  HANDLE h = tavo::kobj::Insert(fresh);
  SetLastError(NO_ERROR);
  return h;
}

HANDLE openNamed(LPCWSTR name, Kind kind) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard g(tavo::kobj::NamesMutex());
  auto existing = tavo::kobj::FindNamed(name);
  if (!existing) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  if (existing->kind != kind) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return tavo::kobj::Insert(existing);
}

// Returns with the objects acquired or with WAIT_TIMEOUT. Testing and acquiring happen in one hold
// of WaitMutex, so no other thread can take an object in between. The caller must not hold
// WaitMutex.
DWORD waitFor(const std::vector<std::shared_ptr<Object>>& objs, bool all, DWORD ms) {
  using Clock = std::chrono::steady_clock;
  // On virtual ticks the time-out is virtual; a short real grace stands for
  // "nothing else will happen", after which the wait moves the clock itself.
  const bool virtualTime = ms != 0 && ms != INFINITE && tavo::ticks::Active();
  const ULONGLONG virtualDeadline = virtualTime ? tavo::ticks::Now() + ms : 0;
  // A virtual wait of 5000 ms lasts at most about 100 ms of real time, one of 30 ms about 30. For
  // INFINITE the value is computed but not used.
  auto deadline = Clock::now() + std::chrono::milliseconds(virtualTime ? std::min<DWORD>(ms, 100) : ms);
  std::unique_lock g(tavo::kobj::WaitMutex());
  for (;;) {
    if (all) {
      bool ready = true;
      // Nothing is acquired until all objects are ready, so a wait for all never holds some of
      // them while it sleeps.
      for (auto& o : objs) ready = ready && o->wait->signaled(*o);
      if (ready) {
        bool anyAbandoned = false;
        for (auto& o : objs) {
          bool a = false;
          o->wait->acquire(*o, &a);
          anyAbandoned = anyAbandoned || a;
        }
        return anyAbandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0;
      }
    } else {
      // The lowest ready index wins and is added to the result: index 2 gives WAIT_OBJECT_0 + 2,
      // or WAIT_ABANDONED_0 + 2 for an abandoned mutex.
      for (size_t i = 0; i < objs.size(); ++i) {
        if (objs[i]->wait->signaled(*objs[i])) {
          bool a = false;
          objs[i]->wait->acquire(*objs[i], &a);
          return static_cast<DWORD>(i) + (a ? WAIT_ABANDONED_0 : WAIT_OBJECT_0);
        }
      }
    }
    // Comes after the test above, so a zero time-out still acquires an object that is ready.
    if (ms == 0) return WAIT_TIMEOUT;
    if (virtualTime) {
      // Another thread may have moved the virtual clock past the deadline meanwhile.
      if (tavo::ticks::Now() >= virtualDeadline) return WAIT_TIMEOUT;
      if (Clock::now() >= deadline) {
        tavo::ticks::AdvanceTo(virtualDeadline);
        return WAIT_TIMEOUT;
      }
      // Short slices make the loop reread both clocks even when no notification arrives.
      tavo::kobj::WaitCondition().wait_for(g, std::chrono::milliseconds(2));
      continue;
    }
    if (ms == INFINITE) {
      // The wait releases WaitMutex while asleep and retakes it before returning. The condition is
      // shared by all objects, so a wake-up proves nothing and the loop tests again.
      tavo::kobj::WaitCondition().wait(g);
    } else if (tavo::kobj::WaitCondition().wait_until(g, deadline) == std::cv_status::timeout) {
      ms = 0;  // one last look, then time out
    }
  }
}

void notifyAll() { tavo::kobj::WaitCondition().notify_all(); }

// The LockSemaphore field carries the host mutex that InitializeCriticalSectionAndSpinCount
// allocated.
std::recursive_mutex* csLock(LPCRITICAL_SECTION cs) { return static_cast<std::recursive_mutex*>(cs->LockSemaphore); }

// Runs with the section's mutex held. LockCount starts at -1 and so stays one below the number of
// entries: the first makes it 0, a nested one 1.
void csEntered(LPCRITICAL_SECTION cs) {
  if (cs->RecursionCount++ == 0) cs->OwningThread = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(currentId()));
  __atomic_add_fetch(&cs->LockCount, 1, __ATOMIC_RELAXED);
}

}  // namespace

extern "C" {

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD spinCount) {
  if (!cs) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Owned by the section until DeleteCriticalSection. The nothrow form turns lack of memory into a
  // FALSE return, where an exception would cross the C interface.
  auto* m = new (std::nothrow) std::recursive_mutex;
  if (!m) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  cs->DebugInfo = nullptr;
  cs->LockCount = -1;
  cs->RecursionCount = 0;
  cs->OwningThread = nullptr;
  cs->LockSemaphore = m;
  cs->SpinCount = spinCount;
  return TRUE;
}

void InitializeCriticalSection(LPCRITICAL_SECTION cs) { InitializeCriticalSectionAndSpinCount(cs, 0); }

void EnterCriticalSection(LPCRITICAL_SECTION cs) {
  csLock(cs)->lock();
  csEntered(cs);
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs) {
  if (!csLock(cs)->try_lock()) return FALSE;
  csEntered(cs);
  return TRUE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION cs) {
  // Leaving a section the caller does not hold is ignored rather than
  // corrupting the host lock.
  if (cs->RecursionCount <= 0 ||
      cs->OwningThread != reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(currentId())))
    return;
  // The fields are updated before the unlock, because another thread may enter and write them as
  // soon as the mutex is free.
  __atomic_sub_fetch(&cs->LockCount, 1, __ATOMIC_RELAXED);
  if (--cs->RecursionCount == 0) cs->OwningThread = nullptr;
  csLock(cs)->unlock();
}

// The section must not be held or waited for. Clearing LockSemaphore makes a second delete
// harmless, but entering again needs a new initialization.
void DeleteCriticalSection(LPCRITICAL_SECTION cs) {
  if (!cs) return;
  delete csLock(cs);
  cs->LockSemaphore = nullptr;
  cs->OwningThread = nullptr;
  cs->RecursionCount = 0;
  cs->LockCount = -1;
}

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES sa, BOOL initialOwner, LPCWSTR name) {
  auto m = std::make_shared<MutexObject>();
  HANDLE h = createNamed(name, Kind::Mutex, m);
  // If the name already existed, h refers to that object and not to m, so initialOwner is ignored;
  // the last error left by createNamed tells.
  if (h && initialOwner && GetLastError() != ERROR_ALREADY_EXISTS) {
    std::lock_guard g(tavo::kobj::WaitMutex());
    bool a;
    m->wait->acquire(*m, &a);
  }
  return h;
}

HANDLE OpenMutexW(DWORD access, BOOL inherit, LPCWSTR name) { return openNamed(name, Kind::Mutex); }

// Undoes one acquisition: a mutex taken twice by its owner needs two releases, and waiters are
// notified on the second.
BOOL ReleaseMutex(HANDLE mutex) {
  auto m = tavo::kobj::LookupAs<MutexObject>(mutex, Kind::Mutex);
  if (!m) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard g(tavo::kobj::WaitMutex());
  if (m->owner != currentId()) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  if (--m->recursion == 0) {
    m->owner = 0;
    notifyAll();
  }
  return TRUE;
}

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES sa, BOOL manualReset, BOOL initialState, LPCWSTR name) {
  // Filled in before createNamed makes the event visible to others. If the name exists, these
  // settings are dropped with the fresh object.
  auto e = std::make_shared<EventObject>();
  e->manualReset = manualReset;
  e->signaled = initialState;
  return createNamed(name, Kind::Event, e);
}

HANDLE OpenEventW(DWORD access, BOOL inherit, LPCWSTR name) { return openNamed(name, Kind::Event); }

// With no waiter present the event stays signaled, so a later wait succeeds at once. Repeated
// calls do not add up, since the state is a single flag.
BOOL SetEvent(HANDLE event) {
  auto e = tavo::kobj::LookupAs<EventObject>(event, Kind::Event);
  if (!e) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard g(tavo::kobj::WaitMutex());
  e->signaled = true;
  notifyAll();
  return TRUE;
}

// Needs no notification, as clearing the flag cannot satisfy a wait.
BOOL ResetEvent(HANDLE event) {
  auto e = tavo::kobj::LookupAs<EventObject>(event, Kind::Event);
  if (!e) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard g(tavo::kobj::WaitMutex());
  e->signaled = false;
  return TRUE;
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  // The shared pointers keep the objects alive for the whole wait, even if a handle is closed
  // meanwhile.
  std::vector<std::shared_ptr<Object>> objs;
  for (DWORD i = 0; i < count; ++i) {
    auto o = tavo::kobj::Lookup(handles[i]);
    if (!o || !o->wait) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    // Compares objects, not handle values, so two handles to one named object also count as
    // duplicates. They are refused in a wait for all and allowed in a wait for any.
    for (auto& seen : objs) {
      if (waitAll && seen == o) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
      }
    }
    objs.push_back(std::move(o));
  }
  return waitFor(objs, waitAll, milliseconds);
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

// Unwinds by exception, so destructors in the thread's frames run. A catch (...) on the way that
// does not rethrow would stop the exit.
void ExitThread(DWORD exitCode) {
  if (t_self.lock()) throw ThreadExit{exitCode, nullptr};
}

void FreeLibraryAndExitThread(HMODULE module, DWORD exitCode) {
  if (t_self.lock()) throw ThreadExit{exitCode, module};
  FreeLibrary(module);
}

// The new thread publishes its id first and CreateThread waits for it, so *threadId is valid on
// return. A suspended thread also gets that far, then sleeps until ResumeThread brings its count
// to 0.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES sa, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD flags, LPDWORD threadId) {
  if (!start) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto t = std::make_shared<ThreadObject>();
  t->suspended = (flags & CREATE_SUSPENDED) ? 1 : 0;
  try {
    // The lambda's copy of t keeps the object alive while the thread runs, whether or not the
    // caller closes the handle.
    std::thread([t, start, parameter] {
      {
        std::unique_lock g(tavo::kobj::WaitMutex());
        t->id = currentId();
        t_self = t;
        notifyAll();
        tavo::kobj::WaitCondition().wait(g, [&] { return t->suspended == 0; });
      }
      DWORD code = 0;
      HMODULE unload = nullptr;
      try {
        code = start(parameter);
      } catch (const ThreadExit& e) {
        code = e.code;
        unload = e.module;
      }
      if (unload) FreeLibrary(unload);
      // Comes before done is set, so whoever sees the thread as ended finds its mutexes already
      // released. It must also precede the lock below, which it takes itself.
      abandonOwned();
      std::lock_guard g(tavo::kobj::WaitMutex());
      // Stored under the same lock as done, so a waiter that wakes reads the final exit code.
      t->exitCode = code;
      t->done = true;
      notifyAll();
    }).detach();
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  {
    std::unique_lock g(tavo::kobj::WaitMutex());
    tavo::kobj::WaitCondition().wait(g, [&] { return t->id != 0; });
  }
  if (threadId) *threadId = t->id;
  return tavo::kobj::Insert(t);
}

// Returns the count before the call: 1 for a thread created suspended, which then starts, and 0
// for one already running. Failure is -1.
DWORD ResumeThread(HANDLE thread) {
  auto t = tavo::kobj::LookupAs<ThreadObject>(thread, Kind::Thread);
  if (!t) {
    SetLastError(ERROR_INVALID_HANDLE);
    return static_cast<DWORD>(-1);
  }
  std::lock_guard g(tavo::kobj::WaitMutex());
  DWORD previous = t->suspended;
  if (t->suspended > 0 && --t->suspended == 0) notifyAll();
  return previous;
}

namespace {
// A fixed value, not an entry in the handle table; the priority calls resolve it through t_self of
// the calling thread.
const HANDLE kCurrentThread = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2));
thread_local int t_priority = 0;  // of threads the platform did not start
}  // namespace

HANDLE GetCurrentThread() { return kCurrentThread; }

// The priority is recorded for GetThreadPriority and not passed on to the host scheduler.
BOOL SetThreadPriority(HANDLE thread, int priority) {
  if (priority < THREAD_PRIORITY_LOWEST || priority > THREAD_PRIORITY_HIGHEST) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::shared_ptr<ThreadObject> t =
      thread == kCurrentThread ? t_self.lock() : tavo::kobj::LookupAs<ThreadObject>(thread, Kind::Thread);
  if (thread == kCurrentThread && !t) {
    t_priority = priority;
    return TRUE;
  }
  if (!t) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard g(tavo::kobj::WaitMutex());
  t->priority = priority;
  return TRUE;
}

int GetThreadPriority(HANDLE thread) {
  std::shared_ptr<ThreadObject> t =
      thread == kCurrentThread ? t_self.lock() : tavo::kobj::LookupAs<ThreadObject>(thread, Kind::Thread);
  if (thread == kCurrentThread && !t) return t_priority;
  if (!t) {
    SetLastError(ERROR_INVALID_HANDLE);
    return THREAD_PRIORITY_ERROR_RETURN;
  }
  std::lock_guard g(tavo::kobj::WaitMutex());
  return t->priority;
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
  auto t = tavo::kobj::LookupAs<ThreadObject>(thread, Kind::Thread);
  if (!t || !exitCode) {
    SetLastError(t ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard g(tavo::kobj::WaitMutex());
  *exitCode = t->exitCode;
  return TRUE;
}

DWORD GetCurrentThreadId() { return currentId(); }
DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

// Under virtual time a finite sleep is handed to the virtual clock. An infinite one sleeps for
// real and does not return.
void Sleep(DWORD milliseconds) {
  if (milliseconds != INFINITE && tavo::ticks::Active()) {
    tavo::ticks::SleepFor(milliseconds);
    return;
  }
  if (milliseconds == INFINITE) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  }
  if (milliseconds == 0) {
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

ULONGLONG GetTickCount64() {
  if (tavo::ticks::Active()) return tavo::ticks::Now();
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<ULONGLONG>(ts.tv_sec) * 1000u + static_cast<ULONGLONG>(ts.tv_nsec) / 1000000u;
}

// Keeps the low 32 bits, so the value wraps to 0 after about 49.7 days; differences should be
// taken in unsigned arithmetic.
DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }
}
