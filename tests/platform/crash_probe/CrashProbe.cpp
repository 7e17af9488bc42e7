// A small program that installs the crash hooks and then fails the way its argument names, so
// that the tests can watch a real crash from outside:
//   crash_probe <report file> segv|abort|throw|fpe|divide|wait
// "fpe" raises SIGFPE itself, "divide" divides by zero; "wait" makes "<report file>.ready" and
// waits for a signal from another process.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include "platform/CrashHooks.h"

namespace {

// A write to a page without access: a real memory fault with a known address, no undefined
// behaviour the compiler could turn into something else.
[[noreturn]] void faultOnProtectedPage()
{
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED)
        std::exit(3);
    *static_cast<volatile int*>(page) = 1;
    std::exit(4);
}

// An integer division by zero that the processor itself refuses. The undefined-behaviour
// checker would stop the probe first, with an exit instead of the signal the test waits for.
__attribute__((no_sanitize("undefined"))) int divideByZero()
{
    volatile int zero = 0;
    volatile int one = 1;
    return one / zero;
}

// Every signal is held back until the probe waits: the ready file is there before its open() has
// returned, and under ThreadSanitizer that open() holds the sanitizer's allocator lock until it
// returns; the crash hooks' own open() of the report, run from a signal taken then, waited for
// that lock forever.
[[noreturn]] void waitForASignal(const std::string& reportFile)
{
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before);
    const int fd = open((reportFile + ".ready").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        std::exit(7);
    close(fd);
    for (;;)
        sigsuspend(&before);
}

[[noreturn]] void throwUncaught()
{
    throw std::runtime_error("probe failure for the report");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    // No core file: the tests only read the report.
    struct rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    if (!platform::installCrashHooks(argv[1], 320))
        return 5;
    const std::string how = argv[2];
    if (how == "segv")
        faultOnProtectedPage();
    if (how == "abort")
        std::abort();
    if (how == "throw")
        throwUncaught();
    if (how == "fpe")
        std::raise(SIGFPE);
    if (how == "divide")
        return divideByZero();
    if (how == "wait")
        waitForASignal(argv[1]);
    return 6;
}
