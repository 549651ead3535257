// The memory of the simulated firmware. What is not allocated is poisoned for AddressSanitizer,
// what is handed out is dirty, and a free of anything but the stub's own fails the test.
#pragma once

#include "address.h"
#include "efi/types.h"
#include "image/tools/files.h"

#include <map>

class simulated_memory {
public:
    static constexpr uint32_t size = 128 * MiB;
    static constexpr uint8_t dirt = 0xa5;

    struct block {
        uint32_t size;
        EFI_MEMORY_TYPE type;
        uint64_t attribute;
        bool is_pool;
        bool is_the_stubs;
    };

    const uint32_t base; // on a 2 MiB boundary
    uint32_t map_key = 1;
    // Regions that the map lists ahead of the real ones, but that cannot be allocated.
    std::vector<EFI_MEMORY_DESCRIPTOR> phantom_regions;
    // What the pool blocks held when they were freed.
    bytes freed_pool_bytes;

    simulated_memory();

    // Takes memory out of the stub's reach.
    void reserve(uint32_t offset, uint32_t length, EFI_MEMORY_TYPE type = EfiBootServicesData,
                 uint64_t attribute = 0);
    // Data in a pool block of exactly its size.
    void* place(const bytes& content, bool is_the_stubs = false);

    EFI_STATUS allocate_pages(EFI_ALLOCATE_TYPE how, EFI_MEMORY_TYPE type, uint32_t pages,
                              uint64_t& address);
    void free_pages(uint64_t address, uint32_t pages);
    void* allocate_pool(EFI_MEMORY_TYPE type, uint32_t length);
    void free_pool(void* buffer);

    std::vector<EFI_MEMORY_DESCRIPTOR> descriptors() const;
    // By the address that the stub was given.
    std::map<uint32_t, block> stub_blocks() const;

private:
    std::map<uint32_t, block> blocks; // by their first page
    uint32_t pool_ceiling;            // only sinks, so that a freed pool block stays poisoned

    void claim(uint32_t start, const block& claimed);
    uint32_t highest_fit(uint64_t length, uint64_t ceiling) const;
};
