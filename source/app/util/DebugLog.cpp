#include "app/util/DebugLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

// Minimal first version: file output only. The memory buffer, rotation and dump follow.

namespace {
std::atomic<uint32_t> g_mask{0};
std::atomic<bool> g_toMemory{false};
std::mutex g_lock;
std::string g_logFile, g_logFile1, g_logFile2;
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
    char text[8193];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::lock_guard<std::mutex> guard(g_lock);
    if (FILE* f = std::fopen(g_logFile.c_str(), "a")) {
        std::fprintf(f, "%s\n", text);
        std::fclose(f);
    }
}

void initDebugLog() {}
void dumpDebugLog() {}
