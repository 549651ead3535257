// The main sequence, from the PE entry to the hand-over or back to the firmware.

#include "tests/support/commands.h"
#include "tests/uefi/simulated/devices.h"
#include "uefi/entry.h"

namespace {

const std::string banner = "Booting Torva Kernel...";
const std::string entering = "Entering in SVC mode with MMU enabled";

TEST(Entry, BareFirmwareGetsFourLinesAndThreeTables) {
    simulated_firmware machine;
    const boot_result result = machine.boot();
    ASSERT_TRUE(result.reached_kernel);
    EXPECT_EQ(result.kernel_address, machine.memory.base + 0x8000);
    EXPECT_EQ(machine.console(),
              stub_says({banner, entering, "Generating empty DTB", "Exiting boot services..."}));
    EXPECT_EQ(machine.tables.size(), 3U);
    EXPECT_EQ(machine.record(MEMRESERVE_CONFIG_TABLE_GUID, EfiLoaderData), bytes(16));
}

TEST(Entry, WrongSignatureIsRefusedWithoutACall) {
    for (int byte = 0; byte < 8; ++byte) {
        simulated_firmware machine;
        machine.system_table.Hdr.Signature ^= uint64_t{1} << (8 * byte);
        EXPECT_EQ(machine.boot().status, EFI_INVALID_PARAMETER);
        EXPECT_TRUE(machine.calls.empty());
    }
}

TEST(Entry, EachFailureHasItsMessagesAndStatusAndLeavesOnlyInstalledTables) {
    const std::string no_area = "ERROR: Unable to allocate memory for uncompressed kernel.";
    const std::string no_relocation = "ERROR: Failed to relocate kernel";
    const std::string no_map = "ERROR: Unable to retrieve UEFI memory map.";
    const std::string no_exit = "ERROR: Exit boot services failed.";
    const std::string closing = "ERROR: Failed to update FDT and exit boot services";
    const struct {
        std::string service;
        int nth;
        EFI_STATUS status;
        size_t tables_left;
        std::vector<std::string> messages;
    } cases[] = {
        {"HandleProtocol", 1, EFI_DEVICE_ERROR, 0, {"ERROR: Failed to get loaded image protocol"}},
        {"AllocatePool",
         1,
         EFI_OUT_OF_RESOURCES,
         0,
         {"ERROR: getting command line via LOADED_IMAGE_PROTOCOL"}},
        {"AllocatePool", 2, EFI_DEVICE_ERROR, 0, {"ERROR: Failed to parse options"}},
        {"GetMemoryMap", 1, EFI_LOAD_ERROR, 0, {no_area, no_relocation}},
        {"AllocatePool", 3, EFI_DEVICE_ERROR, 0, {no_area, no_relocation}},
        {"GetMemoryMap", 2, EFI_DEVICE_ERROR, 0, {no_area, no_relocation}},
        {"AllocatePages", 1, EFI_NOT_FOUND, 0, {no_area, no_relocation}},
        {"AllocatePool", 4, EFI_DEVICE_ERROR, 0, {"ERROR: allocate_pool() failed"}},
        {"InstallConfigurationTable",
         1,
         EFI_DEVICE_ERROR,
         0,
         {"ERROR: install_configuration_table() failed"}},
        {"AllocatePool", 5, EFI_SUCCESS, 2, {"ERROR: Failed to allocate memreserve entry!"}},
        {"InstallConfigurationTable",
         2,
         EFI_SUCCESS,
         2,
         {"ERROR: Failed to install memreserve config table!"}},
        {"GetMemoryMap", 3, EFI_LOAD_ERROR, 2, {no_map, closing}},
        {"AllocatePool", 6, EFI_DEVICE_ERROR, 2, {no_map, closing}},
        {"AllocatePages",
         2,
         EFI_LOAD_ERROR,
         2,
         {"ERROR: Unable to allocate memory for new device tree.", closing}},
        {"InstallConfigurationTable", 3, EFI_LOAD_ERROR, 2, {no_exit, closing}},
        {"GetMemoryMap", 5, EFI_LOAD_ERROR, 2, {no_exit, closing}},
        {"ExitBootServices", 1, EFI_LOAD_ERROR, 3, {no_exit, closing}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.service + " " + std::to_string(test.nth));
        simulated_firmware machine;
        machine.set_load_options(u"quiet");
        machine.fail(test.service, EFI_DEVICE_ERROR, test.nth);
        const boot_result result = machine.boot();
        EXPECT_EQ(result.status, test.status);
        EXPECT_EQ(machine.console(), stub_says(test.messages));
        EXPECT_EQ(machine.tables.size(), test.tables_left);
        EXPECT_TRUE(result.reached_kernel ||
                    machine.memory.stub_blocks().size() == test.tables_left);
    }
}

TEST(Entry, RamDiskLimitFollowsTheKernelAndStopsAtTheTop) {
    const std::map<uint32_t, uint32_t> cases = {{0x40608000, 0x603fffff},
                                                {0xdfe08000, 0xffbfffff},
                                                {0xe0008000, 0xffffffff},
                                                {0xf0008000, 0xffffffff}};
    for (const auto& [kernel_address, ceiling] : cases) {
        simulated_firmware machine;
        const simulated_initrd_producer producer(pattern(100, 1));
        machine.run([&] {
            return uefi_stub_main(&machine.handles.front(), machine.image, kernel_address, "");
        });
        EXPECT_EQ(machine.allocation_addresses.at(0), ceiling) << hex(kernel_address);
    }
}

TEST(Entry, VirtualAddressesAreSetOnlyWhenWantedAndSupported) {
    const struct {
        std::u16string options;
        uint32_t supported;
        bool is_set;
    } cases[] = {{u"", 0x80, true}, {u"", ~0x80U, false}, {u"efi=novamap", 0x80, false}};
    for (const auto& test : cases) {
        simulated_firmware machine;
        machine.set_load_options(test.options);
        machine.set_table(EFI_RT_PROPERTIES_TABLE_GUID,
                          machine.memory.place(join(uint16_t{1}, uint16_t{8}, test.supported)));
        ASSERT_TRUE(machine.boot().reached_kernel);
        EXPECT_EQ(machine.virtual_map.has_value(), test.is_set);
    }
}

TEST(CpuState, IsRecordedAtEntryAndAgainAfterTheExit) {
    const struct {
        uint32_t cpsr, control;
        std::string message;
    } cases[] = {
        {0x1da, 0x1005, "Entering in HYP mode with MMU enabled"},
        {0x1d3, 0x1004, "Entering in SVC mode with MMU disabled"},
        {0x01f, 0x0001, "Entering in SVC mode with MMU enabled"},
    };
    for (const auto& test : cases) {
        simulated_firmware machine;
        machine.cpsr = test.cpsr;
        uint32_t& control = test.cpsr == 0x1da ? machine.hsctlr : machine.sctlr;
        control = test.control;
        machine.on_exit_attempt = [&] {
            machine.cpsr |= 0x80000000;
            control = 0x42;
        };
        ASSERT_TRUE(machine.boot().reached_kernel);
        EXPECT_THAT(machine.console(), testing::HasSubstr(stub_says({test.message})));
        EXPECT_EQ(machine.record(CPU_STATE_CONFIG_TABLE_GUID, EfiLoaderData),
                  join(test.cpsr, test.control, test.cpsr | 0x80000000, 0x42));
    }
}

TEST(CpuState, ProcessorWithoutLongDescriptorsIsRefused) {
    for (const auto& [vmsa, accepted] :
         std::map<uint32_t, bool>{{4, false}, {5, true}, {7, true}, {8, false}, {15, false}}) {
        simulated_firmware machine;
        machine.id_mmfr0 = 0x10201100 | vmsa;
        const boot_result result = machine.boot();
        ASSERT_EQ(result.reached_kernel, accepted) << vmsa;
        if (accepted)
            continue;
        EXPECT_EQ(result.status, EFI_UNSUPPORTED);
        EXPECT_EQ(
            machine.console(),
            stub_says({banner, entering, "ERROR: This LPAE kernel is not supported by your CPU"}));
        EXPECT_TRUE(machine.tables.empty() && machine.stub_holds_no_memory());
    }
}

} // namespace
