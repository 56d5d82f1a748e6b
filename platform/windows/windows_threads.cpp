// Threads, mutexes and condition variables on Windows: threads of the C
// runtime (_beginthreadex, so that each has the runtime's own errno), a
// slim reader/writer lock held exclusively, and a condition variable.
#include <process.h>
#include <windows.h>

#include <cerrno>
#include <new>

#include "platform/threads.h"

namespace vorn {

namespace {

// Places Win32 objects directly in the storage arrays of Thread, Mutex and Condition, and the own
// overloads view those bytes as the real types. startThread hands the storage's address to
// runBody, which runs the body on the new thread, and joinThread waits for its end and closes the
// handle. A Thread must therefore stay at its address until joined, and a mutex or condition must
// be initialised before other use.
struct WindowsThread {
  HANDLE handle;
  ThreadBody body;
  void* argument;
};
static_assert(sizeof(WindowsThread) <= sizeof(Thread::storage), "a thread fits its storage");
static_assert(sizeof(SRWLOCK) <= sizeof(Mutex::storage), "a mutex fits its storage");
static_assert(sizeof(CONDITION_VARIABLE) <= sizeof(Condition::storage), "a condition fits");

WindowsThread* own(Thread* thread) {
  return reinterpret_cast<WindowsThread*>(thread->storage);
}
SRWLOCK* own(Mutex* mutex) {
  return reinterpret_cast<SRWLOCK*>(mutex->storage);
}
CONDITION_VARIABLE* own(Condition* condition) {
  return reinterpret_cast<CONDITION_VARIABLE*>(condition->storage);
}

unsigned __stdcall runBody(void* started) {
  WindowsThread* thread = static_cast<WindowsThread*>(started);
  thread->body(thread->argument);
  return 0;
}

}  // namespace

Outcome startThread(Thread* thread, ThreadBody body, void* argument) {
  // Body and argument are set before the thread exists, since runBody may read them before
  // _beginthreadex returns; the handle can follow later because runBody never reads it.
  WindowsThread* t = new (thread->storage) WindowsThread{nullptr, body, argument};
  uintptr_t handle = _beginthreadex(nullptr, 0, &runBody, t, 0, nullptr);
  if (handle == 0) {
    // A failed start always leaves a nonzero errno.
    if (errno == 0) errno = EAGAIN;
    return Outcome::kFailed;
  }
  t->handle = reinterpret_cast<HANDLE>(handle);
  return Outcome::kDone;
}

void joinThread(Thread* thread) {
  WaitForSingleObject(own(thread)->handle, INFINITE);
  CloseHandle(own(thread)->handle);
  own(thread)->handle = nullptr;
}

void initMutex(Mutex* mutex) {
  InitializeSRWLock(new (mutex->storage) SRWLOCK);
}
// A slim lock holds no system resource.
void destroyMutex(Mutex*) {}
void lockMutex(Mutex* mutex) {
  AcquireSRWLockExclusive(own(mutex));
}
void unlockMutex(Mutex* mutex) {
  ReleaseSRWLockExclusive(own(mutex));
}

void initCondition(Condition* condition) {
  InitializeConditionVariable(new (condition->storage) CONDITION_VARIABLE);
}
void destroyCondition(Condition*) {}
void waitCondition(Condition* condition, Mutex* mutex) {
  // Flags of 0 match the exclusive hold from lockMutex. The lock is released during the sleep and
  // retaken before return; wakeups can be spurious, so callers must recheck their predicate in a
  // loop.
  SleepConditionVariableSRW(own(condition), own(mutex), INFINITE, 0);
}
void signalCondition(Condition* condition) {
  WakeConditionVariable(own(condition));
}
void broadcastCondition(Condition* condition) {
  WakeAllConditionVariable(own(condition));
}

// Thread ids are never 0 on Windows.
uintptr_t currentThreadId() {
  return GetCurrentThreadId();
}

void spinPause() {
  YieldProcessor();
}

}  // namespace vorn
