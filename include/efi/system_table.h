// The EFI system table and the services and tables that it leads to.
#pragma once

#include "efi/types.h"

struct EFI_TABLE_HEADER {
    UINT64 Signature;
    uint32_t Revision;
    uint32_t HeaderSize;
    uint32_t CRC32;
    uint32_t Reserved;
};
static_assert(sizeof(EFI_TABLE_HEADER) == 24);

enum EFI_LOCATE_SEARCH_TYPE : uint32_t { ByProtocol = 2 };
enum EFI_TIMER_DELAY : uint32_t { TimerRelative = 2 };
constexpr uint32_t EVT_TIMER = 0x80000000;

struct EFI_BOOT_SERVICES {
    using EFI_ALLOCATE_PAGES = EFI_STATUS (*)(EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType,
                                              UINTN Pages, EFI_PHYSICAL_ADDRESS* Memory);
    using EFI_GET_MEMORY_MAP = EFI_STATUS (*)(UINTN* MemoryMapSize,
                                              EFI_MEMORY_DESCRIPTOR* MemoryMap, UINTN* MapKey,
                                              UINTN* DescriptorSize, uint32_t* DescriptorVersion);
    using EFI_CREATE_EVENT = EFI_STATUS (*)(uint32_t Type, EFI_TPL NotifyTpl, void* NotifyFunction,
                                            void* NotifyContext, EFI_EVENT* Event);
    using EFI_LOCATE_HANDLE = EFI_STATUS (*)(EFI_LOCATE_SEARCH_TYPE SearchType,
                                             const EFI_GUID* Protocol, void* SearchKey,
                                             UINTN* BufferSize, EFI_HANDLE* Buffer);
    using EFI_LOCATE_DEVICE_PATH = EFI_STATUS (*)(const EFI_GUID* Protocol,
                                                  const EFI_DEVICE_PATH_PROTOCOL** DevicePath,
                                                  EFI_HANDLE* Device);
    using EFI_DISCONNECT_CONTROLLER = EFI_STATUS (*)(EFI_HANDLE ControllerHandle,
                                                     EFI_HANDLE DriverImageHandle,
                                                     EFI_HANDLE ChildHandle);

    EFI_TABLE_HEADER Hdr;
    unused_service RaiseTPL, RestoreTPL;
    EFI_ALLOCATE_PAGES AllocatePages;
    EFI_STATUS (*FreePages)(EFI_PHYSICAL_ADDRESS Memory, UINTN Pages);
    EFI_GET_MEMORY_MAP GetMemoryMap;
    EFI_STATUS (*AllocatePool)(EFI_MEMORY_TYPE PoolType, UINTN Size, void** Buffer);
    EFI_STATUS (*FreePool)(void* Buffer);
    EFI_CREATE_EVENT CreateEvent;
    EFI_STATUS (*SetTimer)(EFI_EVENT Event, EFI_TIMER_DELAY Type, UINT64 TriggerTime);
    EFI_STATUS (*WaitForEvent)(UINTN NumberOfEvents, const EFI_EVENT* Event, UINTN* Index);
    unused_service SignalEvent;
    EFI_STATUS (*CloseEvent)(EFI_EVENT Event);
    unused_service CheckEvent;
    unused_service InstallProtocolInterface, ReinstallProtocolInterface, UninstallProtocolInterface;
    EFI_STATUS (*HandleProtocol)(EFI_HANDLE Handle, const EFI_GUID* Protocol, void** Interface);
    unused_service Reserved, RegisterProtocolNotify;
    EFI_LOCATE_HANDLE LocateHandle;
    EFI_LOCATE_DEVICE_PATH LocateDevicePath;
    EFI_STATUS (*InstallConfigurationTable)(const EFI_GUID* Guid, void* Table);
    unused_service LoadImage, StartImage, Exit, UnloadImage;
    EFI_STATUS (*ExitBootServices)(EFI_HANDLE ImageHandle, UINTN MapKey);
    unused_service GetNextMonotonicCount;
    EFI_STATUS (*Stall)(UINTN Microseconds);
    unused_service SetWatchdogTimer, ConnectController;
    EFI_DISCONNECT_CONTROLLER DisconnectController;
    unused_service OpenProtocol, CloseProtocol, OpenProtocolInformation;
    unused_service ProtocolsPerHandle, LocateHandleBuffer;
    EFI_STATUS (*LocateProtocol)(const EFI_GUID* Protocol, void* Registration, void** Interface);
    unused_service InstallMultipleProtocolInterfaces, UninstallMultipleProtocolInterfaces;
    unused_service CalculateCrc32, CopyMem, SetMem, CreateEventEx;
};
static_assert(offsetof(EFI_BOOT_SERVICES, AllocatePages) == 32);
static_assert(offsetof(EFI_BOOT_SERVICES, CloseEvent) == 68);
static_assert(offsetof(EFI_BOOT_SERVICES, HandleProtocol) == 88);
static_assert(offsetof(EFI_BOOT_SERVICES, LocateHandle) == 100);
static_assert(offsetof(EFI_BOOT_SERVICES, ExitBootServices) == 128);
static_assert(offsetof(EFI_BOOT_SERVICES, Stall) == 136);
static_assert(offsetof(EFI_BOOT_SERVICES, DisconnectController) == 148);
static_assert(offsetof(EFI_BOOT_SERVICES, LocateProtocol) == 172);
static_assert(sizeof(EFI_BOOT_SERVICES) == 200);

