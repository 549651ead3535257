#include "uefi/secure_boot.h"

#include "uefi/console.h"
#include "uefi/firmware.h"

namespace {

constexpr EFI_GUID MOK_VENDOR_GUID = make_guid(0x605dab50, 0xe046, 0x4300, 0xabb6, 0x3dd810dd8b23);

EFI_STATUS read_byte_variable(const CHAR16* name, const EFI_GUID& vendor, uint8_t& value,
                              uint32_t* attributes = nullptr) {
    UINTN size = sizeof value;
    return runtime_services().GetVariable(name, &vendor, attributes, &size, &value);
}

bool is_in_setup_mode() {
    uint8_t setup_mode = 0;
    return read_byte_variable(u"SetupMode", EFI_GLOBAL_VARIABLE, setup_mode) == EFI_SUCCESS &&
           setup_mode == 1;
}

// Only a volatile variable comes from a loader of this boot. Any program could have stored one.
bool is_waived_by_earlier_loader() {
    uint8_t waived = 0;
    uint32_t attributes = 0;
    return read_byte_variable(u"MokSBStateRT", MOK_VENDOR_GUID, waived, &attributes) ==
               EFI_SUCCESS &&
           (attributes & EFI_VARIABLE_NON_VOLATILE) == 0 && waived == 1;
}

} // namespace

secure_boot_state get_secure_boot_state() {
    uint8_t secure_boot = 0;
    const EFI_STATUS status = read_byte_variable(u"SecureBoot", EFI_GLOBAL_VARIABLE, secure_boot);
    if (status == EFI_NOT_FOUND)
        return secure_boot_state::disabled;
    if (status != EFI_SUCCESS) {
        console_printf(LEVEL_ERROR "ERROR: Could not determine UEFI Secure Boot status.\n");
        return secure_boot_state::unknown;
    }

    if (is_in_setup_mode() || secure_boot == 0 || is_waived_by_earlier_loader())
        return secure_boot_state::disabled;

    console_printf(LEVEL_INFO "UEFI Secure Boot is enabled.\n");
    return secure_boot_state::enabled;
}
