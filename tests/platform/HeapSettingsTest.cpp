#include "platform/HeapSettings.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kOwnAllocator = true; // the sanitizers replace the C library's heap
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kOwnAllocator = true;
#else
constexpr bool kOwnAllocator = false;
#endif
#else
constexpr bool kOwnAllocator = false;
#endif

TEST(HeapSettingsTest, FreedPageTextsStayInTheHeapForTheNextOnes)
{
    if (kOwnAllocator)
        GTEST_SKIP() << "the sanitizer's allocator has no such settings";
    ASSERT_TRUE(platform::keepFreedHeapMemory());

    // Texts of a check: a few dozen page-sized blocks, freed together at its end.
    std::vector<char*> texts;
    for (int i = 0; i < 32; ++i) {
        texts.push_back(static_cast<char*>(std::malloc(64 * 1024)));
        ASSERT_NE(texts.back(), nullptr);
        std::memset(texts.back(), 'x', 64 * 1024);
    }
    for (auto it = texts.rbegin(); it != texts.rend(); ++it)
        std::free(*it);
    // The 2 MB are still the heap's, ready for the next check (by default all but 128 KB of
    // them would have gone back to the system).
    EXPECT_GE(mallinfo2().keepcost, 1024u * 1024u);

    // A page of a megabyte comes from the heap too, not from a mapping of its own.
    const size_t mappedBefore = mallinfo2().hblkhd;
    char* big = static_cast<char*>(std::malloc(1024 * 1024));
    ASSERT_NE(big, nullptr);
    big[0] = 'x';
    EXPECT_EQ(mallinfo2().hblkhd, mappedBefore);
    std::free(big);
}

} // namespace