constexpr EFI_GUID EFI_GLOBAL_VARIABLE =
    make_guid(0x8be4df61, 0x93ca, 0x11d2, 0xaa0d, 0x00e098032b8c);
constexpr uint32_t EFI_VARIABLE_NON_VOLATILE = 1;

struct EFI_RUNTIME_SERVICES {
    using EFI_SET_VIRTUAL_ADDRESS_MAP = EFI_STATUS (*)(UINTN MemoryMapSize, UINTN DescriptorSize,
                                                       uint32_t DescriptorVersion,
                                                       EFI_MEMORY_DESCRIPTOR* VirtualMap);
    using EFI_GET_VARIABLE = EFI_STATUS (*)(const CHAR16* VariableName, const EFI_GUID* VendorGuid,
                                            uint32_t* Attributes, UINTN* DataSize, void* Data);
    using EFI_SET_VARIABLE = EFI_STATUS (*)(const CHAR16* VariableName, const EFI_GUID* VendorGuid,
                                            uint32_t Attributes, UINTN DataSize, const void* Data);

    EFI_TABLE_HEADER Hdr;
    unused_service GetTime, SetTime, GetWakeupTime, SetWakeupTime;
    EFI_SET_VIRTUAL_ADDRESS_MAP SetVirtualAddressMap;
    unused_service ConvertPointer;
    EFI_GET_VARIABLE GetVariable;
    unused_service GetNextVariableName;
    EFI_SET_VARIABLE SetVariable;
    unused_service GetNextHighMonotonicCount, ResetSystem;
    unused_service UpdateCapsule, QueryCapsuleCapabilities, QueryVariableInfo;
};
static_assert(offsetof(EFI_RUNTIME_SERVICES, SetVirtualAddressMap) == 40);
static_assert(offsetof(EFI_RUNTIME_SERVICES, GetVariable) == 48);
static_assert(offsetof(EFI_RUNTIME_SERVICES, SetVariable) == 56);
static_assert(sizeof(EFI_RUNTIME_SERVICES) == 80);

struct EFI_INPUT_KEY {
    uint16_t ScanCode;
    CHAR16 UnicodeChar;
};
static_assert(sizeof(EFI_INPUT_KEY) == 4);

struct EFI_SIMPLE_TEXT_INPUT_PROTOCOL {
    unused_service Reset;
    EFI_STATUS (*ReadKeyStroke)(EFI_SIMPLE_TEXT_INPUT_PROTOCOL* This, EFI_INPUT_KEY* Key);
    EFI_EVENT WaitForKey;
};
static_assert(sizeof(EFI_SIMPLE_TEXT_INPUT_PROTOCOL) == 12);

// Here and in the other protocols, the members behind the last one in use are left out.
struct EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL {
    unused_service Reset;
    EFI_STATUS (*OutputString)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, const CHAR16* String);
};
static_assert(offsetof(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL, OutputString) == 4);

struct EFI_CONFIGURATION_TABLE {
    EFI_GUID VendorGuid;
    void* VendorTable;
};
static_assert(sizeof(EFI_CONFIGURATION_TABLE) == 20);

constexpr uint64_t EFI_SYSTEM_TABLE_SIGNATURE = 0x5453595320494249;

struct EFI_SYSTEM_TABLE {
    EFI_TABLE_HEADER Hdr;
    CHAR16* FirmwareVendor;
    uint32_t FirmwareRevision;
    EFI_HANDLE ConsoleInHandle;
    EFI_SIMPLE_TEXT_INPUT_PROTOCOL* ConIn;
    EFI_HANDLE ConsoleOutHandle;
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* ConOut;
    EFI_HANDLE StandardErrorHandle;
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* StdErr;
    EFI_RUNTIME_SERVICES* RuntimeServices;
    EFI_BOOT_SERVICES* BootServices;
    UINTN NumberOfTableEntries;
    EFI_CONFIGURATION_TABLE* ConfigurationTable;
};
static_assert(offsetof(EFI_SYSTEM_TABLE, ConOut) == 44);
static_assert(offsetof(EFI_SYSTEM_TABLE, BootServices) == 60);
static_assert(sizeof(EFI_SYSTEM_TABLE) == 72);

constexpr EFI_GUID EFI_DTB_TABLE_GUID =
    make_guid(0xb1b621d5, 0xf19c, 0x41a5, 0x830b, 0xd9152c69aae0);

constexpr EFI_GUID EFI_RT_PROPERTIES_TABLE_GUID =
    make_guid(0xeb66918a, 0x7eef, 0x402a, 0x842e, 0x931d21c38ae9);
constexpr uint32_t EFI_RT_SUPPORTED_SET_VIRTUAL_ADDRESS_MAP = 0x80;

struct EFI_RT_PROPERTIES_TABLE {
    uint16_t Version;
    uint16_t Length;
    uint32_t RuntimeServicesSupported;
};
static_assert(sizeof(EFI_RT_PROPERTIES_TABLE) == 8);
