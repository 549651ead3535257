// The decoder's working memory: a bump allocator that starts afresh once every block is back.
#pragma once

#include <cstdint>

extern "C" {

extern uint32_t heap_start;
extern uint32_t heap_end;  // the first address past the heap; 0 for no limit
extern uint32_t heap_next; // 0 until the first request
extern int32_t heap_live_count;

// An 8-byte aligned block that ends below heap_end, or null. After a request that did not fit, all
// requests fail until the heap is empty again.
void* heap_alloc(int32_t size);

void heap_release(void* block);
}
