#include "uefi/image_protection.h"

#include "efi/protocols.h"
#include "uefi/console.h"
#include "uefi/firmware.h"

void protect_image_region(uint32_t base, uint32_t size, uint32_t code_size) {
    EFI_MEMORY_ATTRIBUTE_PROTOCOL* memory = nullptr;
    if (locate_protocol(memory) != EFI_SUCCESS)
        return;

    UINT64 attributes = 0;
    const EFI_STATUS status = memory->GetMemoryAttributes(memory, base, size, &attributes);
    if (status != EFI_SUCCESS) {
        console_printf(LEVEL_WARNING
                       "WARNING: Failed to retrieve memory attributes for image region: 0x%lx\n",
                       status);
        return;
    }

    // First, so that the code never becomes executable while it is writable.
    if (memory->SetMemoryAttributes(memory, base, code_size, EFI_MEMORY_RO) != EFI_SUCCESS) {
        console_printf(LEVEL_WARNING "WARNING: Failed to remap code region read-only\n");
        return;
    }

    if ((attributes & EFI_MEMORY_XP) != 0) {
        if (memory->ClearMemoryAttributes(memory, base, code_size, EFI_MEMORY_XP) != EFI_SUCCESS)
            console_printf(LEVEL_WARNING "WARNING: Failed to remap code region executable\n");
    } else if (memory->SetMemoryAttributes(memory, base + code_size, size - code_size,
                                           EFI_MEMORY_XP) != EFI_SUCCESS) {
        console_printf(LEVEL_WARNING "WARNING: Failed to remap data region non-executable\n");
    }
}
