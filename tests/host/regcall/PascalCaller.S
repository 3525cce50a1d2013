/* PascalCall(fn, regs[3], stackArgs, stackCount, misalign, out[5]): calls `fn` the way a Pascal
   host does with the register convention: EAX, EDX, ECX loaded from regs, stackArgs pushed in order
   (the last one nearest the return address), after moving the stack down by `misalign` bytes.
   It plants sentinels in EBX, ESI and EDI, and writes to out: the bytes the callee removed from the
   stack, EBX, ESI and EDI as the callee left them, and EAX (the result). */
#if defined(_WIN32)
#define NAME _PascalCall
#else
#define NAME PascalCall
#endif
    .text
    .globl NAME
NAME:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    subl $16, %esp
    movl 8(%ebp), %eax
    movl %eax, -16(%ebp)
    subl 24(%ebp), %esp
    movl 20(%ebp), %ecx
    movl 16(%ebp), %esi
1:  testl %ecx, %ecx
    jz 2f
    pushl (%esi)
    addl $4, %esi
    decl %ecx
    jmp 1b
2:  movl %esp, -20(%ebp)
    movl 12(%ebp), %esi
    movl 0(%esi), %eax
    movl 4(%esi), %edx
    movl 8(%esi), %ecx
    movl $0x11111111, %ebx
    movl $0x22222222, %esi
    movl $0x33333333, %edi
    call *-16(%ebp)
    movl %eax, -24(%ebp)
    movl %esp, %eax
    subl -20(%ebp), %eax
    movl 28(%ebp), %ecx
    movl %eax, 0(%ecx)
    movl %ebx, 4(%ecx)
    movl %esi, 8(%ecx)
    movl %edi, 12(%ecx)
    movl -24(%ebp), %eax
    movl %eax, 16(%ecx)
    leal -12(%ebp), %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
#if defined(__ELF__)
    .section .note.GNU-stack,"",@progbits
#endif
