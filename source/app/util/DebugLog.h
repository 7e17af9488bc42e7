#pragma once
// The category-masked debug log: short time-stamped lines from every thread, written to the
// log file (opened, appended and closed per line) or, while "Log to memory" is on, to a
// growing memory buffer that dumpDebugLog() writes out on demand.
//
// The log keeps its own copy of the settings it reads (mask, memory switch, file paths), so the
// utilities do not depend on the configuration store; the store sets them when it loads or
// changes the preferences. Every function here may be called from any thread. The log's lock is
// the innermost lock of the program: it is taken while other locks are held and takes none.
//
// Never pass a password or other secret: callers log "***" in its place. Log files are created
// with mode 0600.

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/util/Printf.h"

enum DebugCategory : uint32_t {
    DBG_BASIC = 0x1,
    DBG_SCHEDULING = 0x2,
    DBG_PARSER = 0x4,
    DBG_COMPARE = 0x8,
    DBG_DOWNLOADER = 0x10,
    DBG_DOWNLOAD_QUEUE = 0x20,
    DBG_DB_LOCK = 0x40,
    DBG_SITES_LOCK = 0x80,
    DBG_GRID_LOCK = 0x100,
    DBG_SCHEDULES_LOCK = 0x200,
    DBG_CHECK_QUEUE_LOCK = 0x400,
    DBG_DIFF_LOCK = 0x800,
    DBG_MAIL_QUEUE = 0x1000,
    DBG_MAIL_QUEUE_LOCK = 0x2000,
    DBG_MAILER = 0x4000,
    DBG_URLS_LOCK = 0x8000,
};

// Writes one line "HHMMSS-mmm TTTT: text\n" (local time, thread id of at least four digits) when
// `category` shares a bit with the mask. A disabled category costs one bit test. The text is cut
// at 8192 bytes (never inside a UTF-8 character). Never fails towards the caller: a log file
// that cannot be opened loses the line; a line the file cannot take (a full disk) is lost whole,
// and the first line it takes again is preceded by a line that counts the lost ones; a memory
// buffer that cannot grow ends with "*** OUT OF MEMORY! ***" and sets the mask to 0.
void debugLog(uint32_t category, const char* format, ...) HW_PRINTF(2, 3);

// When the mask is non-zero, rotates hrwick.txt -> hrwick.1.txt -> hrwick.2.txt and creates an
// empty hrwick.txt; failed steps are ignored. Only the first call does anything.
void initDebugLog();

// Writes the memory buffer to the log file (replacing it; the buffer is kept) and reports
// "Wrote %lld bytes to [%s]" in the debug box, or "Could not dump memory to file [%s]" in a
// warning box. The box is shown after the log's lock is released.
void dumpDebugLog();

// The settings the log reads. The mask is the preference `debug_log`.
uint32_t debugLogMask();
void setDebugLogMask(uint32_t mask);
bool debugLogToMemory();
void setDebugLogToMemory(bool on);
// The three log files (`log_file`, `log_file_1`, `log_file_2`). Set before any thread logs.
void setDebugLogFiles(const std::string& logFile, const std::string& logFile1, const std::string& logFile2);
std::string debugLogFile();

// The memory buffer: its used bytes (a copy), its used length and its capacity.
std::string debugLogMemoryText();
size_t debugLogMemorySize();
size_t debugLogMemoryCapacity();
