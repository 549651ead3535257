// The kernel's device tree, the exit of boot services and the runtime map.

#include "tests/support/commands.h"
#include "tests/support/trees.h"
#include "tests/uefi/simulated/devices.h"
#include "uefi/exit_boot_services.h"
#include "uefi/hand_over.h"
#include "uefi/runtime_map.h"

namespace {

using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;

const std::string closing = "ERROR: Failed to update FDT and exit boot services";

EFI_MEMORY_DESCRIPTOR runtime_region(uint64_t start, uint64_t pages) {
    return {EfiRuntimeServicesData, start, 0, pages, uint64_t{1} << 63 | 8};
}

std::vector<uint64_t> virtual_starts(const std::vector<EFI_MEMORY_DESCRIPTOR>& map) {
    std::vector<uint64_t> starts;
    for (const EFI_MEMORY_DESCRIPTOR& region : map) {
        if (region.Type == EfiRuntimeServicesData)
            starts.push_back(region.VirtualStart);
    }
    return starts;
}

// The memory map as the kernel finds it, through the tree. It must be the firmware's last.
std::vector<EFI_MEMORY_DESCRIPTOR> kernels_map(const void* fdt) {
    const auto start =
        static_cast<uint32_t>(tree_number<uint64_t>(fdt, "/chosen", "torva,uefi-mmap-start"));
    const auto size = tree_number<uint32_t>(fdt, "/chosen", "torva,uefi-mmap-size");
    EXPECT_EQ(start, address_of(firmware->table(BOOT_MEMORY_MAP_CONFIG_TABLE_GUID)) + 24);
    EXPECT_EQ(size, firmware->memory.descriptors().size() * 48);
    EXPECT_EQ(tree_number<uint32_t>(fdt, "/chosen", "torva,uefi-mmap-desc-size"), 48U);
    EXPECT_EQ(tree_number<uint32_t>(fdt, "/chosen", "torva,uefi-mmap-desc-ver"), 1U);

    std::vector<EFI_MEMORY_DESCRIPTOR> map;
    for (uint32_t offset = 0; offset < size; offset += 48)
        map.push_back(*pointer_to<EFI_MEMORY_DESCRIPTOR>(start + offset));
    return map;
}

struct HandOver : testing::Test {
    simulated_firmware machine;

    void offer_tree(const bytes& tree) {
        machine.set_table(EFI_DTB_TABLE_GUID, machine.memory.place(tree));
    }

