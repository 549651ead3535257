// The UEFI protocols that the loader stub looks up. Each carries its GUID.
#pragma once

#include "efi/system_table.h"

constexpr EFI_GUID EFI_LOADED_IMAGE_PROTOCOL_GUID =
    make_guid(0x5b1b31a1, 0x9562, 0x11d2, 0x8e3f, 0x00a0c969723b);

struct EFI_LOADED_IMAGE_PROTOCOL {
    static constexpr EFI_GUID guid = EFI_LOADED_IMAGE_PROTOCOL_GUID;

    uint32_t Revision;
    EFI_HANDLE ParentHandle;
    EFI_SYSTEM_TABLE* SystemTable;
    EFI_HANDLE DeviceHandle;
    EFI_DEVICE_PATH_PROTOCOL* FilePath;
    void* Reserved;
    uint32_t LoadOptionsSize;
    void* LoadOptions;
};
static_assert(offsetof(EFI_LOADED_IMAGE_PROTOCOL, DeviceHandle) == 12);
static_assert(offsetof(EFI_LOADED_IMAGE_PROTOCOL, LoadOptions) == 28);

constexpr EFI_GUID EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL_GUID =
    make_guid(0x05c99a21, 0xc70f, 0x4ad2, 0x8a5f, 0x35df3343f51e);

struct EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL {
    static constexpr EFI_GUID guid = EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL_GUID;

    unused_service ConvertTextToDeviceNode;
    EFI_DEVICE_PATH_PROTOCOL* (*ConvertTextToDevicePath)(const CHAR16* TextDevicePath);
};
static_assert(sizeof(EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL) == 8);

struct EFI_TIME {
    uint16_t Year;
    uint8_t Month, Day, Hour, Minute, Second, Pad1;
    uint32_t Nanosecond;
    int16_t TimeZone;
    uint8_t Daylight, Pad2;
};
static_assert(sizeof(EFI_TIME) == 16);

constexpr EFI_GUID EFI_FILE_INFO_ID = make_guid(0x09576e92, 0x6d3f, 0x11d2, 0x8e39, 0x00a0c969723b);

// UEFI leaves the length of the name open. This is the room that the stub gives it.
struct EFI_FILE_INFO {
    UINT64 Size;
    UINT64 FileSize;
    UINT64 PhysicalSize;
    EFI_TIME CreateTime, LastAccessTime, ModificationTime;
    UINT64 Attribute;
    CHAR16 FileName[256];
};
static_assert(offsetof(EFI_FILE_INFO, FileName) == 80 && sizeof(EFI_FILE_INFO) == 592);

constexpr uint64_t EFI_FILE_DIRECTORY = 0x10; // in Attribute
constexpr uint64_t EFI_FILE_MODE_READ = 1;

struct EFI_FILE_PROTOCOL {
    using EFI_FILE_OPEN = EFI_STATUS (*)(EFI_FILE_PROTOCOL* This, EFI_FILE_PROTOCOL** NewHandle,
                                         const CHAR16* FileName, UINT64 OpenMode,
                                         UINT64 Attributes);
    using EFI_FILE_GET_INFO = EFI_STATUS (*)(EFI_FILE_PROTOCOL* This,
                                             const EFI_GUID* InformationType, UINTN* BufferSize,
                                             void* Buffer);

    UINT64 Revision;
    EFI_FILE_OPEN Open;
    EFI_STATUS (*Close)(EFI_FILE_PROTOCOL* This);
    unused_service Delete;
    EFI_STATUS (*Read)(EFI_FILE_PROTOCOL* This, UINTN* BufferSize, void* Buffer);
    unused_service Write, GetPosition, SetPosition;
    EFI_FILE_GET_INFO GetInfo;
};
static_assert(offsetof(EFI_FILE_PROTOCOL, Read) == 20 &&
              offsetof(EFI_FILE_PROTOCOL, GetInfo) == 36);

constexpr EFI_GUID EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID =
    make_guid(0x964e5b22, 0x6459, 0x11d2, 0x8e39, 0x00a0c969723b);

struct EFI_SIMPLE_FILE_SYSTEM_PROTOCOL {
    static constexpr EFI_GUID guid = EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID;

    UINT64 Revision;
    EFI_STATUS (*OpenVolume)(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* This, EFI_FILE_PROTOCOL** Root);
};
static_assert(offsetof(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL, OpenVolume) == 8);

constexpr EFI_GUID EFI_LOAD_FILE2_PROTOCOL_GUID =
    make_guid(0x4006c0c1, 0xfcb3, 0x403e, 0x996d, 0x4a6c8724e06d);

