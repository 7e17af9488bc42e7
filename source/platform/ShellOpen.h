#pragma once
// Opens a web address, a mail address or a local file with the user's default program, by
// running the opener (xdg-open) directly, without a shell. Any thread.

#include <functional>
#include <string>

namespace platform {

// True for the targets that may be opened: "http://…", "https://…", "mailto:…" (scheme in any
// letter case), "file://…", and absolute local paths of existing files or folders. Texts with
// control characters are refused.
bool isOpenableTarget(const std::string& target);

// Starts the opener with `target` as its one argument and returns without waiting, unless
// `exitCode` is given: then it waits for the opener and stores its exit status (tests, and
// callers that want to know). False, with `error` set, for a refused target or when the opener
// cannot be started.
bool shellOpen(const std::string& target, std::string* error = nullptr, int* exitCode = nullptr);

// Starts the opener like shellOpen and reports any failure through `onFailure`, with the reason:
// at once (before returning false) for a refused target or an opener that cannot be started, or
// later, from a background thread, when the opener ends with a non-zero status (xdg-open does when
// no program takes the target) or does not end normally. Nothing is called on success.
bool shellOpen(const std::string& target, std::function<void(const std::string& why)> onFailure);

// The opener program (default "xdg-open", looked up in PATH). Tests point it at a fake; an empty
// text restores the default.
void setShellOpenCommand(const std::string& command);

} // namespace platform
