#include "app/util/DebugLog.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/util/DebugLogTesting.h"
#include "app/util/MessageBoxes.h"
#include "app/util/TextUtils.h"
#include "platform/ThreadId.h"
#include "platform/WriteAll.h"

namespace {

constexpr size_t kMaxMessage = 8192;
constexpr size_t kGrowthStep = 1048576;
constexpr size_t kReserve = 4096;
const char kOutOfMemory[] = "*** OUT OF MEMORY! ***\n";

std::atomic<uint32_t> g_mask{0};
std::atomic<bool> g_toMemory{false};
std::atomic<DebugLogReallocator> g_reallocator{nullptr};

std::mutex g_lock;
// Everything below is guarded by g_lock.
bool g_initialised = false;
std::string g_logFile, g_logFile1, g_logFile2;
char* g_buffer = nullptr; // used bytes followed by a zero byte
size_t g_capacity = 0;
size_t g_used = 0;
size_t g_linesLost = 0; // lines the log file refused since the last one it took

bool fileExists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Opens for writing with mode 0600 for a new file. A file that is created or replaced whole
// (O_TRUNC) is also set to 0600 if an older version of it was readable by others.
int openLogFile(const std::string& path, int flags)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0600);
    if (fd >= 0 && (flags & O_TRUNC) != 0)
        ::fchmod(fd, 0600);
    return fd;
}

// Appends to the memory buffer; the caller holds g_lock.
void appendToMemory(const std::string& line, size_t reportedLength)
{
    if (g_capacity < g_used + reportedLength + kReserve) {
        DebugLogReallocator grow = g_reallocator.load();
        const size_t wanted = g_capacity + kGrowthStep;
        void* block = grow != nullptr ? grow(g_buffer, wanted) : std::realloc(g_buffer, wanted);
        if (block == nullptr) {
            // The reserve kept by every earlier line leaves room for this text.
            if (g_buffer != nullptr && g_used + sizeof kOutOfMemory <= g_capacity) {
                std::memcpy(g_buffer + g_used, kOutOfMemory, sizeof kOutOfMemory);
                g_used += sizeof kOutOfMemory - 1;
            }
            g_mask.store(0);
            return;
        }
        g_buffer = static_cast<char*>(block);
        g_capacity = wanted;
        g_buffer[g_used] = '\0';
    }
    if (g_used + line.size() + 1 > g_capacity)
        return; // cannot happen: the growth test reserves more than a line takes
    std::memcpy(g_buffer + g_used, line.c_str(), line.size() + 1);
    g_used += line.size();
}

// "HHMMSS-mmm TTTT: text\n" for the current time and thread.
std::string prefixedLine(const std::string& text)
{
    struct timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm local{};
    localtime_r(&now.tv_sec, &local);
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "%02d%02d%02d-%03d %04lld: ", local.tm_hour, local.tm_min,
                  local.tm_sec, static_cast<int>(now.tv_nsec / 1000000),
                  static_cast<long long>(platform::currentThreadId()));
    return prefix + text + "\n";
}

std::string formatLine(const char* format, va_list args, size_t& reportedLength)
{
    char message[kMaxMessage + 2]; // one byte beyond the cut, so cutUtf8 sees a split character
    const int n = std::vsnprintf(message, sizeof message, format, args);
    reportedLength = n > 0 ? static_cast<size_t>(n) : 0;
    std::string text(message, reportedLength <= kMaxMessage ? reportedLength : kMaxMessage + 1);
    cutUtf8(text, kMaxMessage);
    return prefixedLine(text);
}

// Writes one line at the end of the file; false (the file as it was) when it does not fit.
bool appendLine(int fd, const std::string& line)
{
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (platform::writeAll(fd, line.data(), line.size()))
        return true;
    // A full disk takes part of a line before it refuses the rest: the part would run into the
    // next line written, once there is room again.
    if (end >= 0) {
        [[maybe_unused]] const int cut = ::ftruncate(fd, end); // nothing here could report it
    }
    return false;
}

void appendToFile(const std::string& line)
{
    const int fd = openLogFile(g_logFile, O_APPEND);
    if (fd < 0)
        return;
    if (g_linesLost != 0) {
        char note[96];
        std::snprintf(note, sizeof note, "*** %zu lines could not be written to the log file ***", g_linesLost);
        if (appendLine(fd, prefixedLine(note)))
            g_linesLost = 0;
    }
    if (g_linesLost != 0 || !appendLine(fd, line))
        ++g_linesLost;
    ::close(fd);
}

} // namespace

uint32_t debugLogMask() { return g_mask.load(std::memory_order_relaxed); }
void setDebugLogMask(uint32_t mask) { g_mask.store(mask, std::memory_order_relaxed); }
bool debugLogToMemory() { return g_toMemory.load(std::memory_order_relaxed); }
void setDebugLogToMemory(bool on) { g_toMemory.store(on, std::memory_order_relaxed); }

void setDebugLogFiles(const std::string& logFile, const std::string& logFile1, const std::string& logFile2)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_logFile = logFile;
    g_logFile1 = logFile1;
    g_logFile2 = logFile2;
}

std::string debugLogFile()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_logFile;
}

void debugLog(uint32_t category, const char* format, ...)
{
    if ((category & debugLogMask()) == 0)
        return;
    size_t reportedLength = 0;
    va_list args;
    va_start(args, format);
    const std::string line = formatLine(format, args, reportedLength);
    va_end(args);

    std::lock_guard<std::mutex> guard(g_lock);
    if (debugLogToMemory())
        appendToMemory(line, reportedLength);
    else
        appendToFile(line);
}

void initDebugLog()
{
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_initialised)
        return;
    g_initialised = true;
    if (debugLogMask() == 0)
        return;
    if (fileExists(g_logFile)) {
        if (fileExists(g_logFile2))
            ::unlink(g_logFile2.c_str());
        if (fileExists(g_logFile1))
            std::rename(g_logFile1.c_str(), g_logFile2.c_str());
        std::rename(g_logFile.c_str(), g_logFile1.c_str());
    }
    const int fd = openLogFile(g_logFile, O_TRUNC);
    if (fd >= 0)
        ::close(fd);
}

void dumpDebugLog()
{
    std::string path;
    long long written = -1;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        path = g_logFile;
        const int fd = openLogFile(path, O_TRUNC);
        if (fd >= 0) {
            const bool ok = platform::writeAll(fd, g_buffer, g_used);
            if (::close(fd) == 0 && ok)
                written = static_cast<long long>(g_used);
        }
    }
    if (written >= 0)
        showDebugMessage("Wrote %lld bytes to [%s]", written, path.c_str());
    else
        showWarning("Could not dump memory to file [%s]", path.c_str());
}

std::string debugLogMemoryText()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_buffer != nullptr ? std::string(g_buffer, g_used) : std::string();
}

size_t debugLogMemorySize()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_used;
}

size_t debugLogMemoryCapacity()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_capacity;
}

void setDebugLogReallocatorForTesting(DebugLogReallocator reallocator)
{
    g_reallocator.store(reallocator);
}

void resetDebugLogForTesting()
{
    std::lock_guard<std::mutex> guard(g_lock);
    std::free(g_buffer);
    g_buffer = nullptr;
    g_capacity = 0;
    g_used = 0;
    g_linesLost = 0;
    g_initialised = false;
}