struct EFI_LOAD_FILE2_PROTOCOL {
    static constexpr EFI_GUID guid = EFI_LOAD_FILE2_PROTOCOL_GUID;

    using EFI_LOAD_FILE2 = EFI_STATUS (*)(EFI_LOAD_FILE2_PROTOCOL* This,
                                          const EFI_DEVICE_PATH_PROTOCOL* FilePath,
                                          BOOLEAN BootPolicy, UINTN* BufferSize, void* Buffer);

    EFI_LOAD_FILE2 LoadFile;
};
static_assert(sizeof(EFI_LOAD_FILE2_PROTOCOL) == 4);

constexpr EFI_GUID EFI_RNG_ALGORITHM_RAW =
    make_guid(0xe43176d7, 0xb6e8, 0x4827, 0xb784, 0x7ffdc4b68561);

constexpr EFI_GUID EFI_RNG_PROTOCOL_GUID =
    make_guid(0x3152bca5, 0xeade, 0x433d, 0x862e, 0xc01cdc291f44);

struct EFI_RNG_PROTOCOL {
    static constexpr EFI_GUID guid = EFI_RNG_PROTOCOL_GUID;

    using EFI_RNG_GET_RNG = EFI_STATUS (*)(EFI_RNG_PROTOCOL* This, const EFI_GUID* RNGAlgorithm,
                                           UINTN RNGValueLength, uint8_t* RNGValue);

    unused_service GetInfo;
    EFI_RNG_GET_RNG GetRNG;
};
static_assert(sizeof(EFI_RNG_PROTOCOL) == 8);

enum EFI_PCI_IO_PROTOCOL_WIDTH : uint32_t { EfiPciIoWidthUint16 = 1 };

constexpr EFI_GUID EFI_PCI_IO_PROTOCOL_GUID =
    make_guid(0x4cf5b200, 0x68b8, 0x4ca5, 0x9eec, 0xb23e3f50029a);

struct EFI_PCI_IO_PROTOCOL {
    static constexpr EFI_GUID guid = EFI_PCI_IO_PROTOCOL_GUID;

    using EFI_PCI_IO_PROTOCOL_CONFIG = EFI_STATUS (*)(EFI_PCI_IO_PROTOCOL* This,
                                                      EFI_PCI_IO_PROTOCOL_WIDTH Width,
                                                      uint32_t Offset, UINTN Count, void* Buffer);
    using EFI_PCI_IO_PROTOCOL_GET_LOCATION = EFI_STATUS (*)(EFI_PCI_IO_PROTOCOL* This,
                                                            UINTN* SegmentNumber, UINTN* BusNumber,
                                                            UINTN* DeviceNumber,
                                                            UINTN* FunctionNumber);

    unused_service PollMem, PollIo;
    struct {
        unused_service Read, Write;
    } Mem, Io;
    struct {
        EFI_PCI_IO_PROTOCOL_CONFIG Read, Write;
    } Pci;
    unused_service CopyMem, Map, Unmap, AllocateBuffer, FreeBuffer, Flush;
    EFI_PCI_IO_PROTOCOL_GET_LOCATION GetLocation;
};
static_assert(offsetof(EFI_PCI_IO_PROTOCOL, Pci) == 24);
static_assert(offsetof(EFI_PCI_IO_PROTOCOL, GetLocation) == 56);

constexpr EFI_GUID EFI_MEMORY_ATTRIBUTE_PROTOCOL_GUID =
    make_guid(0xf4560cf6, 0x40ec, 0x4b4a, 0xa192, 0xbf1d57d0b189);

struct EFI_MEMORY_ATTRIBUTE_PROTOCOL {
    static constexpr EFI_GUID guid = EFI_MEMORY_ATTRIBUTE_PROTOCOL_GUID;

    using change_attributes = EFI_STATUS (*)(EFI_MEMORY_ATTRIBUTE_PROTOCOL* This,
                                             EFI_PHYSICAL_ADDRESS BaseAddress, UINT64 Length,
                                             UINT64 Attributes);
    using EFI_GET_MEMORY_ATTRIBUTES = EFI_STATUS (*)(EFI_MEMORY_ATTRIBUTE_PROTOCOL* This,
                                                     EFI_PHYSICAL_ADDRESS BaseAddress,
                                                     UINT64 Length, UINT64* Attributes);

    EFI_GET_MEMORY_ATTRIBUTES GetMemoryAttributes;
    change_attributes SetMemoryAttributes;
    change_attributes ClearMemoryAttributes;
};
static_assert(sizeof(EFI_MEMORY_ATTRIBUTE_PROTOCOL) == 12);
