#include "address.h"
#include "startup/heap.h"

#include <gtest/gtest.h>

namespace {

void fresh_heap(uint32_t start, uint32_t end) {
    heap_start = start;
    heap_end = end;
    heap_next = 0;
    heap_live_count = 0;
}

TEST(Heap, HandsOutAlignedBlocksThatEndBelowItsEnd) {
    struct request {
        int32_t size;
        uint32_t block; // 0 for a refusal
    };
    const struct {
        const char* what;
        uint32_t start, end;
        std::vector<request> requests;
    } cases[] = {
        {"rounding", 0x1001, 0x2000, {{0, 0x1008}, {5, 0x1008}, {3, 0x1010}}},
        {"a negative size changes nothing", 0x1000, 0x2000, {{-1, 0}, {1, 0x1000}}},
        {"up to the last byte", 0x1000, 0x2000, {{0xfff, 0x1000}}},
        {"a refusal lasts", 0x1000, 0x2000, {{0x1000, 0}, {1, 0}}},
        {"no limit", 0x1000, 0, {{INT32_MAX, 0x1000}, {16, 0x80001000}}},
        {"an end beyond 4 GiB", 0xf0000000, 0xf0010000, {{0x10002000, 0}, {1, 0}}},
        {"the same without a limit", 0xfffffff0, 0, {{16, 0}, {0, 0}}},
        {"rounding beyond 4 GiB", 0xfffffff0, 0, {{9, 0xfffffff0}, {0, 0}}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        fresh_heap(test.start, test.end);
        int32_t granted = 0;
        for (const request& next : test.requests) {
            EXPECT_EQ(address_of(heap_alloc(next.size)), next.block);
            granted += next.block != 0 ? 1 : 0;
        }
        EXPECT_EQ(heap_live_count, granted);
    }
}

TEST(Heap, StartsAfreshExactlyWhenTheLastBlockComesBack) {
    fresh_heap(0x1000, 0x2000);
    heap_alloc(8);
    heap_alloc(8);
    EXPECT_EQ(heap_alloc(0x1000), nullptr);
    heap_release(nullptr);
    EXPECT_EQ(heap_alloc(8), nullptr);
    heap_release(nullptr);
    EXPECT_EQ(address_of(heap_alloc(8)), 0x1000U);

    fresh_heap(0x1000, 0x2000);
    heap_release(nullptr);
    EXPECT_EQ(heap_live_count, -1);
    EXPECT_EQ(heap_next, 0U);
}

} // namespace
