// The differ under memory exhaustion: every allocation of one comparison is made to fail in
// turn; each failure must be reported as a failed comparison with the page left untouched.

#include "app/page/PageDiffer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

namespace {
// Allocations left before one fails; negative: never fail. Per thread, so only the comparison
// under test is affected. Only that one allocation fails, as when memory is short for a moment.
thread_local long g_allocationsLeft = -1;

void* allocate(std::size_t size)
{
    if (g_allocationsLeft == 0) {
        g_allocationsLeft = -1;
        throw std::bad_alloc();
    }
    if (g_allocationsLeft > 0)
        --g_allocationsLeft;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
// The library's temporary buffers (std::stable_sort) come from the nothrow forms: they must use
// the same heap as the delete operators below.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

TEST(PageDifferOutOfMemoryTest, EveryFailedAllocationFailsTheComparisonCleanly)
{
    const std::vector<std::string> oldPage{"Forum index", "First post about the sale", "Reply",
                                           "Second post with a price: 10", "Reply", "Footer text here"};
    const std::vector<std::string> newPage{"Forum index", "First post about the big sale", "Reply",
                                           "A new post", "Reply", "Footer text here", "Another line"};
    const std::vector<std::string> mustNotMatch{"advert"};

    for (bool show : {false, true}) {
        std::vector<std::string> expected = newPage;
        int changes = 0, removed = 0, words = 0;
        ASSERT_TRUE(PageDiffer().QNDiff("u", expected, oldPage, changes, removed, nullptr, &mustNotMatch, 1, words,
                                        show));
        ASSERT_GT(changes, 0);

        bool succeeded = false;
        int failures = 0;
        for (long allowed = 0; allowed < 20000 && !succeeded; ++allowed) {
            std::vector<std::string> list = newPage;
            int c = -1, r = -1, w = -1;
            std::string error;
            bool ok;
            {
                PageDiffer differ;
                g_allocationsLeft = allowed;
                ok = differ.QNDiff("u", list, oldPage, c, r, nullptr, &mustNotMatch, 1, w, show, &error);
                g_allocationsLeft = -1;
            }
            if (ok) {
                succeeded = true;
                EXPECT_EQ(list, expected);
                EXPECT_EQ(c, changes);
                continue;
            }
            ++failures;
            SCOPED_TRACE(allowed);
            EXPECT_EQ(list, newPage);
            EXPECT_EQ(c + r + w, 0);
            EXPECT_FALSE(error.empty());
        }
        EXPECT_TRUE(succeeded);
        EXPECT_GT(failures, 20);
    }
}

} // namespace
