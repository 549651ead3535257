/*
 * Runs get_secure_boot_state on a fresh simulated firmware for each row of a table of variable
 * contents, and checks both the returned state and the exact console text that belongs to it.
 */
#include "tests/uefi/simulated/firmware.h"
#include "uefi/secure_boot.h"

namespace {

TEST(SecureBoot, IsOffOnlyForTheExactValuesThatSaySo) {
    using enum secure_boot_state;
    constexpr EFI_GUID mok_vendor = make_guid(0x605dab50, 0xe046, 0x4300, 0xabb6, 0x3dd810dd8b23);
    const struct {
        bytes secure_boot, setup_mode, mok; // empty for no such variable
        // Given to MokSBStateRT alone. They decide the outcome when its value is {1}: with 6 the
        // state is disabled, with 7 it stays enabled.
        uint32_t mok_attributes;
        secure_boot_state state;
    } cases[] = {
        {{}, {}, {}, 0, disabled},      {{0}, {0}, {}, 0, disabled},
        {{0, 0}, {1}, {}, 0, unknown},  {{1}, {1}, {}, 0, disabled},
        {{1}, {}, {}, 0, enabled},      {{2}, {2}, {}, 0, enabled},
        {{1}, {1, 1}, {}, 0, enabled},  {{1}, {0}, {1}, 6, disabled},
        {{1}, {0}, {1}, 7, enabled},    {{1}, {0}, {2}, 6, enabled},
        {{1}, {0}, {1, 1}, 6, enabled},
    };
    const std::map<secure_boot_state, std::string> messages = {
        {disabled, ""},
        {enabled, stub_says({"UEFI Secure Boot is enabled."})},
        {unknown, stub_says({"ERROR: Could not determine UEFI Secure Boot status."})},
    };
    for (const auto& test : cases) {
        simulated_firmware machine;
        machine.variables = {
            {u"SecureBoot", {EFI_GLOBAL_VARIABLE, test.secure_boot}},
            {u"SetupMode", {EFI_GLOBAL_VARIABLE, test.setup_mode}},
            {u"MokSBStateRT", {mok_vendor, test.mok, test.mok_attributes}},
        };
        // An empty value in a row means absence, so the entry has to go rather than stay behind as
        // a variable of size zero.
        std::erase_if(machine.variables,
                      [](const auto& entry) { return entry.second.value.empty(); });
        EXPECT_EQ(get_secure_boot_state(), test.state) << "case " << &test - cases;
        EXPECT_EQ(machine.console(), messages.at(test.state));
    }
}

} // namespace
