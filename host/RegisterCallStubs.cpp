// Entry stubs for 32-bit x86 hosts, which call the exports with the Pascal register convention:
// the first three arguments in EAX, EDX and ECX, the rest pushed left to right (the last one nearest
// the return address), removed by the callee; a wide-string result arrives as the address of the
// caller's variable in EAX. Each stub saves the callee-saved registers, realigns the stack to 16 bytes
// (a Pascal host keeps only 4), and calls the C entry point with the cdecl convention.
#if defined(__i386__)

#if defined(_WIN32)
#define KALVO_C_NAME(name) "_" #name
#define KALVO_STUB_BEGIN(name) ".globl _" #name "\n_" #name ":\n"
#else
#define KALVO_C_NAME(name) #name
#define KALVO_STUB_BEGIN(name) ".globl " #name "\n.type " #name ",@function\n" #name ":\n"
#endif

// CallProc(caption: EAX, parent: EDX, token: ECX; stack: reserved4, database, user, password, reserved8)
__asm__(".text\n" KALVO_STUB_BEGIN(
    CallProc) "    pushl %ebp\n"
              "    movl %esp, %ebp\n"
              "    pushl %ebx\n"
              "    pushl %esi\n"
              "    pushl %edi\n"
              "    andl $-16, %esp\n"
              "    subl $32, %esp\n"
              "    movl %eax, 0(%esp)\n"
              "    movl %edx, 4(%esp)\n"
              "    movl %ecx, 8(%esp)\n"
              "    movl 24(%ebp), %eax\n" // 4th argument: pushed first, farthest from the return address
              "    movl %eax, 12(%esp)\n"
              "    movl 20(%ebp), %eax\n"
              "    movl %eax, 16(%esp)\n"
              "    movl 16(%ebp), %eax\n"
              "    movl %eax, 20(%esp)\n"
              "    movl 12(%ebp), %eax\n"
              "    movl %eax, 24(%esp)\n"
              "    movl 8(%ebp), %eax\n" // 8th argument: pushed last, nearest the return address
              "    movl %eax, 28(%esp)\n"
              "    call " KALVO_C_NAME(KalvoCallProcEntry) "\n"
                                                           "    leal -12(%ebp), %esp\n"
                                                           "    popl %edi\n"
                                                           "    popl %esi\n"
                                                           "    popl %ebx\n"
                                                           "    popl %ebp\n"
                                                           "    ret $20\n");

// One argument in EAX (Description, Category: the address of the caller's wide-string variable).
#define KALVO_ONE_ARG_STUB(name, entry)                                                                                \
    __asm__(".text\n" KALVO_STUB_BEGIN(name) "    pushl %ebp\n"                                                        \
                                             "    movl %esp, %ebp\n"                                                   \
                                             "    andl $-16, %esp\n"                                                   \
                                             "    subl $16, %esp\n"                                                    \
                                             "    movl %eax, 0(%esp)\n"                                                \
                                             "    call " KALVO_C_NAME(entry) "\n"                                      \
                                                                             "    movl %ebp, %esp\n"                   \
                                                                             "    popl %ebp\n"                         \
                                                                             "    ret\n")

// No arguments; an integer result stays in EAX.
#define KALVO_NO_ARG_STUB(name, entry)                                                                                 \
    __asm__(".text\n" KALVO_STUB_BEGIN(name) "    pushl %ebp\n"                                                        \
                                             "    movl %esp, %ebp\n"                                                   \
                                             "    andl $-16, %esp\n"                                                   \
                                             "    call " KALVO_C_NAME(entry) "\n"                                      \
                                                                             "    movl %ebp, %esp\n"                   \
                                                                             "    popl %ebp\n"                         \
                                                                             "    ret\n")

KALVO_ONE_ARG_STUB(Description, KalvoDescriptionEntry);
KALVO_ONE_ARG_STUB(Category, KalvoCategoryEntry);
KALVO_NO_ARG_STUB(CategoryIcon, KalvoCategoryIconEntry);
KALVO_NO_ARG_STUB(SelectIcon, KalvoSelectIconEntry);
KALVO_NO_ARG_STUB(NewPosition, KalvoNewPositionEntry);

#endif
