#include "platform/CrashHooks.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <typeinfo>

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/WriteAll.h"

namespace platform {

namespace {

constexpr size_t pathCapacity = 4096;
constexpr int maxFrames = 64;
const int caughtSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

char reportPath[pathCapacity];         // written before the handlers are installed
volatile sig_atomic_t reportVersion = 0;
volatile sig_atomic_t terminateWrote = 0; // the terminate handler began the file: append to it
std::atomic_flag handling = ATOMIC_FLAG_INIT;

// Everything below runs inside the signal handler: only write(), open(), close(), time(),
// backtrace (loaded in advance) and plain stack buffers.
void put(int fd, const char* text)
{
    writeAll(fd, text, strlen(text));
}

void putNumber(int fd, uintmax_t value, unsigned base)
{
    char digits[32];
    size_t n = 0;
    do {
        digits[n++] = "0123456789abcdef"[value % base];
        value /= base;
    } while (value && n < sizeof digits);
    char out[34];
    size_t k = 0;
    if (base == 16) {
        out[k++] = '0';
        out[k++] = 'x';
    }
    while (n)
        out[k++] = digits[--n];
    writeAll(fd, out, k);
}

const char* signalName(int sig)
{
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal";
    }
}

int openReport(bool append)
{
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    int fd = open(reportPath, flags, 0600);
    if (fd >= 0)
        fchmod(fd, 0600);
    return fd;
}

void writeSignalReport(int sig, const siginfo_t* info)
{
    int fd = openReport(terminateWrote != 0);
    if (fd < 0)
        return;
    put(fd, "Signal: ");
    putNumber(fd, static_cast<uintmax_t>(sig), 10);
    put(fd, " (");
    put(fd, signalName(sig));
    put(fd, ")\nAddress: ");
    putNumber(fd, reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr), 16);
    put(fd, "\nVersion: ");
    putNumber(fd, static_cast<uintmax_t>(reportVersion), 10);
    put(fd, "\nTime: ");
    putNumber(fd, static_cast<uintmax_t>(time(nullptr)), 10);
    put(fd, "\nBacktrace:\n");
    void* frames[maxFrames];
    int count = backtrace(frames, maxFrames);
    backtrace_symbols_fd(frames, count, fd);
    close(fd);
}

void onFatalSignal(int sig, siginfo_t* info, void*)
{
    // Only the first fault writes; a fault inside the handler (or on another thread meanwhile)
    // goes straight to the default action, which SA_RESETHAND has put back.
    if (!handling.test_and_set())
        writeSignalReport(sig, info);
    // The signal is blocked while the handler runs: it is delivered, with the default action,
    // as soon as the handler returns, so the process ends by this very signal. A fault that
    // returns re-executes the instruction and faults again the same way.
    signal(sig, SIG_DFL);
    raise(sig);
}

// Not async-signal-safe, and need not be: it runs in the thread that failed to catch, before
// abort(). It writes the exception's type and message; the SIGABRT report is appended after it.
[[noreturn]] void onTerminate()
{
    int fd = openReport(false);
    if (fd >= 0) {
        put(fd, "Uncaught exception: ");
        std::type_info* type = abi::__cxa_current_exception_type();
        if (!type) {
            put(fd, "none (std::terminate called directly)\n");
        } else {
            int status = 0;
            std::unique_ptr<char, decltype(&free)> name(abi::__cxa_demangle(type->name(), nullptr, nullptr, &status),
                                                        &free);
            put(fd, name && status == 0 ? name.get() : type->name());
            put(fd, "\n");
            try {
                throw;
            } catch (const std::exception& e) {
                put(fd, "what(): ");
                put(fd, e.what());
                put(fd, "\n");
            } catch (...) {
            }
        }
        close(fd);
        terminateWrote = 1;
    }
    std::abort();
}

bool installAlternateStack()
{
    static bool installed = false;
    if (installed)
        return true;
    // The stack lives as long as the process; a stack overflow's SIGSEGV needs it.
    const size_t size = std::max<size_t>(SIGSTKSZ, 64 * 1024);
    void* memory = malloc(size);
    if (!memory)
        return false;
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = size;
    if (sigaltstack(&stack, nullptr) != 0) {
        free(memory);
        return false;
    }
    installed = true;
    return true;
}

} // namespace

bool installCrashHooks(const std::string& reportFile, int version)
{
    if (reportFile.empty() || reportFile.size() >= pathCapacity)
        return false;
    memcpy(reportPath, reportFile.c_str(), reportFile.size() + 1);
    reportVersion = version;

    // backtrace() loads its unwinder on first use, which allocates: do that now, not in a handler.
    void* warmUp[2];
    backtrace(warmUp, 2);

    bool ok = installAlternateStack();
    struct sigaction action{};
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int sig : caughtSignals) {
        if (sigaction(sig, &action, nullptr) != 0)
            ok = false;
    }
    std::set_terminate(onTerminate);
    return ok;
}

std::string crashReportFile()
{
    return reportPath;
}

} // namespace platform
