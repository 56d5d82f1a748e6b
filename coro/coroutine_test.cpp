#include "coro/coroutine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "coro/window_ops.h"

// Helpers that fill every callee-saved register with junk and then switch,
// so a switch that forgot one of them shows up in the other side's values.
// int32_t vornTestResumeWithJunk(Coroutine*); void vornTestYieldWithJunk(Coroutine*, int32_t)
#if defined(__x86_64__)
#define JUNK_FUNC(name) ".globl " #name "\n.type " #name ",@function\n.p2align 4\n" #name ":\n"
#define JUNK_SWITCH(name, target)              \
  JUNK_FUNC(name)                              \
  "  pushq %rbp\n  pushq %rbx\n  pushq %r12\n" \
  "  pushq %r13\n  pushq %r14\n  pushq %r15\n" \
  "  subq $8, %rsp\n"                          \
  "  movabsq $0x5A5A5A5A5A5A5A01, %rbx\n"      \
  "  movabsq $0x5A5A5A5A5A5A5A02, %rbp\n"      \
  "  movabsq $0x5A5A5A5A5A5A5A03, %r12\n"      \
  "  movabsq $0x5A5A5A5A5A5A5A04, %r13\n"      \
  "  movabsq $0x5A5A5A5A5A5A5A05, %r14\n"      \
  "  movabsq $0x5A5A5A5A5A5A5A06, %r15\n"      \
  "  call " #target                            \
  "\n"                                         \
  "  addq $8, %rsp\n"                          \
  "  popq %r15\n  popq %r14\n  popq %r13\n"    \
  "  popq %r12\n  popq %rbx\n  popq %rbp\n"    \
  "  ret\n"
__asm__(".text\n" JUNK_SWITCH(vornTestResumeWithJunk, vornResume)
            JUNK_SWITCH(vornTestYieldWithJunk, vornYield));
#elif defined(__i386__)
#if defined(_WIN32)
#define JUNK_FUNC(name) ".globl " #name "\n.def " #name "; .scl 2; .type 32; .endef\n" #name ":\n"
#else
#define JUNK_FUNC(name) ".globl " #name "\n.type " #name ",@function\n" #name ":\n"
#endif
// The arguments are re-pushed so the call sees them with a 16-byte aligned
// stack: 4 saved registers and the padding make 20 bytes, then 2 arguments.
#define JUNK_REGS              \
  "  movl $0x5A5A5A01, %ebx\n" \
  "  movl $0x5A5A5A02, %ebp\n" \
  "  movl $0x5A5A5A03, %esi\n" \
  "  movl $0x5A5A5A04, %edi\n"
#define JUNK_SAVE "  pushl %ebp\n  pushl %ebx\n  pushl %esi\n  pushl %edi\n"
#define JUNK_RESTORE "  popl %edi\n  popl %esi\n  popl %ebx\n  popl %ebp\n  ret\n"
__asm__(".text\n.p2align 4\n" JUNK_FUNC(vornTestResumeWithJunk)
        "  movl 4(%esp), %eax\n" JUNK_SAVE "  subl $8, %esp\n  pushl %eax\n" JUNK_REGS
        "  call vornResume\n  addl $12, %esp\n" JUNK_RESTORE
        ".p2align 4\n" JUNK_FUNC(vornTestYieldWithJunk)
        "  movl 4(%esp), %eax\n  movl 8(%esp), %edx\n" JUNK_SAVE
        "  subl $4, %esp\n  pushl %edx\n  pushl %eax\n" JUNK_REGS
        "  call vornYield\n  addl $12, %esp\n" JUNK_RESTORE);
#endif

