#include "startup/heap.h"

#include "address.h"

#include <algorithm>

uint32_t heap_start;
uint32_t heap_end;
uint32_t heap_next;
int32_t heap_live_count;

void* heap_alloc(int32_t size) {
    if (size < 0)
        return nullptr;

    const uint64_t block = round_up(heap_next != 0 ? heap_next : heap_start, 8);
    const uint64_t block_end = block + static_cast<uint32_t>(size);
    heap_next = static_cast<uint32_t>(std::min<uint64_t>(block_end, UINT32_MAX));

    const uint32_t limit = heap_end - 1;
    if (block_end > limit)
        return nullptr;

    ++heap_live_count;
    return pointer_to(static_cast<uint32_t>(block));
}

void heap_release(void* /*block*/) {
    if (--heap_live_count == 0)
        heap_next = heap_start;
}
