#include "uefi/pci_dma.h"

#include "efi/protocols.h"
#include "uefi/console.h"
#include "uefi/firmware.h"

#include <span>

namespace {

constexpr uint32_t command_register = 0x04;
constexpr uint16_t bus_master_enable = 1 << 2;

constexpr uint32_t class_register = 0x0a;
constexpr uint16_t class_vga_display = 0x0300;
constexpr uint16_t class_pci_bridge = 0x0604;

constexpr char cannot_locate_message[] = LEVEL_ERROR "ERROR: Failed to locate PCI I/O handles'\n";

EFI_PCI_IO_PROTOCOL* pci_io_of(EFI_HANDLE handle) {
    EFI_PCI_IO_PROTOCOL* pci = nullptr;
    handle_protocol(handle, pci);
    return pci;
}

bool read_config(EFI_PCI_IO_PROTOCOL& pci, uint32_t offset, uint16_t& value) {
    return pci.Pci.Read(&pci, EfiPciIoWidthUint16, offset, 1, &value) == EFI_SUCCESS;
}

bool is_beyond_bus_0(EFI_PCI_IO_PROTOCOL& pci) {
    UINTN segment = 0;
    UINTN bus = 0;
    UINTN device = 0;
    UINTN function = 0;
    return pci.GetLocation(&pci, &segment, &bus, &device, &function) == EFI_SUCCESS && bus != 0;
}

// A display keeps its driver, or the frame buffer would go with it.
void disconnect_drivers(EFI_HANDLE handle) {
    EFI_PCI_IO_PROTOCOL* const pci = pci_io_of(handle);
    uint16_t device_class = 0;
    if (pci != nullptr && is_beyond_bus_0(*pci) &&
        read_config(*pci, class_register, device_class) && device_class != class_vga_display)
        boot_services().DisconnectController(handle, nullptr, nullptr);
}

void stop_bridge_mastering(EFI_HANDLE handle) {
    EFI_PCI_IO_PROTOCOL* const pci = pci_io_of(handle);
    uint16_t device_class = 0;
    if (pci == nullptr || !read_config(*pci, class_register, device_class) ||
        device_class != class_pci_bridge)
        return;

    uint16_t command = 0;
    if (!read_config(*pci, command_register, command) || (command & bus_master_enable) == 0)
        return;
    command &= static_cast<uint16_t>(~bus_master_enable);
    if (pci->Pci.Write(pci, EfiPciIoWidthUint16, command_register, 1, &command) != EFI_SUCCESS)
        console_printf(LEVEL_ERROR "ERROR: Failed to disable PCI busmastering\n");
}

// All drivers first: one may need DMA through any bridge to shut its device down.
void quiesce_devices(std::span<EFI_HANDLE> handles) {
    for (EFI_HANDLE handle : handles)
        disconnect_drivers(handle);
    for (EFI_HANDLE handle : handles)
        stop_bridge_mastering(handle);
}

} // namespace

void quiesce_pci_dma() {
    uint32_t size = 0;
    const EFI_STATUS status = locate_handles(EFI_PCI_IO_PROTOCOL_GUID, size, nullptr);
    if (status != EFI_BUFFER_TOO_SMALL) {
        if (status != EFI_SUCCESS && status != EFI_NOT_FOUND)
            console_printf(cannot_locate_message);
        return;
    }

    EFI_HANDLE* pci_handle = nullptr;
    if (allocate_pool(EfiLoaderData, size, pci_handle) != EFI_SUCCESS) {
        console_printf(LEVEL_ERROR "ERROR: Failed to allocate memory for 'pci_handle'\n");
        return;
    }
    if (locate_handles(EFI_PCI_IO_PROTOCOL_GUID, size, pci_handle) == EFI_SUCCESS)
        quiesce_devices({pci_handle, size / sizeof(EFI_HANDLE)});
    else
        console_printf(cannot_locate_message);
    free_pool(pci_handle);
}
