#include "tests/uefi/simulated/devices.h"
#include "uefi/image_protection.h"

namespace {

TEST(ImageProtection, MakesCodeReadOnlyBeforeItTouchesExecution) {
    const std::string plain = "Get 8000 5000 8;";
    const std::string no_execute = "Get 8000 5000 4008;";
    const std::string read_only = "Set 8000 2000 20000;";
    const struct {
        uint64_t present;
        std::string failing;
        int nth;
        std::string requests, warning;
    } cases[] = {
        {0x0008, "none", 1, plain + read_only + "Set a000 3000 4000;", ""},
        {0x4008, "none", 1, no_execute + read_only + "Clear 8000 2000 4000;", ""},
        {0x0008, "LocateProtocol", 1, "", ""},
        {0x0008, "GetMemoryAttributes", 1, "",
         "Failed to retrieve memory attributes for image region: 0x80000007"},
        {0x4008, "SetMemoryAttributes", 1, no_execute, "Failed to remap code region read-only"},
        {0x4008, "ClearMemoryAttributes", 1, no_execute + read_only,
         "Failed to remap code region executable"},
        {0x0008, "SetMemoryAttributes", 2, plain + read_only,
         "Failed to remap data region non-executable"},
    };
    for (const auto& test : cases) {
        simulated_firmware machine;
        const simulated_memory_attributes memory(test.present);
        machine.fail(test.failing, EFI_DEVICE_ERROR, test.nth);
        protect_image_region(0x8000, 0x5000, 0x2000);
        EXPECT_EQ(memory.requests, test.requests);
        EXPECT_EQ(machine.console(),
                  test.warning.empty() ? "" : stub_says({"WARNING: " + test.warning}));
    }
}

} // namespace
