#pragma once
// Settings of the C library's heap for a program whose threads allocate and free page-sized
// texts (tens to hundreds of kilobytes) many times a second.

namespace platform {

// By default the heap gives memory back to the system as soon as 128 KB lie free at its top,
// and takes it again at the next large allocation: each round trip costs page faults and, with
// several threads, a flush of every processor's address cache. Keeps up to kKeptHeapBytes free
// per heap instead, and serves blocks up to that size from the heap rather than from mappings
// of their own (which would make the same round trip at every free). Call once, at the start of
// main(); false when the C library refused.
bool keepFreedHeapMemory();

constexpr int kKeptHeapBytes = 4 * 1024 * 1024;

} // namespace platform
