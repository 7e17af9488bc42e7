#include "platform/CrashHooks.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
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

// Everything below runs inside the signal handler: only write(), open(), read(), fstat(),
// unlink(), close(), getpid(), time(), backtrace (loaded in advance) and plain stack buffers.
void put(int fd, const char* text)
{
    writeAll(fd, text, strlen(text));
}

// Writes `value` at `out` (no terminator) and returns the number of characters.
size_t formatNumber(char* out, uintmax_t value, unsigned base, size_t minDigits = 1)
{
    char digits[32];
    size_t n = 0;
    do {
        digits[n++] = "0123456789abcdef"[value % base];
        value /= base;
    } while ((value || n < minDigits) && n < sizeof digits);
    size_t k = 0;
    if (base == 16) {
        out[k++] = '0';
        out[k++] = 'x';
    }
    while (n)
        out[k++] = digits[--n];
    return k;
}

void putNumber(int fd, uintmax_t value, unsigned base)
{
    char out[34];
    writeAll(fd, out, formatNumber(out, value, base));
}

bool isProcessorFault(int sig)
{
    return sig == SIGSEGV || sig == SIGBUS || sig == SIGILL || sig == SIGFPE;
}

// The name of process `pid` as the kernel keeps it (at most 15 characters), printable
// characters only; empty when it cannot be read.
void readProcessName(pid_t pid, char* name, size_t capacity)
{
    name[0] = '\0';
    char path[64] = "/proc/";
    size_t k = strlen(path);
    k += formatNumber(path + k, static_cast<uintmax_t>(pid), 10);
    memcpy(path + k, "/comm", 6);
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return;
    ssize_t n;
    do {
        n = read(fd, name, capacity - 1);
    } while (n < 0 && errno == EINTR);
    close(fd);
    if (n <= 0)
        return;
    size_t length = static_cast<size_t>(n);
    if (name[length - 1] == '\n')
        --length;
    for (size_t i = 0; i < length; ++i) {
        if (name[i] < 0x20 || name[i] > 0x7e)
            name[i] = '?';
    }
    name[length] = '\0';
}

// The line after the signal's: where a fault of the processor hit, or who sent the signal. A
// sent signal has no address: its si_addr holds the sender's id.
void putCause(int fd, int sig, const siginfo_t* info)
{
    if (!info)
        return;
    const int code = info->si_code;
    if (code == SI_USER || code == SI_QUEUE || code == SI_TKILL) {
        put(fd, "Sent by: ");
        if (info->si_pid == getpid()) {
            put(fd, "the program itself\n");
            return;
        }
        put(fd, "process ");
        putNumber(fd, static_cast<uintmax_t>(info->si_pid), 10);
        char name[32];
        readProcessName(info->si_pid, name, sizeof name);
        if (name[0]) {
            put(fd, " (");
            put(fd, name);
            put(fd, ")");
        }
        put(fd, "\n");
    } else if (code == SI_KERNEL) {
        put(fd, "Address: not known (raised by the kernel)\n");
    } else if (code > 0 && isProcessorFault(sig)) {
        put(fd, "Address: ");
        putNumber(fd, reinterpret_cast<uintptr_t>(info->si_addr), 16);
        put(fd, "\n");
    } else if (code <= 0) {
        put(fd, "Sent by: the system (code ");
        if (code < 0)
            put(fd, "-");
        putNumber(fd, static_cast<uintmax_t>(code < 0 ? -static_cast<intmax_t>(code) : code), 10);
        put(fd, ")\n");
    }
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

// The report is written to a regular file in its own place, never through a link (a link there
// is replaced by the report) and never to anything that could block the handler (a FIFO).
int openReport(bool append)
{
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (append ? O_APPEND : O_TRUNC);
    int fd = open(reportPath, flags, 0600);
    if (fd < 0 && errno == ELOOP && unlink(reportPath) == 0)
        fd = open(reportPath, flags | O_EXCL, 0600);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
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
    put(fd, ")\n");
    putCause(fd, sig, info);
    put(fd, "Version: ");
    putNumber(fd, static_cast<uintmax_t>(reportVersion), 10);
    put(fd, "\nTime: ");
    char now[reportTimeCapacity];
    formatReportTime(static_cast<int64_t>(time(nullptr)), now);
    put(fd, now);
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

void formatReportTime(int64_t secondsSince1970, char* out)
{
    // Days since 1970-01-01 to the civil date of the proleptic Gregorian calendar, in 400-year
    // eras that start on 1 March, so that the leap day ends a year.
    int64_t days = secondsSince1970 / 86400;
    int64_t seconds = secondsSince1970 % 86400;
    if (seconds < 0) {
        seconds += 86400;
        --days;
    }
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t dayOfEra = z - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
    const int64_t day = dayOfYear - (153 * monthFromMarch + 2) / 5 + 1;
    const int64_t month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
    const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);

    size_t k = 0;
    if (year < 0)
        out[k++] = '-';
    k += formatNumber(out + k, static_cast<uintmax_t>(year < 0 ? -year : year), 10, 4);
    const struct {
        char before;
        int64_t value;
    } parts[] = {{'-', month}, {'-', day}, {' ', seconds / 3600}, {':', seconds / 60 % 60}, {':', seconds % 60}};
    for (const auto& part : parts) {
        out[k++] = part.before;
        k += formatNumber(out + k, static_cast<uintmax_t>(part.value), 10, 2);
    }
    memcpy(out + k, " UTC", 5);
}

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
