#pragma once
// The crash reporter's hooks: fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) are
// caught on an alternate stack by an async-signal-safe handler that writes a report file (mode
// 0600, never through a link: a link in its place is replaced by the report): the signal; the
// address of a fault that the processor raised, or who sent a signal that a process sent (the
// program itself, as abort() does, or another process by its id and name); the product version,
// the time (UTC) and a backtrace. The process then ends by the same signal, as it would have
// without the hooks. An exception that
// nobody catches first passes the terminate handler, which writes its type and what() to the
// report before the abort adds the rest. No dialog is ever shown from here: the next start finds
// the file and asks the user what to do with it.
//
// Call installCrashHooks once, early, on the main thread; the handlers then serve every thread.

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// The time as the crash reports give it: "YYYY-MM-DD HH:MM:SS UTC". Plain arithmetic, so it is
// async-signal-safe; `out` holds at least reportTimeCapacity bytes and gets a terminated text.
constexpr size_t reportTimeCapacity = 48;
void formatReportTime(int64_t secondsSince1970, char* out);

// Installs the handlers for `reportFile` (copied into a fixed buffer; at most 4095 bytes) and
// `version`. False when the path is too long or a handler cannot be installed; what was installed
// stays. A second call replaces the file name and version.
bool installCrashHooks(const std::string& reportFile, int version);

// The report file of the installed hooks; empty before installCrashHooks.
std::string crashReportFile();

} // namespace platform
