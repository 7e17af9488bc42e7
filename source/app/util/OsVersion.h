#pragma once
// The operating-system text noted at start-up and printed in error reports.

#include <string>

constexpr int OS_CODE_LINUX = 10;
constexpr int OS_CODE_UNKNOWN = -1;

// Stores e.g. "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64 x86_64" in `out` and returns
// OS_CODE_LINUX; "Could not determine OS version" and OS_CODE_UNKNOWN when neither
// /etc/os-release (or /usr/lib/os-release) nor uname can be read. Any thread.
int getOSVersionText(std::string& out);

// The text made from the content of an os-release file (empty: none could be read) and the
// kernel's name, release and machine (empty name: uname failed).
std::string composeOSVersionText(const std::string& osRelease, const std::string& kernelName,
                                 const std::string& kernelRelease, const std::string& machine);