    const void* boot() {
        const boot_result result = machine.boot();
        if (!result.reached_kernel)
            throw std::runtime_error(machine.console());
        EXPECT_EQ(result.fdt_size, fdt_totalsize(result.fdt));
        EXPECT_LT(result.fdt_size, 4096U);
        EXPECT_EQ(machine.memory.stub_blocks().at(address_of(result.fdt)).size, 2 * MiB);
        EXPECT_EQ(tree_number<uint64_t>(result.fdt, "/chosen", "torva,uefi-system-table"),
                  address_of(&machine.system_table));
        return result.fdt;
    }
};

TEST_F(HandOver, BadFirmwareTreeGivesWayToAnEmptyOne) {
    offer_tree(bytes(64));
    machine.set_load_options(u"root=/dev/é -- quiet");
    const void* const fdt = boot();
    EXPECT_THAT(
        machine.console(),
        HasSubstr(stub_says({"ERROR: Invalid header detected on UEFI supplied FDT, ignoring ...",
                             "Generating empty DTB"})));
    EXPECT_EQ(tree_number<uint32_t>(fdt, "/", "#address-cells"), 2U);
    EXPECT_EQ(tree_number<uint32_t>(fdt, "/", "#size-cells"), 2U);
    EXPECT_EQ(tree_text(fdt, "/chosen", "bootargs"), "root=/dev/é -- quiet");
}

TEST_F(HandOver, FirmwareTreeKeepsAllButItsReservationsAndStaleProperties) {
    const bytes tree = compile_tree(
        "model = \"board\"; chosen { bootargs = \"own\"; torva,uefi-mmap-size = \"stale\"; };",
        "/memreserve/ 0x1000 0x1000; /memreserve/ 0x8000 0x1000;");
    offer_tree(tree);
    const void* const fdt = boot();
    EXPECT_THAT(machine.console(), HasSubstr("Using DTB from configuration table\n"));
    EXPECT_EQ(tree_text(fdt, "/", "model"), "board");
    EXPECT_EQ(tree_text(fdt, "/chosen", "bootargs"), "own");
    EXPECT_EQ(fdt_num_mem_rsv(fdt), 0);
    kernels_map(fdt);
    EXPECT_EQ(bytes_at(address_of(machine.table(EFI_DTB_TABLE_GUID)), tree.size()), tree);
}

TEST_F(HandOver, BlocksNeedNoOrderAndNoMoreThanWordAlignment) {
    bytes tree = compile_tree("model = \"board\";", "/memreserve/ 0x1000 0x1000;");
    tree = with_block_moved(tree, &fdt_header::off_dt_strings, 1);
    tree = with_block_moved(tree, &fdt_header::off_dt_struct, 4);
    offer_tree(with_block_moved(tree, &fdt_header::off_mem_rsvmap, 4));
    EXPECT_EQ(tree_text(boot(), "/", "model"), "board");
}

TEST(TreeFile, CountsOnlyWhileSecureBootIsKnownToBeOff) {
    const std::string ignoring = "ERROR: Ignoring DTB from command line.";
    const std::string from_firmware = "Using DTB from configuration table";
    const struct {
        bytes secure_boot;
        std::u16string options;
        std::string model;
        std::vector<std::string> messages;
    } cases[] = {
        {{0}, u"dtb=a.dtb", "file", {"Using DTB from command line"}},
        {{0}, u"dtb=empty", "firmware", {from_firmware}},
        {{1},
         u"mydtb=a.dtb",
         "firmware",
         {"UEFI Secure Boot is enabled.", ignoring, from_firmware}},
        {{1}, u"", "firmware", {"UEFI Secure Boot is enabled.", from_firmware}},
        {{0, 0},
         u"dtb=a.dtb",
         "firmware",
         {"ERROR: Could not determine UEFI Secure Boot status.", ignoring, from_firmware}},
    };
    for (const auto& test : cases) {
        simulated_firmware machine;
        const simulated_volume volume(
            {{u"a.dtb", compile_tree("model = \"file\";")}, {u"empty", {}}});
        machine.set_table(EFI_DTB_TABLE_GUID,
                          machine.memory.place(compile_tree("model = \"firmware\";")));
        machine.variables[u"SecureBoot"] = {EFI_GLOBAL_VARIABLE, test.secure_boot};
        machine.set_load_options(test.options);
        EXPECT_EQ(tree_text(machine.boot().fdt, "/", "model"), test.model);
        EXPECT_THAT(machine.console(), EndsWith("enabled\n" + stub_says(test.messages) +
                                                stub_says({"Exiting boot services..."})));
    }
}

bytes tree_of_size(uint32_t size) {
    bytes tree(size);
    fdt_create_empty_tree(tree.data(), static_cast<int>(size));
    void* filler = nullptr;
    fdt_setprop_placeholder(tree.data(), 0, "filler", static_cast<int>(size) - 112, &filler);
    return tree;
}

TEST(TreeFile, ThatCannotBeUsedEndsTheBootAndIsFreed) {
    const std::string cannot_construct = "ERROR: Unable to construct new device tree.";
    const bytes good = compile_tree("property;");
    bytes endless_reservations = good;
    fdt_set_off_mem_rsvmap(endless_reservations.data(), (good.size() - 8) & ~3U);
    const struct {
        std::optional<bytes> file;
        std::vector<std::string> messages;
    } cases[] = {
        {std::nullopt,
         {"ERROR: Failed to open file: a.dtb", "ERROR: Failed to load device tree!", closing}},
        {bytes(100), {"ERROR: Device Tree header not valid!", cannot_construct, closing}},
        {bytes(good.begin(), good.end() - 1),
         {"ERROR: Truncated device tree! foo!", cannot_construct, closing}},
        {with_property_length(good, "/", "property", -12), {cannot_construct, closing}},
        {endless_reservations, {cannot_construct, closing}},
        {with_block_moved(good, &fdt_header::off_dt_struct, 1), {cannot_construct, closing}},
        {with_block_moved(good, &fdt_header::off_mem_rsvmap, 2), {cannot_construct, closing}},
        {tree_of_size(3 * MiB), {cannot_construct, closing}},
        {tree_of_size(2 * MiB), {cannot_construct, closing}},
        {tree_of_size(2 * MiB - 160), {cannot_construct, closing}},
    };
    for (const auto& test : cases) {
        simulated_firmware machine;
        simulated_volume volume({});
        if (test.file)
            volume.files[u"a.dtb"] = *test.file;
        machine.set_load_options(u"quiet dtb=a.dtb");
        EXPECT_EQ(machine.boot().status, EFI_LOAD_ERROR);
        EXPECT_EQ(machine.console(), stub_says(test.messages));
        EXPECT_EQ(machine.memory.stub_blocks().size(), machine.tables.size());
    }
}

TEST_F(HandOver, RuntimeRegionsKeepTheirAlignmentAndBothMapsAgree) {
    machine.memory.phantom_regions = {
        runtime_region(0x9f000000, 0x200),          runtime_region(0x9fe13000, 3),
        {EfiBootServicesData, 0x9ff00000, 0, 1, 8}, runtime_region(0xa0000000, 0x400),
        runtime_region(0xa0800000, 0x10),           runtime_region(0x1a0a00000, 0x1ff),
    };
    const auto expected = ElementsAre(0x20000000, 0x20203000, 0x20400000, 0x20800000, 0x20810000);
    EXPECT_THAT(virtual_starts(kernels_map(boot())), expected);
    EXPECT_THAT(virtual_starts(machine.virtual_map.value()), expected);
    EXPECT_EQ(machine.virtual_map->size(), 5U);
}

TEST_F(HandOver, NovamapLeavesRuntimeRegionsAtTheirPhysicalAddresses) {
    machine.memory.phantom_regions = {runtime_region(0x9fe13000, 3)};
    machine.set_load_options(u"efi=novamap");
    EXPECT_THAT(virtual_starts(kernels_map(boot())), ElementsAre(0x9fe13000));
}

TEST_F(HandOver, RefusedVirtualMapIsMarkedAndTheBootGoesOn) {
    machine.memory.phantom_regions = {runtime_region(0x9f000000, 1), runtime_region(0x9fe13000, 3)};
    machine.fail("SetVirtualAddressMap");
    const std::vector<EFI_MEMORY_DESCRIPTOR> map = kernels_map(boot());
    EXPECT_THAT(virtual_starts(map), ElementsAre(UINT64_MAX, UINT64_MAX));
    EXPECT_EQ(map.back().VirtualStart, 0U);
}

TEST_F(HandOver, StaleKeyGetsOneMoreTryWithAFreshMap) {
    // More runtime regions than the whole map had when their buffer was sized.
    machine.memory.phantom_regions = {runtime_region(0x9f000000, 1)};
    machine.on_exit_attempt = [&] {
        if (machine.count("ExitBootServices") != 1)
            return;
        machine.memory.phantom_regions.resize(25, runtime_region(0x9f100000, 1));
        ++machine.memory.map_key;
    };
    const std::vector<uint64_t> starts = virtual_starts(kernels_map(boot()));
    ASSERT_EQ(starts.size(), 25U);
    EXPECT_EQ(starts[0], 0x20000000U);
    EXPECT_EQ(virtual_starts(machine.virtual_map.value()), starts);
    EXPECT_THAT(std::vector(machine.calls.end() - 5, machine.calls.end()),
                ElementsAre("GetMemoryMap", "ExitBootServices", "GetMemoryMap", "ExitBootServices",
                            "SetVirtualAddressMap"));
}

TEST(StaleKey, ThatTheRetryCannotCureEndsTheBoot) {
    for (const auto& [new_regions, attempts] : std::map<size_t, int>{{0, 2}, {40, 1}}) {
        simulated_firmware machine;
        machine.on_exit_attempt = [&, count = new_regions] {
            machine.memory.phantom_regions.resize(count);
            ++machine.memory.map_key;
        };
        EXPECT_EQ(machine.boot().status, EFI_LOAD_ERROR);
        EXPECT_EQ(machine.count("ExitBootServices"), attempts);
        EXPECT_THAT(machine.console(),
                    EndsWith(stub_says({"ERROR: Exit boot services failed.", closing})));
        EXPECT_NE(machine.table(BOOT_MEMORY_MAP_CONFIG_TABLE_GUID), nullptr);
    }
}

TEST_F(HandOver, TreeWithoutPlaceholdersStopsTheExitAndTakesTheMapWithIt) {
    for (const char* root : {"", "chosen { torva,uefi-mmap-start = <0>; };"}) {
        bytes tree = compile_tree(root);
        exit_boot_context context = {.new_fdt = tree.data()};
        EXPECT_EQ(leave_boot_services(&machine.handles.front(), &context, finalize_fdt_memory_map),
                  EFI_LOAD_ERROR);
        EXPECT_TRUE(machine.tables.empty() && machine.stub_holds_no_memory() &&
                    !machine.has_exited);
    }
}

TEST_F(HandOver, RuntimeMapNeverPassesTheEndOfItsBuffer) {
    std::vector<EFI_MEMORY_DESCRIPTOR> map(3, runtime_region(0x9f000000, 1));
    bytes buffer(3 * 40 - 1);
    int32_t count = 0;
    build_runtime_map(map.data(), 3 * 40, 40, buffer, count);
    EXPECT_EQ(count, 2);
    EXPECT_THAT(virtual_starts(map), ElementsAre(0x20000000, 0x20010000, UINT64_MAX));

    buffer.resize(3 * 40);
    build_runtime_map(map.data(), 3 * 40, 40, buffer, count);
    EXPECT_EQ(count, 3);
}

} // namespace
