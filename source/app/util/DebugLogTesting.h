#pragma once
// Test seams of the debug log. Not for program code.

#include <cstddef>

// The function that grows the memory buffer (default: realloc). nullptr restores the default.
using DebugLogReallocator = void* (*)(void* block, size_t size);
void setDebugLogReallocatorForTesting(DebugLogReallocator reallocator);

// Frees the memory buffer and clears the initialised flag, so a test can run initDebugLog again.
void resetDebugLogForTesting();
