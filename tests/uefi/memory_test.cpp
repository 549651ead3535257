// The memory map, pages and the kernel area.

#include "payload.h"
#include "tests/support/commands.h"
#include "tests/uefi/simulated/firmware.h"
#include "uefi/console.h"
#include "uefi/firmware.h"
#include "uefi/kernel_area.h"
#include "uefi/memory_map.h"
#include "uefi/pages.h"

namespace {

constexpr uint32_t untouched = 0xdeadbeef;

struct Memory : testing::Test {
    simulated_firmware machine;
    const uint32_t base = machine.memory.base;
    uint32_t address = untouched;
};

TEST_F(Memory, InstalledMapIsCurrentAndHasRoomToGrow) {
    machine.memory.reserve(MiB, MiB);
    boot_memory_map* map = nullptr;
    ASSERT_EQ(get_memory_map(map, true), EFI_SUCCESS);
    const bytes record = machine.record(BOOT_MEMORY_MAP_CONFIG_TABLE_GUID, EfiACPIReclaimMemory);
    constexpr uint32_t capacity = (3 + 32) * 48;
    ASSERT_EQ(record.size(), 24 + capacity);
    EXPECT_EQ(bytes(&record[0], &record[24]),
              join(4 * 48, 48, 1, machine.memory.map_key, capacity, 0xa5a5a5a5));
    EXPECT_EQ(number_at<uint64_t>(record, 24 + 48 + 8), base + MiB);
}

TEST_F(Memory, FirstOfTwoTablesWithOneGuidCounts) {
    int first = 0;
    int second = 0;
    EFI_CONFIGURATION_TABLE entries[] = {{EFI_DTB_TABLE_GUID, &first},
                                         {EFI_DTB_TABLE_GUID, &second}};
    machine.system_table.ConfigurationTable = entries;
    machine.system_table.NumberOfTableEntries = 2;
    EFI_GUID other = EFI_DTB_TABLE_GUID;
    ++other.Data4[7];
    EXPECT_EQ(lookup_configuration_table(EFI_DTB_TABLE_GUID), &first);
    EXPECT_EQ(lookup_configuration_table(other), nullptr);
}

TEST_F(Memory, PagesLieWhollyAtOrBelowTheLimit) {
    ASSERT_EQ(allocate_pages_below(4097, address, base + MiB), EFI_SUCCESS);
    EXPECT_EQ(address, base + MiB - 8192);
    free_pages_range(0, address);
    free_pages_range(4097, address);
    ASSERT_EQ(allocate_pages_below(1, address, base + MiB - 1), EFI_SUCCESS);
    EXPECT_EQ(address, base + MiB - 4096);
    free_pages_range(1, address);
    EXPECT_TRUE(machine.stub_holds_no_memory());

    EXPECT_EQ(allocate_pages_below(1, address, UINT32_MAX), EFI_SUCCESS);
    EXPECT_EQ(machine.allocation_addresses.back(), UINT32_MAX);
    allocate_pages_below(1, address, 0xfff);
    EXPECT_EQ(machine.allocation_addresses.back(), 0xfffU);
}

TEST_F(Memory, SizesAndLimitsThatWouldWrapAreRefused) {
    EXPECT_EQ(allocate_pages_below(0xfffff001, address, UINT32_MAX), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(allocate_pages_below(1, address, 0xffe), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(allocate_first_fit(0xfffff001, 0, address, 0), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(address, untouched);
    EXPECT_TRUE(machine.calls.empty());
}

TEST_F(Memory, FirstFitTriesSuitableRegionsInMapOrder) {
    machine.memory.phantom_regions = {
        {EfiConventionalMemory, 0x100000000, 0, 1024, 0},
        {EfiConventionalMemory, 0xfffff000, 0, 1024, 0},
        {EfiConventionalMemory, 0x10000000, 0, 1024, 1 << 20},
        {EfiBootServicesData, 0x11000000, 0, 1024, 0},
        {EfiConventionalMemory, 0x12000000, 0, 1, 0},
        {EfiConventionalMemory, 0xffffe000, 0, 1024, 0},
        {EfiConventionalMemory, 0, 0, 2, 0},
    };
    machine.memory.reserve(0, 4096);
    ASSERT_EQ(allocate_first_fit(4097, 16, address, 0), EFI_SUCCESS);
    EXPECT_THAT(machine.allocation_addresses, testing::ElementsAre(0xffffe000, 0, base + 4096));
    EXPECT_EQ(address, base + 4096);
    EXPECT_EQ(machine.memory.stub_blocks().size(), 1U);
}

TEST_F(Memory, FirstFitStartsAtTheMinimumAndTheAlignment) {
    machine.memory.reserve(3 * MiB, 4096);
    ASSERT_EQ(allocate_first_fit(MiB + 1, MiB, address, base + MiB + 1), EFI_SUCCESS);
    EXPECT_EQ(address, base + 4 * MiB);
    ASSERT_EQ(allocate_first_fit(MiB, MiB, address, base + MiB + 1), EFI_SUCCESS);
    EXPECT_EQ(address, base + 2 * MiB);
    EXPECT_EQ(machine.count("AllocatePages"), 2);
}

TEST_F(Memory, FirstFitFindsNothingInAFullOrUnreadableMap) {
    EXPECT_EQ(allocate_first_fit(129 * MiB, 0, address, 0), EFI_NOT_FOUND);
    machine.descriptor_size = 0;
    EXPECT_EQ(allocate_first_fit(1, 0, address, 0), EFI_NOT_FOUND);
    EXPECT_EQ(address, untouched);
    EXPECT_TRUE(machine.stub_holds_no_memory());
}

TEST_F(Memory, MovedImageGoesToThePreferredAddressOrTheFirstFit) {
    const bytes image = pattern(5000, 1);
    address = address_of(image.data());
    EXPECT_EQ(move_image_to_allocation(nullptr, 1, 1, base, 0, 0), EFI_INVALID_PARAMETER);
    EXPECT_EQ(move_image_to_allocation(&address, 0, 1, base, 0, 0), EFI_INVALID_PARAMETER);
    EXPECT_EQ(move_image_to_allocation(&address, 2, 1, base, 0, 0), EFI_INVALID_PARAMETER);

    for (const uint32_t expected : {base + 8 * MiB, base + 2 * MiB}) {
        ASSERT_EQ(
            move_image_to_allocation(&address, 5000, 9000, base + 8 * MiB, MiB, base + MiB + 1),
            EFI_SUCCESS);
        EXPECT_EQ(address, expected);
        EXPECT_EQ(bytes_at(address, 5000), image);
        EXPECT_EQ(machine.memory.stub_blocks().at(address).size, 3 * 4096U);
    }

    EXPECT_EQ(move_image_to_allocation(&address, 5000, 200 * MiB, base, 0, 0), EFI_NOT_FOUND);
    EXPECT_EQ(machine.console(),
              stub_says({"ERROR: Failed to allocate usable memory for kernel."}));
}

TEST(KernelArea, KeepsExactly32MiBFromJustAboveABoundary) {
    for (const auto& [free_from, boundary] : std::map<uint32_t, uint32_t>{
             {0, 0}, {0x3000, 0}, {0x4000, 2 * MiB}, {0x1ff000, 2 * MiB}}) {
        simulated_firmware machine;
        if (free_from != 0)
            machine.memory.reserve(0, free_from);
        log_level = 10;
        uint32_t image_addr = 1;
        uint32_t image_size = 1;
        uint32_t reserve_addr = 1;
        uint32_t reserve_size = 1;
        ASSERT_EQ(reserve_kernel_area(image_addr, image_size, reserve_addr, reserve_size),
                  EFI_SUCCESS);

        const uint32_t kernel_base = machine.memory.base + boundary;
        EXPECT_EQ(join(image_addr, image_size, reserve_addr, reserve_size),
                  join(kernel_base + 0x8000, 0, kernel_base + 0x3000, 32 * MiB));
        ASSERT_EQ(machine.memory.stub_blocks().size(), 1U);
        EXPECT_EQ(machine.memory.stub_blocks().at(reserve_addr).size, 32 * MiB);

        const std::string moved = "Free memory starts at 0x" +
                                  hex(machine.memory.base + free_from) +
                                  ", setting kernel_base to 0x" + hex(kernel_base);
        const std::string debug = "DEBUG: image addr == 0x" + hex(image_addr) +
                                  ", reserve_addr == 0x" + hex(reserve_addr);
        EXPECT_EQ(machine.console(),
                  boundary != 0 ? stub_says({moved, debug}) : stub_says({debug}));
    }
}

TEST(KernelArea, RefusesAKernelThatWouldOverflowIt) {
    simulated_firmware machine;
    kernel_memory_size = 0x1ffb001;
    EXPECT_EQ(machine.boot().status, EFI_OUT_OF_RESOURCES);
    EXPECT_THAT(machine.console(),
                testing::HasSubstr("ERROR: Unable to allocate memory for uncompressed kernel."));
    EXPECT_TRUE(machine.stub_holds_no_memory());

    kernel_memory_size = 0x1ffb000;
    EXPECT_TRUE(machine.boot().reached_kernel);
}

} // namespace
