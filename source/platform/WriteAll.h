#pragma once
// Writing a whole buffer to a file descriptor. Any thread.

#include <cstddef>

namespace platform {

// Writes all `size` bytes, again after an interrupted or partial write. False when a write
// fails, with errno telling why (EIO when the system wrote nothing without an error).
bool writeAll(int fd, const void* data, size_t size);

} // namespace platform
