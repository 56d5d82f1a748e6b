// The context switch for x86-64 System V. Register contract: coroutine.h.
#include "coro/switch_abi.h"

#if defined(__x86_64__)

// The assembly is laid out by hand, one instruction a line.
// clang-format off
#define OFF(name) VORN_STR(VORN_OFF_##name)

#define PUSH_CALLEE_SAVED \
  "  pushq %rbp\n"       \
  "  pushq %rbx\n"       \
  "  pushq %r12\n"       \
  "  pushq %r13\n"       \
  "  pushq %r14\n"       \
  "  pushq %r15\n"
#define POP_CALLEE_SAVED \
  "  popq %r15\n"       \
  "  popq %r14\n"       \
  "  popq %r13\n"       \
  "  popq %r12\n"       \
  "  popq %rbx\n"       \
  "  popq %rbp\n"

// int32_t vornResume(Coroutine* co /* rdi */)
// void vornYield(Coroutine* co /* rdi */, int32_t code /* esi */)
__asm__(
    ".text\n"
    ".globl vornResume\n"
    ".type vornResume,@function\n"
    ".p2align 4\n"
    "vornResume:\n"
    PUSH_CALLEE_SAVED
    "  movq %rdi, %rbx\n"
    "  movq %rsp, " OFF(RESUMER_SP) "(%rbx)\n"
    "  leaq 1f(%rip), %rax\n"
    "  movq %rax, " OFF(RESUMER_PC) "(%rbx)\n"
    "  subq $8, %rsp\n"  // 16-byte alignment for the calls below
    "  cmpl $0, " OFF(CODE) "(%rbx)\n"
    "  jne 2f\n"
    // Fresh or finished: start the body below a gap that is never touched.
    "  subq $" VORN_STR(VORN_STACK_GAP) ", %rsp\n"
    "  movq %rsp, " OFF(STACK_TOP) "(%rbx)\n"
    "  movq %rbx, %rdi\n"
    "  call vornStartBody\n"
    "  ud2\n"
    // Suspended: put the body's stack back, then continue inside its yield.
    "2:\n"
    "  movq %rbx, %rdi\n"
    "  call vornRestoreStack\n"
    "  movq " OFF(BODY_SP) "(%rbx), %rsp\n"
    "  jmpq *" OFF(BODY_PC) "(%rbx)\n"
    // The body yielded; eax holds its code.
    "1:\n"
    POP_CALLEE_SAVED
    "  ret\n"
    ".size vornResume, .-vornResume\n"

    ".globl vornYield\n"
    ".type vornYield,@function\n"
    ".p2align 4\n"
    "vornYield:\n"
    PUSH_CALLEE_SAVED
    "  movq %rdi, %rbx\n"
    "  movq %rsp, " OFF(STACK_LOW) "(%rbx)\n"  // covers the pushes and the return address
    "  movq %rsp, " OFF(BODY_SP) "(%rbx)\n"
    "  leaq 1f(%rip), %rax\n"
    "  movq %rax, " OFF(BODY_PC) "(%rbx)\n"
    "  movl %esi, " OFF(CODE) "(%rbx)\n"
    "  subq $8, %rsp\n"
    "  movq %rbx, %rdi\n"
    "  call vornSaveStack\n"  // its frame lies below stackLow
    "  movl " OFF(CODE) "(%rbx), %eax\n"
    "  movq " OFF(RESUMER_SP) "(%rbx), %rsp\n"
    "  jmpq *" OFF(RESUMER_PC) "(%rbx)\n"
    // Resumed: the region is back in place.
    "1:\n"
    POP_CALLEE_SAVED
    "  ret\n"
    ".size vornYield, .-vornYield\n");

// clang-format on

#endif
