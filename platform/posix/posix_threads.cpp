// Threads, mutexes and condition variables on POSIX: pthreads.
#include <pthread.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "platform/threads.h"

namespace vorn {

namespace {

// Lives inside Thread::storage. The new thread reads it through a pointer, so the Thread must stay
// in place until it is joined.
struct PosixThread {
  pthread_t id;
  ThreadBody body;
  void* argument;
};
// The storage arrays are raw bytes of fixed size; a platform type that outgrows one stops the
// build instead of overrunning it.
static_assert(sizeof(PosixThread) <= sizeof(Thread::storage), "a thread fits its storage");
static_assert(sizeof(pthread_mutex_t) <= sizeof(Mutex::storage), "a mutex fits its storage");
static_assert(sizeof(pthread_cond_t) <= sizeof(Condition::storage), "a condition fits");
static_assert(sizeof(pthread_t) <= sizeof(uintptr_t), "a thread's id fits");

PosixThread* own(Thread* thread) {
  return reinterpret_cast<PosixThread*>(thread->storage);
}
pthread_mutex_t* own(Mutex* mutex) {
  return reinterpret_cast<pthread_mutex_t*>(mutex->storage);
}
pthread_cond_t* own(Condition* condition) {
  return reinterpret_cast<pthread_cond_t*>(condition->storage);
}

void* runBody(void* started) {
  PosixThread* thread = static_cast<PosixThread*>(started);
  thread->body(thread->argument);
  return nullptr;
}

}  // namespace

Outcome startThread(Thread* thread, ThreadBody body, void* argument) {
  PosixThread* t = new (thread->storage) PosixThread{pthread_t(), body, argument};
  int failed = pthread_create(&t->id, nullptr, &runBody, t);
  if (failed == 0) return Outcome::kDone;
  // pthread_create returns its error and leaves errno alone; storing it lets lastErrorText name
  // the reason. The id is not valid then, so such a thread must not be joined.
  errno = failed;
  return Outcome::kFailed;
}

// Waits until the body has returned; to be called once for each thread that started.
void joinThread(Thread* thread) {
  pthread_join(own(thread)->id, nullptr);
}

void initMutex(Mutex* mutex) {
  pthread_mutex_init(new (mutex->storage) pthread_mutex_t, nullptr);
}
void destroyMutex(Mutex* mutex) {
  pthread_mutex_destroy(own(mutex));
}
void lockMutex(Mutex* mutex) {
  pthread_mutex_lock(own(mutex));
}
void unlockMutex(Mutex* mutex) {
  pthread_mutex_unlock(own(mutex));
}

void initCondition(Condition* condition) {
  pthread_cond_init(new (condition->storage) pthread_cond_t, nullptr);
}
void destroyCondition(Condition* condition) {
  pthread_cond_destroy(own(condition));
}
// The caller holds the mutex; it is released during the wait and held again on return. Wake-ups
// can be spurious, so the condition must be tested in a loop.
void waitCondition(Condition* condition, Mutex* mutex) {
  pthread_cond_wait(own(condition), own(mutex));
}
void signalCondition(Condition* condition) {
  pthread_cond_signal(own(condition));
}
void broadcastCondition(Condition* condition) {
  pthread_cond_broadcast(own(condition));
}

// glibc's pthread_t is the address of the thread's own block, never 0;
// copied, since POSIX leaves its type open.
uintptr_t currentThreadId() {
  pthread_t self = pthread_self();
  // Zeroed first, so that a pthread_t narrower than uintptr_t leaves no byte undefined.
  uintptr_t id = 0;
  std::memcpy(&id, &self, sizeof self);
  return id;
}

void spinPause() {
#if defined(__i386__) || defined(__x86_64__)
  // Tells the processor that this is a spin loop; on other architectures the call does nothing.
  __builtin_ia32_pause();
#endif
}

}  // namespace vorn
