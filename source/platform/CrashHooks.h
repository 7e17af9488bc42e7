#pragma once
// The crash reporter's hooks: fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) are
// caught on an alternate stack by an async-signal-safe handler that writes a report file (mode
// 0600): the signal, the fault address, the product version, the time and a backtrace. The
// process then ends by the same signal, as it would have without the hooks. An exception that
// nobody catches first passes the terminate handler, which writes its type and what() to the
// report before the abort adds the rest. No dialog is ever shown from here: the next start finds
// the file and asks the user what to do with it.
//
// Call installCrashHooks once, early, on the main thread; the handlers then serve every thread.

#include <string>

namespace platform {

// Installs the handlers for `reportFile` (copied into a fixed buffer; at most 4095 bytes) and
// `version`. False when the path is too long or a handler cannot be installed; what was installed
// stays. A second call replaces the file name and version.
bool installCrashHooks(const std::string& reportFile, int version);

// The report file of the installed hooks; empty before installCrashHooks.
std::string crashReportFile();

} // namespace platform
