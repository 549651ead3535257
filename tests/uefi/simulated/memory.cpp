/*
 * Simulates the machine's memory as one arena that is mapped once per process and used by one
 * simulated_memory after another. Allocations are entries in blocks, keyed by start address; free
 * space is not stored but derived by descriptors as the gaps between them, and highest_fit
 * searches that list. AddressSanitizer poisoning follows along: the arena starts out closed, claim
 * opens what the stub owns and freeing closes it again. Claiming and freeing also raise map_key.
 */
#include "tests/uefi/simulated/memory.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sanitizer/asan_interface.h>
#include <sys/mman.h>

namespace {

// A pool block is aligned no better than UEFI promises.
constexpr uint32_t pool_offset = 8;
// Limits the time spent on large allocations; bytes past it keep what they held before.
constexpr uint32_t most_dirt = 4 * MiB;

uint32_t map_arena() {
    // The address is only a hint. The extra 2 MiB leave room for rounding up: an arena at
    // 0x60001000 gives a base of 0x60200000 with size bytes still behind it.
    void* const arena = mmap(pointer_to(0x60000000), simulated_memory::size + 2 * MiB,
                             PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (arena == MAP_FAILED)
        throw std::runtime_error("cannot map the simulated memory");
    return static_cast<uint32_t>(round_up(address_of(arena), 2 * MiB));
}

uint32_t arena_base() {
    static const uint32_t base = map_arena();
    return base;
}

uint32_t offset_of_data(const simulated_memory::block& block) {
    return block.is_pool ? pool_offset : 0;
}

uint32_t extent(const simulated_memory::block& block) {
    // Pool blocks take whole pages too. One of 4090 bytes needs two, as 8 + 4090 is more than
    // 4096.
    return static_cast<uint32_t>(round_up(offset_of_data(block) + block.size, EFI_PAGE_SIZE));
}

uint64_t end_of(const EFI_MEMORY_DESCRIPTOR& region) {
    return region.PhysicalStart + region.NumberOfPages * EFI_PAGE_SIZE;
}

} // namespace

simulated_memory::simulated_memory() : base(arena_base()), pool_ceiling(base + size) {
    // The arena outlives each machine, so this also closes what the previous one left open.
    ASAN_POISON_MEMORY_REGION(pointer_to(base), size);
}

void simulated_memory::claim(uint32_t start, const block& claimed) {
    blocks[start] = claimed;
    ++map_key;
    // Reserved memory stays poisoned, so the stub is caught when it touches it.
    if (!claimed.is_the_stubs)
        return;
    uint8_t* const data = pointer_to(start + offset_of_data(claimed));
    ASAN_UNPOISON_MEMORY_REGION(data, claimed.size);
    std::fill_n(data, std::min(claimed.size, most_dirt), dirt);
}

void simulated_memory::reserve(uint32_t offset, uint32_t length, EFI_MEMORY_TYPE type,
                               uint64_t attribute) {
    claim(base + offset, {.size = length, .type = type, .attribute = attribute});
}

void* simulated_memory::place(const bytes& content, bool is_the_stubs) {
    auto* const data = static_cast<uint8_t*>(allocate_pool(EfiBootServicesData, content.size()));
    std::ranges::copy(content, data);
    // The block is first allocated as the stub's, which opens it for the copy above. If it is then
    // marked as foreign, it stays readable, but free_pool rejects it and stub_blocks leaves it
    // out.
    blocks.at(address_of(data) - pool_offset).is_the_stubs = is_the_stubs;
    return data;
}

// 0 when there is none.
uint32_t simulated_memory::highest_fit(uint64_t length, uint64_t ceiling) const {
    uint64_t found = 0;
    // The arena's regions come in rising order, so the last fit is the highest. A free region from
    // 0x60200000 to 0x60210000 with a ceiling of 0x60208000 and a length of 0x2000 gives
    // 0x60206000.
    for (const EFI_MEMORY_DESCRIPTOR& region : descriptors()) {
        const uint64_t end = std::min(end_of(region), ceiling);
        // Leaves out the phantom regions, including those below the base, for which the unsigned
        // difference wraps to a huge value.
        const bool is_real = region.PhysicalStart - base < size;
        if (is_real && !blocks.contains(static_cast<uint32_t>(region.PhysicalStart)) &&
            region.PhysicalStart + length <= end)
            found = end - length;
    }
    return static_cast<uint32_t>(found);
}

EFI_STATUS simulated_memory::allocate_pages(EFI_ALLOCATE_TYPE how, EFI_MEMORY_TYPE type,
                                            uint32_t pages, uint64_t& address) {
    EXPECT_NE(pages, 0U);
    EXPECT_LE(address, UINT32_MAX);
    const uint64_t length = uint64_t{pages} * EFI_PAGE_SIZE;
    // An exclusive end. A limit names the last usable byte, so 0x607fffff becomes 0x60800000. For
    // a fixed address the highest fit below this end is that address itself, or something else
    // when the range is not free.
    const uint64_t ceiling = how == AllocateAddress ? address + length : address + 1;
    EXPECT_EQ(ceiling % EFI_PAGE_SIZE, 0U);

    const uint32_t start = highest_fit(length, ceiling);
    if (how == AllocateAddress && (start == 0 || start != address))
        return EFI_NOT_FOUND;
    if (start == 0)
        return EFI_OUT_OF_RESOURCES;
    claim(start, {.size = static_cast<uint32_t>(length), .type = type, .is_the_stubs = true});
    address = start;
    return EFI_SUCCESS;
}

void simulated_memory::free_pages(uint64_t address, uint32_t pages) {
    const auto first = static_cast<uint32_t>(address);
    const uint64_t end = address + uint64_t{pages} * EFI_PAGE_SIZE;
    const auto above = blocks.upper_bound(first);
    ASSERT_TRUE(above != blocks.begin() && pages != 0 && first % EFI_PAGE_SIZE == 0)
        << "bad FreePages";
    // A copy of the entry, so it can be erased and then reused for what remains on either side.
    auto [start, whole] = *std::prev(above);
    const uint32_t whole_end = start + whole.size;
    ASSERT_TRUE(whole.is_the_stubs && !whole.is_pool && end <= whole_end)
        << "FreePages of foreign or free pages";

    blocks.erase(start);
    // Freeing part of a block leaves up to two. Of four pages at 0x60200000, freeing the second
    // leaves 0x1000 bytes at 0x60200000 and 0x2000 at 0x60202000.
    if (whole.size = first - start; whole.size != 0)
        blocks[start] = whole;
    if (whole.size = whole_end - static_cast<uint32_t>(end); whole.size != 0)
        blocks[static_cast<uint32_t>(end)] = whole;
    ASAN_POISON_MEMORY_REGION(pointer_to(first), pages * EFI_PAGE_SIZE);
    ++map_key;
}

void* simulated_memory::allocate_pool(EFI_MEMORY_TYPE type, uint32_t length) {
    const block wanted = {.size = length, .type = type, .is_pool = true, .is_the_stubs = true};
    // The check on length comes first because extent would overflow for a huge one.
    const uint32_t start = length < size ? highest_fit(extent(wanted), pool_ceiling) : 0;
    if (start == 0)
        return nullptr;
    // Only ever moves down, so freed pool memory is not handed to a later pool request and a stale
    // pointer does not find new pool data there.
    pool_ceiling = start;
    claim(start, wanted);
    return pointer_to(start + pool_offset);
}

void simulated_memory::free_pool(void* buffer) {
    const auto found = blocks.find(address_of(buffer) - pool_offset);
    ASSERT_TRUE(found != blocks.end() && found->second.is_pool && found->second.is_the_stubs)
        << "FreePool of foreign or free memory";
    // Has to come before the poisoning, after which these bytes can no longer be read.
    std::copy_n(static_cast<uint8_t*>(buffer), found->second.size,
                std::back_inserter(freed_pool_bytes));
    ASAN_POISON_MEMORY_REGION(pointer_to(found->first), extent(found->second));
    blocks.erase(found);
    ++map_key;
}

std::vector<EFI_MEMORY_DESCRIPTOR> simulated_memory::descriptors() const {
    std::vector<EFI_MEMORY_DESCRIPTOR> map = phantom_regions;
    uint32_t next = base;
    // Describes everything from next up to end as one region and moves next there. An empty range
    // adds nothing, so neighbouring blocks have no region of zero pages between them.
    const auto list_up_to = [&](uint32_t end, EFI_MEMORY_TYPE type, uint64_t attribute) {
        if (end != next)
            map.push_back({type, next, 0, (end - next) / EFI_PAGE_SIZE, attribute});
        next = end;
    };
    for (const auto& [start, used] : blocks) {
        list_up_to(start, EfiConventionalMemory, 0);
        list_up_to(start + extent(used), used.type, used.attribute);
    }
    list_up_to(base + size, EfiConventionalMemory, 0);
    return map;
}

std::map<uint32_t, simulated_memory::block> simulated_memory::stub_blocks() const {
    std::map<uint32_t, block> owned;
    for (const auto& [start, used] : blocks) {
        // Keyed by the address the stub was given, not by the block's start: a pool block at
        // 0x60300000 is listed under 0x60300008.
        if (used.is_the_stubs)
            owned[start + offset_of_data(used)] = used;
    }
    return owned;
}
