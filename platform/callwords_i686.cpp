// PlatCallWords on 32-bit x86: the arguments are pushed last word first,
// the stack pointer with them pushed is kept in esi (callee-saved in both
// conventions) for the count of what the function removed, and the frame
// pointer ebp (callee-saved as well) gives the stack pointer back after the
// call, so a __stdcall function's "ret n" and a __cdecl function's plain
// "ret" both end in the same state. Written as a routine of its own, not as
// inline code, so that no compiler-made address relative to esp is used
// while the arguments are on the stack.
#include "platform/callwords.h"

#if !defined(__i386__) || !defined(_WIN32)
#error "PlatCallWords is written for 32-bit x86 Windows"
#endif

// int32_t PlatCallWords(PlatAnyFn fn, const uint32_t* args, int32_t n,
//                       int32_t* removed), __cdecl:
// 8(%ebp) fn, 12(%ebp) args, 16(%ebp) n, 20(%ebp) removed.
asm(".text\n"
    ".globl _PlatCallWords\n"
    ".def _PlatCallWords; .scl 2; .type 32; .endef\n"
    "_PlatCallWords:\n"
    "    pushl %ebp\n"
    "    movl %esp, %ebp\n"
    "    pushl %esi\n"
    "    movl 12(%ebp), %edx\n"
    "    movl 16(%ebp), %ecx\n"
    "1:  testl %ecx, %ecx\n"
    "    jle 2f\n"
    "    decl %ecx\n"
    "    pushl (%edx,%ecx,4)\n"
    "    jmp 1b\n"
    "2:  movl %esp, %esi\n"
    "    call *8(%ebp)\n"
    "    movl %esp, %ecx\n"
    "    subl %esi, %ecx\n"
    "    movl 20(%ebp), %edx\n"
    "    testl %edx, %edx\n"
    "    jz 3f\n"
    "    movl %ecx, (%edx)\n"
    "3:  leal -4(%ebp), %esp\n"
    "    popl %esi\n"
    "    popl %ebp\n"
    "    ret\n");
