#include "startup/ram_start.h"
#include "tests/support/commands.h"
#include "tests/support/raw_bytes.h"
#include "tests/support/trees.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t assumed = 0x88000000;

std::string cells(int address, int size) {
    return "#address-cells = <" + std::to_string(address) + ">; #size-cells = <" +
           std::to_string(size) + ">;";
}

std::string memory(const std::string& reg, const std::string& more = "",
                   const std::string& name = "memory") {
    return name + " { device_type = \"memory\"; reg = <" + reg + ">;" + more + " };";
}

std::string range(const std::string& value) {
    return "chosen { torva,usable-memory-range = <" + value + ">; };";
}

TEST(RamStart, FollowsTheTreeOrKeepsTheAssumption) {
    const std::string elsewhere = memory("0x60000000 0x1000000");
    const std::string gigabyte = memory("0x80000000 0x40000000");
    const struct {
        const char* what;
        std::string tree;
        uint32_t expected;
    } cases[] = {
        {"assumption inside RAM", gigabyte, assumed},
        {"confirmed by a later entry", memory("0x60000000 0x1000 0x88000000 1"), assumed},
        {"RAM ends at the assumption", memory("0x80000000 0x8000000"), 0x80000000},
        {"RAM elsewhere", cells(1, 1) + elsewhere, 0x60000000},
        {"RAM at 0", memory("0 0x1000000"), 0},
        {"rounded up", cells(2, 2) + memory("0 0x90100000 0 0x40000000"), 0x90200000},
        {"size of 4 GiB", cells(1, 2) + memory("0x80000000 1 0"), assumed},
        {"size of nearly 2^64", cells(1, 2) + memory("0x80000000 0xffffffff 0xffffffff"), assumed},
        {"lowest of two nodes",
         memory("0x90000000 1", "", "a") + elsewhere + memory("0x70000000 1", "", "z"), 0x60000000},
        {"nested node", "bus { " + elsewhere + " };", 0x60000000},
        {"only RAM above 4 GiB", cells(2, 1) + memory("1 0 0x10000000"), assumed},
        {"entry of size 0", memory("0x20000000 0 0x60000000 1"), 0x60000000},
        {"cell left over", memory("0x60000000 1 0x20000000"), 0x60000000},
        {"cannot be rounded up", memory("0xffe00001 0x1000"), assumed},
        {"the last boundary", memory("0xffc00001 0x300000"), 0xffe00000},

        {"usable memory replaces reg",
         memory("0x88000000 1", "torva,usable-memory = <0x70000000 1>;"), 0x70000000},
        {"even when short", memory("0x60000000 1", "torva,usable-memory = <0x70000000>;"), assumed},
        {"even when empty", memory("0x60000000 1", "torva,usable-memory;"), assumed},
        {"no device type", "memory { reg = <0x60000000 1>; };", assumed},
        {"other device type", "m { device_type = \"memory2\"; reg = <0x60000000 1>; };", assumed},
        {"unterminated device type",
         "m { device_type = [6d 65 6d 6f 72 79]; reg = <0x60000000 1>; };", assumed},

        {"range overrules the assumption", gigabyte + range("0x90000000 0x10000000"), 0x90000000},
        {"range starts below RAM", gigabyte + range("0x70000000 0x10000001"), 0x80000000},
        {"range beside RAM", elsewhere + range("0x61000000 0x1000"), assumed},
        {"only the first pair", gigabyte + range("0xa0000000 1 0x90000000 1"), 0xa0000000},
        {"range of size 0", elsewhere + range("0x60000000 0"), assumed},
        {"range above 4 GiB", cells(2, 1) + memory("0 0x60000000 1") + range("1 0x60000000 1"),
         assumed},
        {"short range is none", elsewhere + range("0x70000000"), 0x60000000},

        {"three address cells", cells(3, 1) + memory("0 0 0x60000000 1"), assumed},
        {"three size cells", cells(1, 3) + memory("0x60000000 0 1 1"), assumed},
        {"no address cells", cells(0, 1) + elsewhere, assumed},
        {"no size cells", cells(1, 0) + elsewhere, assumed},
        {"no cells at all", cells(0, 0) + elsewhere, assumed},
    };
    for (const auto& test : cases)
        EXPECT_EQ(hex(resolve_ram_start(assumed, compile_tree(test.tree).data())),
                  hex(test.expected))
            << test.what;
}

TEST(RamStart, KeepsTheAssumptionWithoutAReadableTree) {
    EXPECT_EQ(resolve_ram_start(assumed, nullptr), assumed);

    const uint32_t boot_tags[] = {2, 0x54410001, 0, 0};
    EXPECT_EQ(resolve_ram_start(assumed, boot_tags), assumed);

    bytes tree = compile_tree(memory("0x60000000 0x1000000"));
    const bytes at_odd_address = join(bytes(1), tree);
    EXPECT_EQ(resolve_ram_start(assumed, &at_odd_address[1]), assumed);

    fdt_set_last_comp_version(tree.data(), 99);
    EXPECT_EQ(resolve_ram_start(assumed, tree.data()), assumed);
}

TEST(RamStart, KeepsTheAssumptionOnlyWhenWhatItReadsIsMalformed) {
    const bytes tree = compile_tree(memory("0x60000000 0x1000000"));
    const struct {
        const char* what;
        bytes tree;
        uint32_t expected;
    } cases[] = {
        {"length that leads back", with_property_length(tree, "/memory", "reg", -12), assumed},
        {"length of -1", with_property_length(tree, "/memory", "reg", -1), assumed},
        {"length that wraps the offset",
         with_property_length(tree, "/memory", "device_type", INT32_MAX - 28), assumed},
        {"structure at an odd offset", with_block_moved(tree, &fdt_header::off_dt_struct, 1),
         assumed},
        {"structure at 2", with_block_moved(tree, &fdt_header::off_dt_struct, 2), assumed},
        {"structure at 4", with_block_moved(tree, &fdt_header::off_dt_struct, 4), 0x60000000},
        {"reservations at 1", with_block_moved(tree, &fdt_header::off_mem_rsvmap, 1), 0x60000000},
    };
    for (const auto& test : cases)
        EXPECT_EQ(hex(resolve_ram_start(assumed, test.tree.data())), hex(test.expected))
            << test.what;
}

} // namespace