namespace vorn {

int32_t resumeWithJunk(Coroutine* co) __asm__("vornTestResumeWithJunk");
void yieldWithJunk(Coroutine* co, int32_t code) __asm__("vornTestYieldWithJunk");

namespace {

// Makes the compiler keep `p`'s memory real (no promotion to registers).
inline void escape(void* p) {
  __asm__ volatile("" : : "r"(p) : "memory");
}

// Overwrites the stack far below the caller, where suspended bodies lived:
// whatever a body finds after this must have come back from its save area.
__attribute__((noinline)) void scribbleStack() {
  volatile uint8_t junk[3 * kStackGap];
  for (uint32_t i = 0; i < sizeof junk; ++i) junk[i] = static_cast<uint8_t>(0xA5 ^ i);
}

template <class Stage>
void start(Stage* stage) {
  initCoroutine(stage);
  stage->setBody(&Stage::run);
}

struct YieldAtOnce : Coroutine {
  int entered;
  int continued;
  void run() {
    ++entered;
    yield(this, 3);
    ++continued;
  }
};
YieldAtOnce gYieldAtOnce;

TEST(Coroutine, FirstResumeRunsBodyAndYieldAtOnceIsReturned) {
  gYieldAtOnce.entered = gYieldAtOnce.continued = 0;
  start(&gYieldAtOnce);
  EXPECT_EQ(resume(&gYieldAtOnce), 3);
  EXPECT_EQ(gYieldAtOnce.entered, 1);
  EXPECT_EQ(gYieldAtOnce.continued, 0);
  EXPECT_EQ(gYieldAtOnce.code, 3);
  EXPECT_EQ(resume(&gYieldAtOnce), kDone);
  EXPECT_EQ(gYieldAtOnce.continued, 1);
  EXPECT_EQ(gYieldAtOnce.code, kDone);
}

// Locals of several kinds, a local array and a pointer to a local, all used
// after yields that happen with the stack overwritten in between.
struct LocalsKeeper : Coroutine {
  int failures;
  void run() {
    int32_t i = -123456789;
    uint64_t u = 0xFEDCBA9876543210u;
    double d = 3.25;
    char c = 'q';
    uint32_t table[24];
    for (uint32_t k = 0; k < 24; ++k) table[k] = k * 2654435761u;
    uint32_t* p = &table[5];
    double* pd = &d;
    escape(table);
    escape(&d);
    yield(this, kNeedInput);
    *p += 1;
    *pd *= 2;
    escape(table);
    yield(this, kOutputFull);
    failures += i != -123456789;
    failures += u != 0xFEDCBA9876543210u;
    failures += d != 6.5;
    failures += c != 'q';
    failures += p != &table[5];
    // Formatting a double saves vector registers with aligned stores: a
    // misaligned body stack would fault here.
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", d);
    failures += std::strcmp(text, "6.50") != 0;
    for (uint32_t k = 0; k < 24; ++k) failures += table[k] != k * 2654435761u + (k == 5);
  }
};
LocalsKeeper gLocals;

TEST(Coroutine, LocalsHoldAcrossYields) {
  gLocals.failures = 0;
  start(&gLocals);
  EXPECT_EQ(resume(&gLocals), kNeedInput);
  scribbleStack();
  EXPECT_EQ(resume(&gLocals), kOutputFull);
  scribbleStack();
  EXPECT_EQ(resume(&gLocals), kDone);
  EXPECT_EQ(gLocals.failures, 0);
}

struct Restarter : Coroutine {
  int runs;
  int kept;
  int seenAtStart;
  void run() {
    ++runs;
    int atStart = kept;
    kept += 10;
    yield(this, kNeedInput);
    seenAtStart = atStart;
  }
};
Restarter gRestarter;

// Later resumes may come from a deeper frame, as long as it stays within
// the gap above the body.
__attribute__((noinline)) int32_t resumeFromDeeper(Coroutine* co) {
  volatile uint8_t filler[kStackGap / 2];
  filler[0] = 1;
  int32_t code = resume(co);
  filler[sizeof filler - 1] = 2;
  return code + filler[0] - 1;
}

TEST(Coroutine, LaterResumeFromADeeperFrameWithinTheGap) {
  gLocals.failures = 0;
  start(&gLocals);
  EXPECT_EQ(resume(&gLocals), kNeedInput);
  EXPECT_EQ(resumeFromDeeper(&gLocals), kOutputFull);
  EXPECT_EQ(resumeFromDeeper(&gLocals), kDone);
  EXPECT_EQ(gLocals.failures, 0);
}

// A body whose live stack at a yield would not fit the save area. The last
// index is read at run time: with constant indexes alone clang keeps only
// the two bytes used, and the frame fits.
struct Overflowing : Coroutine {
  void run() {
    volatile uint8_t big[kSaveAreaSize + 1024];
    volatile size_t last = sizeof big - 1;
    big[0] = 1;
    yield(this, kNeedInput);
    big[last] = big[0];
  }
};
Overflowing gOverflowing;

TEST(CoroutineDeathTest, SaveAreaOverflowTrapsInsteadOfCorrupting) {
  start(&gOverflowing);
  EXPECT_DEATH(resume(&gOverflowing), "");
}

TEST(Coroutine, ResumeAfterDoneRestartsBodyWithFieldsKept) {
  gRestarter.runs = gRestarter.kept = gRestarter.seenAtStart = 0;
  start(&gRestarter);
  EXPECT_EQ(resume(&gRestarter), kNeedInput);
  EXPECT_EQ(resume(&gRestarter), kDone);
  EXPECT_EQ(gRestarter.seenAtStart, 0);
  // No initCoroutine in between: the finished body starts from its top.
  EXPECT_EQ(resume(&gRestarter), kNeedInput);
  EXPECT_EQ(gRestarter.runs, 2);
  EXPECT_EQ(gRestarter.kept, 20);
  EXPECT_EQ(resume(&gRestarter), kDone);
  EXPECT_EQ(gRestarter.seenAtStart, 10);
}

struct Sibling : Coroutine {
  uint32_t seed;
  uint32_t rounds;
  uint32_t failures;
  uint64_t sum;
  void run() {
    uint32_t local[32];
    for (uint32_t k = 0; k < 32; ++k) local[k] = seed * 2654435761u + k;
    escape(local);
    uint64_t s = 0;
    for (uint32_t r = 0; r < rounds; ++r) {
      yield(this, static_cast<int32_t>(seed));
      for (uint32_t k = 0; k < 32; ++k) failures += local[k] != seed * 2654435761u + k + r;
      for (uint32_t k = 0; k < 32; ++k) ++local[k];
      escape(local);
      s += seed;
    }
    sum = s;
  }
};
Sibling gSiblingA, gSiblingB;

TEST(Coroutine, SiblingsResumedAlternatelyKeepTheirStacks) {
  Sibling* siblings[2] = {&gSiblingA, &gSiblingB};
  for (uint32_t k = 0; k < 2; ++k) {
    siblings[k]->seed = 11 + 22 * k;
    siblings[k]->rounds = 200 + 50 * k;  // B outlives A
    siblings[k]->failures = 0;
    siblings[k]->sum = 0;
    start(siblings[k]);
  }
  bool running[2] = {true, true};
  while (running[0] || running[1]) {
    for (uint32_t k = 0; k < 2; ++k) {
      if (!running[k]) continue;
      int32_t code = resume(siblings[k]);
      if (code == kDone)
        running[k] = false;
      else
        EXPECT_EQ(code, static_cast<int32_t>(siblings[k]->seed));
    }
  }
  // Same owner frame, so the two really share their stack addresses.
  EXPECT_EQ(gSiblingA.stackTop, gSiblingB.stackTop);
  for (Sibling* s : siblings) {
    EXPECT_EQ(s->failures, 0u);
    EXPECT_EQ(s->sum, uint64_t{s->seed} * s->rounds);
  }
}

// Three levels: the test resumes Outer, whose body resumes Middle, whose
// body resumes Leaf. Each level passes the codes up, changed.
struct Leaf : Coroutine {
  uint32_t total;
  void run() {
    uint32_t v = 7;
    for (int32_t i = 0; i < 5; ++i) {
      yield(this, 10 + i);
      v += static_cast<uint32_t>(i);
    }
    total = v;
  }
};

template <class Child, int32_t kAdd>
struct Forwarder : Coroutine {
  Child* child;
  int32_t sum;
  uint32_t failures;
  void run() {
    uint8_t tag[40];
    for (uint32_t k = 0; k < sizeof tag; ++k) tag[k] = static_cast<uint8_t>(kAdd + k);
    escape(tag);
    int32_t localSum = 0;
    initCoroutine(child);
    child->setBody(&Child::run);
    for (;;) {
      int32_t code = resume(child);
      if (code == kDone) break;
      localSum += code;
      yield(this, code + kAdd);
      for (uint32_t k = 0; k < sizeof tag; ++k)
        failures += tag[k] != static_cast<uint8_t>(kAdd + k);
    }
    sum = localSum;
  }
};
using Middle = Forwarder<Leaf, 100>;
using Outer = Forwarder<Middle, 1000>;
Leaf gLeaf;
Middle gMiddle;
Outer gOuter;

TEST(Coroutine, ThreeLevelNestingBehavesLikeTopLevel) {
  gMiddle.child = &gLeaf;
  gOuter.child = &gMiddle;
  gMiddle.failures = gOuter.failures = 0;
  std::vector<int32_t> codes;
  for (int run = 0; run < 2; ++run) {  // and once more after all finished
    codes.clear();
    start(&gOuter);
    for (int32_t code; (code = resume(&gOuter)) != kDone;) {
      codes.push_back(code);
      scribbleStack();
    }
    EXPECT_EQ(codes, (std::vector<int32_t>{1110, 1111, 1112, 1113, 1114}));
    EXPECT_EQ(gLeaf.total, 17u);
    EXPECT_EQ(gMiddle.sum, 60);
    EXPECT_EQ(gOuter.sum, 560);
  }
  EXPECT_EQ(gMiddle.failures + gOuter.failures, 0u);
  // Each level starts below its owner's frame, past a full gap.
  EXPECT_LE(gMiddle.stackTop + kStackGap, gOuter.stackTop);
  EXPECT_LE(gLeaf.stackTop + kStackGap, gMiddle.stackTop);
}

// Runs given up part way (the owner stops resuming and starts the stage
// again, its children still suspended) mixed with runs to the end: each run
// behaves like the first. More runs than ThreadSanitizer's call stack of a
// thread has entries, for the `make tsan` build, where each run makes and
// drops the bodies' fibers.
TEST(Coroutine, RunsGivenUpPartWayOrFinishedEachStartAfresh) {
  gMiddle.child = &gLeaf;
  gOuter.child = &gMiddle;
  gMiddle.failures = gOuter.failures = 0;
  constexpr int kRuns = 100000;
  int finished = 0;
  for (int run = 0; run < kRuns; ++run) {
    start(&gOuter);
    // 0 to 5 codes taken and the run given up, or all 5 and its kDone.
    int resumes = run % 7;
    int32_t code = -1;
    for (int32_t k = 0; k < resumes; ++k) {
      code = resume(&gOuter);
      if (code == kDone) break;
      ASSERT_EQ(code, 1110 + k) << "run " << run;
    }
    if (code == kDone) {
      ASSERT_EQ(gOuter.sum, 560) << "run " << run;
      ++finished;
    }
  }
  EXPECT_EQ(finished, kRuns / 7);  // the runs with run % 7 == 6
  EXPECT_EQ(gMiddle.failures + gOuter.failures, 0u);
}

inline void mixStep(uint64_t& a, uint64_t& b, uint64_t& c, uint64_t& d, uint64_t& e, uint64_t& f,
                    uint64_t x) {
  a = a * 3 + x;
  b ^= a;
  c += b >> 1;
  d = d * 5 + c;
  e ^= d >> 3;
  f += e | x;
}

uint64_t mixReference(uint32_t rounds, bool codesFromOne) {
  uint64_t a = 1, b = 2, c = 3, d = 4, e = 5, f = 6;
  for (uint32_t r = 0; r < rounds; ++r) mixStep(a, b, c, d, e, f, codesFromOne ? r + 1 : r);
  return a ^ (b << 1) ^ (c << 2) ^ (d << 3) ^ (e << 4) ^ (f << 5);
}

constexpr uint32_t kMixRounds = 1000;

struct JunkYielder : Coroutine {
  void run() {
    for (uint32_t r = 0; r < kMixRounds; ++r) yieldWithJunk(this, static_cast<int32_t>(r + 1));
  }
};
JunkYielder gJunkYielder;

TEST(Coroutine, ResumerCalleeSavedRegistersSurvive) {
  start(&gJunkYielder);
  // Six values live across every resume: at -O2 they sit in callee-saved
  // registers, which the body has filled with junk when it yields.
  uint64_t a = 1, b = 2, c = 3, d = 4, e = 5, f = 6;
  for (int32_t code; (code = resume(&gJunkYielder)) != kDone;)
    mixStep(a, b, c, d, e, f, static_cast<uint64_t>(code));
  EXPECT_EQ(a ^ (b << 1) ^ (c << 2) ^ (d << 3) ^ (e << 4) ^ (f << 5),
            mixReference(kMixRounds, true));
}

struct RegisterKeeper : Coroutine {
  uint64_t result;
  void run() {
    uint64_t a = 1, b = 2, c = 3, d = 4, e = 5, f = 6;
    for (uint32_t r = 0; r < kMixRounds; ++r) {
      yield(this, kNeedInput);
      mixStep(a, b, c, d, e, f, r);
    }
    result = a ^ (b << 1) ^ (c << 2) ^ (d << 3) ^ (e << 4) ^ (f << 5);
  }
};
RegisterKeeper gRegisterKeeper;

TEST(Coroutine, BodyCalleeSavedRegistersSurvive) {
  start(&gRegisterKeeper);
  gRegisterKeeper.result = 0;
  while (resumeWithJunk(&gRegisterKeeper) != kDone) {
  }
  EXPECT_EQ(gRegisterKeeper.result, mixReference(kMixRounds, false));
}

}  // namespace
}  // namespace vorn
