/* Runs a program in a fresh child of this tiny process and writes the
 * kernel's account of that child (struct rusage) to descriptor 3:
 *   launcher PROGRAM [ARGS...] 3>ACCOUNT
 * A process started straight from Python would carry Python's resident size
 * into ru_maxrss across the exec; started from here, the child's high-water
 * mark begins at this process's few pages. No C library: x86-64 Linux only. */
struct account
{
    long words[18]; /* struct rusage on x86-64 Linux */
};

static long sys4(long number, long a, long b, long c, long d)
{
    long result;
    register long r10 __asm__("r10") = d;
    __asm__ volatile("syscall"
                     : "=a"(result)
                     : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10)
                     : "rcx", "r11", "memory");
    return result;
}

enum
{
    SYS_WRITE = 1,
    SYS_FORK = 57,
    SYS_EXECVE = 59,
    SYS_EXIT = 60,
    SYS_WAIT4 = 61
};

__attribute__((used, noreturn)) void launch(long* stack)
{
    long argc = stack[0];
    char** argv = (char**)(stack + 1);
    char** envp = argv + argc + 1;
    int status = 0;
    struct account account;
    long child = sys4(SYS_FORK, 0, 0, 0, 0);
    if (child == 0) {
        sys4(SYS_EXECVE, (long)argv[1], (long)(argv + 1), (long)envp, 0);
        sys4(SYS_EXIT, 127, 0, 0, 0);
    }
    if (child < 0 || sys4(SYS_WAIT4, child, (long)&status, 0, (long)&account) != child) {
        sys4(SYS_EXIT, 126, 0, 0, 0);
    }
    sys4(SYS_WRITE, 3, (long)&account, sizeof account, 0);
    sys4(SYS_EXIT, (status & 0x7f) ? 128 + (status & 0x7f) : (status >> 8) & 0xff, 0, 0, 0);
    __builtin_unreachable();
}

__asm__(".globl _start\n"
        "_start:\n"
        "    mov %rsp, %rdi\n"
        "    and $-16, %rsp\n"
        "    call launch\n");
