#include "uefi/firmware.h"

#include <span>

EFI_SYSTEM_TABLE* uefi_system_table;

void free_pool(void* buffer) {
    boot_services().FreePool(buffer);
}

EFI_STATUS locate_handles(const EFI_GUID& protocol, uint32_t& size, EFI_HANDLE* handles) {
    return boot_services().LocateHandle(ByProtocol, &protocol, nullptr, &size, handles);
}

void* lookup_configuration_table(EFI_GUID guid) {
    for (const EFI_CONFIGURATION_TABLE& entry : std::span(
             uefi_system_table->ConfigurationTable, uefi_system_table->NumberOfTableEntries)) {
        if (entry.VendorGuid == guid)
            return entry.VendorTable;
    }
    return nullptr;
}

EFI_STATUS install_configuration_table(const EFI_GUID& guid, void* table) {
    return boot_services().InstallConfigurationTable(&guid, table);
}

EFI_STATUS install_or_free_record(const EFI_GUID& guid, void* record) {
    const EFI_STATUS status = install_configuration_table(guid, record);
    if (status != EFI_SUCCESS)
        free_pool(record);
    return status;
}

void remove_and_free_record(const EFI_GUID& guid, void* record) {
    install_configuration_table(guid, nullptr);
    free_pool(record);
}
