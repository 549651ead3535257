#include "tests/uefi/simulated/devices.h"
#include "uefi/pci_dma.h"

namespace {

struct pci_bench {
    simulated_firmware machine;
    simulated_pci_device root_bridge{0, 0x0604};
    simulated_pci_device root_device{0, 0x0200};
    simulated_pci_device inner_bridge{1, 0x0604};
    simulated_pci_device idle_bridge{1, 0x0604, 0x0103};
    simulated_pci_device display{2, 0x0300};
    simulated_pci_device disk{2, 0x0108};
};

TEST(PciDma, DriversBehindBridgesLetGoBeforeTheBridgesStopMastering) {
    pci_bench bench;
    bench.machine.set_load_options(u"efi=disable_early_pci_dma");
    ASSERT_TRUE(bench.machine.boot().reached_kernel);
    EXPECT_THAT(bench.machine.disconnected,
                testing::ElementsAre(bench.inner_bridge.handle, bench.idle_bridge.handle,
                                     bench.disk.handle));
    EXPECT_EQ(bench.root_bridge.command, 0x0103);
    EXPECT_EQ(bench.inner_bridge.command, 0x0103);
    EXPECT_EQ(bench.machine.count("Pci.Write"), 2);
    EXPECT_EQ(bench.machine.count("ExitBootServices"), 1);

    const auto& calls = bench.machine.calls;
    EXPECT_EQ(
        std::count(std::ranges::find(calls, "Pci.Write"), calls.end(), "DisconnectController"), 0);
}

TEST(PciDma, IsLeftAloneUnlessAskedFor) {
    pci_bench bench;
    ASSERT_TRUE(bench.machine.boot().reached_kernel);
    EXPECT_EQ(bench.machine.count("Pci.Read"), 0);
}

TEST(PciDma, ProblemsAreOnlyReported) {
    const std::string no_handles = "ERROR: Failed to locate PCI I/O handles'";
    const struct {
        std::string service;
        EFI_STATUS status;
        int nth;
        std::vector<std::string> messages;
        uint16_t inner_command;
    } cases[] = {
        {"LocateHandle", EFI_NOT_FOUND, 1, {}, 0x0107},
        {"LocateHandle", EFI_DEVICE_ERROR, 1, {no_handles}, 0x0107},
        {"LocateHandle", EFI_NOT_FOUND, 2, {no_handles}, 0x0107},
        {"AllocatePool",
         EFI_OUT_OF_RESOURCES,
         1,
         {"ERROR: Failed to allocate memory for 'pci_handle'"},
         0x0107},
        {"Pci.Write", EFI_DEVICE_ERROR, 1, {"ERROR: Failed to disable PCI busmastering"}, 0x0103},
    };
    for (const auto& test : cases) {
        pci_bench bench;
        bench.machine.fail(test.service, test.status, test.nth);
        quiesce_pci_dma();
        EXPECT_EQ(bench.machine.console(), stub_says(test.messages));
        EXPECT_EQ(bench.inner_bridge.command, test.inner_command);
        EXPECT_TRUE(bench.machine.stub_holds_no_memory());
    }
}

} // namespace
