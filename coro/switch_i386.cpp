// The context switch for 32-bit x86, cdecl (Linux and Windows builds).
// Register contract: coroutine.h.
#include "coro/switch_abi.h"

#if defined(__i386__)

// The assembly is laid out by hand, one instruction a line.
// clang-format off
#define OFF(name) VORN_STR(VORN_OFF_##name)

#if defined(_WIN32)
// The exception-chain head belongs to the running stack: each side keeps
// its own beside its callee-saved registers.
#define SAVE_CHAIN "  pushl %fs:0\n"
#define LOAD_CHAIN "  popl %fs:0\n"
#define FUNC(name) ".globl " #name "\n.def " #name "; .scl 2; .type 32; .endef\n" #name ":\n"
#define END(name) ""
#else
#define SAVE_CHAIN ""
#define LOAD_CHAIN ""
#define FUNC(name) ".globl " #name "\n.type " #name ",@function\n" #name ":\n"
#define END(name) ".size " #name ", .-" #name "\n"
#endif

#define PUSH_CALLEE_SAVED \
  "  pushl %ebp\n"       \
  "  pushl %ebx\n"       \
  "  pushl %esi\n"       \
  "  pushl %edi\n" SAVE_CHAIN
#define POP_CALLEE_SAVED LOAD_CHAIN \
  "  popl %edi\n"                  \
  "  popl %esi\n"                  \
  "  popl %ebx\n"                  \
  "  popl %ebp\n"

// Continuation addresses are computed with call/pop so the code stays
// position independent.
__asm__(
    ".text\n"
    ".p2align 4\n"
    FUNC(vornResume)
    "  movl 4(%esp), %eax\n"
    PUSH_CALLEE_SAVED
    "  movl %eax, %ebx\n"
    "  movl %esp, " OFF(RESUMER_SP) "(%ebx)\n"
    "  call 9f\n"
    "9:\n"
    "  popl %ecx\n"
    "  addl $(1f-9b), %ecx\n"
    "  movl %ecx, " OFF(RESUMER_PC) "(%ebx)\n"
    "  cmpl $0, " OFF(CODE) "(%ebx)\n"
    "  jne 2f\n"
    // Fresh or finished: reserve the gap a page at a time, touching each
    // page so that a guard page below the committed stack moves with us.
    "  movl $" VORN_STR(VORN_STACK_GAP_PAGES) ", %ecx\n"
    "3:\n"
    "  subl $" VORN_STR(VORN_STACK_PAGE) ", %esp\n"
    "  testl %ecx, (%esp)\n"
    "  decl %ecx\n"
    "  jnz 3b\n"
    "  movl %esp, " OFF(STACK_TOP) "(%ebx)\n"
    "  andl $-16, %esp\n"
    "  subl $12, %esp\n"
    "  pushl %ebx\n"
    "  call vornStartBody\n"
    "  ud2\n"
    // Suspended: put the body's stack back, continue inside its yield.
    "2:\n"
    "  andl $-16, %esp\n"
    "  subl $12, %esp\n"
    "  pushl %ebx\n"
    "  call vornRestoreStack\n"
    "  movl " OFF(BODY_SP) "(%ebx), %esp\n"
    "  jmp *" OFF(BODY_PC) "(%ebx)\n"
    // The body yielded; eax holds its code.
    "1:\n"
    POP_CALLEE_SAVED
    "  ret\n"
    END(vornResume)

    ".p2align 4\n"
    FUNC(vornYield)
    "  movl 4(%esp), %eax\n"
    "  movl 8(%esp), %edx\n"
    PUSH_CALLEE_SAVED
    "  movl %eax, %ebx\n"
    "  movl %esp, " OFF(STACK_LOW) "(%ebx)\n"
    "  movl %esp, " OFF(BODY_SP) "(%ebx)\n"
    "  movl %edx, " OFF(CODE) "(%ebx)\n"
    "  call 9f\n"
    "9:\n"
    "  popl %ecx\n"
    "  addl $(1f-9b), %ecx\n"
    "  movl %ecx, " OFF(BODY_PC) "(%ebx)\n"
    "  andl $-16, %esp\n"
    "  subl $12, %esp\n"
    "  pushl %ebx\n"
    "  call vornSaveStack\n"
    "  movl " OFF(CODE) "(%ebx), %eax\n"
    "  movl " OFF(RESUMER_SP) "(%ebx), %esp\n"
    "  jmp *" OFF(RESUMER_PC) "(%ebx)\n"
    "1:\n"
    POP_CALLEE_SAVED
    "  ret\n"
    END(vornYield));

// clang-format on

#endif
