// The loader stub's way to the firmware: the system table, and typed forms of the services that
// several steps use.
#pragma once

#include "efi/system_table.h"

// Stored by uefi_image_entry before anything else.
extern EFI_SYSTEM_TABLE* uefi_system_table;

inline EFI_BOOT_SERVICES& boot_services() {
    return *uefi_system_table->BootServices;
}

inline EFI_RUNTIME_SERVICES& runtime_services() {
    return *uefi_system_table->RuntimeServices;
}

// Gives its type to the pointer that a service handed back. Null when the service failed.
template <typename Type>
Type* accept_pointer(EFI_STATUS status, void* untyped) {
    return status == EFI_SUCCESS ? static_cast<Type*>(untyped) : nullptr;
}

template <typename Type>
EFI_STATUS allocate_pool(EFI_MEMORY_TYPE type, uint32_t size, Type*& buffer) {
    void* memory = nullptr;
    const EFI_STATUS status = boot_services().AllocatePool(type, size, &memory);
    buffer = accept_pointer<Type>(status, memory);
    return status;
}

void free_pool(void* buffer);

// These work on a copy of Protocol::guid. The member itself is a weak symbol, whose address the
// compiler would fetch from the address table.

template <typename Protocol>
EFI_STATUS locate_protocol(Protocol*& protocol) {
    constexpr EFI_GUID guid = Protocol::guid;
    void* found = nullptr;
    const EFI_STATUS status = boot_services().LocateProtocol(&guid, nullptr, &found);
    protocol = accept_pointer<Protocol>(status, found);
    return status;
}

template <typename Protocol>
EFI_STATUS handle_protocol(EFI_HANDLE handle, const EFI_GUID& guid, Protocol*& protocol) {
    void* found = nullptr;
    const EFI_STATUS status = boot_services().HandleProtocol(handle, &guid, &found);
    protocol = accept_pointer<Protocol>(status, found);
    return status;
}

template <typename Protocol>
EFI_STATUS handle_protocol(EFI_HANDLE handle, Protocol*& protocol) {
    constexpr EFI_GUID guid = Protocol::guid;
    return handle_protocol(handle, guid, protocol);
}

// The protocol of the device that a path leads to. Moves the path past the nodes that led there.
template <typename Protocol>
EFI_STATUS locate_device_protocol(const EFI_DEVICE_PATH_PROTOCOL*& path, Protocol*& protocol) {
    constexpr EFI_GUID guid = Protocol::guid;
    EFI_HANDLE device = nullptr;
    const EFI_STATUS status = boot_services().LocateDevicePath(&guid, &path, &device);
    return status == EFI_SUCCESS ? handle_protocol(device, guid, protocol) : status;
}

// The handles that carry a protocol. size is in bytes; with 0 and no buffer it asks for the size.
EFI_STATUS locate_handles(const EFI_GUID& protocol, uint32_t& size, EFI_HANDLE* handles);

// The first table under this GUID, or null.
void* lookup_configuration_table(EFI_GUID guid);

EFI_STATUS install_configuration_table(const EFI_GUID& guid, void* table);

// For a record from the pool that is of use only as a configuration table.
EFI_STATUS install_or_free_record(const EFI_GUID& guid, void* record);
void remove_and_free_record(const EFI_GUID& guid, void* record);
