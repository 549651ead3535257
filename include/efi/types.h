// UEFI's basic types under their published names, in the 32-bit binding. The calling convention is
// the platform's own.
#pragma once

#include <cstddef>
#include <cstdint>

static_assert(sizeof(void*) == 4);

// The binding aligns 64-bit fields to 8 bytes. The i386 host of the tests would not by itself.
using UINT64 [[gnu::aligned(8)]] = uint64_t;
using UINTN = uint32_t;
using BOOLEAN = uint8_t;
constexpr BOOLEAN FALSE = 0;
using CHAR16 = char16_t;
using EFI_HANDLE = void*;
using EFI_EVENT = void*;
using EFI_TPL = UINTN;
using EFI_PHYSICAL_ADDRESS = UINT64;
using EFI_VIRTUAL_ADDRESS = UINT64;

// Stands in a table of services for a function that the image never calls.
using unused_service = void*;

using EFI_STATUS = UINTN;
constexpr EFI_STATUS EFI_SUCCESS = 0;
constexpr EFI_STATUS EFI_LOAD_ERROR = 0x80000001;
constexpr EFI_STATUS EFI_INVALID_PARAMETER = 0x80000002;
constexpr EFI_STATUS EFI_UNSUPPORTED = 0x80000003;
constexpr EFI_STATUS EFI_BUFFER_TOO_SMALL = 0x80000005;
constexpr EFI_STATUS EFI_NOT_READY = 0x80000006;
constexpr EFI_STATUS EFI_DEVICE_ERROR = 0x80000007;
constexpr EFI_STATUS EFI_OUT_OF_RESOURCES = 0x80000009;
constexpr EFI_STATUS EFI_NOT_FOUND = 0x8000000e;
constexpr EFI_STATUS EFI_TIMEOUT = 0x80000012;

struct EFI_GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];

    friend constexpr bool operator==(const EFI_GUID&, const EFI_GUID&) = default;
};
static_assert(sizeof(EFI_GUID) == 16 && alignof(EFI_GUID) == 4);

// Takes the five groups of a GUID as they are printed.
consteval EFI_GUID make_guid(uint32_t first, uint16_t second, uint16_t third, uint16_t fourth,
                             uint64_t fifth) {
    EFI_GUID guid = {first, second, third, {}};
    const uint64_t tail = uint64_t{fourth} << 48 | fifth;
    for (int byte = 0; byte < 8; ++byte)
        guid.Data4[byte] = static_cast<uint8_t>(tail >> (56 - 8 * byte));
    return guid;
}

constexpr uint32_t EFI_PAGE_SIZE = 4096;

enum EFI_ALLOCATE_TYPE : uint32_t {
    AllocateMaxAddress = 1,
    AllocateAddress = 2,
};

enum EFI_MEMORY_TYPE : uint32_t {
    EfiLoaderData = 2,
    EfiBootServicesData = 4,
    EfiRuntimeServicesData = 6,
    EfiConventionalMemory = 7,
    EfiACPIReclaimMemory = 9,
};

constexpr uint64_t EFI_MEMORY_XP = 0x4000;
constexpr uint64_t EFI_MEMORY_RO = 0x20000;
constexpr uint64_t EFI_MEMORY_HOT_PLUGGABLE = 0x100000;
constexpr uint64_t EFI_MEMORY_RUNTIME = uint64_t{1} << 63;

// In a map, descriptors lie as far apart as the firmware says, which may be more than this size.
struct EFI_MEMORY_DESCRIPTOR {
    EFI_MEMORY_TYPE Type;
    EFI_PHYSICAL_ADDRESS PhysicalStart;
    EFI_VIRTUAL_ADDRESS VirtualStart;
    UINT64 NumberOfPages;
    UINT64 Attribute;
};
static_assert(offsetof(EFI_MEMORY_DESCRIPTOR, PhysicalStart) == 8);
static_assert(sizeof(EFI_MEMORY_DESCRIPTOR) == 40);

// The head of a device path node. Nodes lie at any alignment.
struct [[gnu::packed]] EFI_DEVICE_PATH_PROTOCOL {
    uint8_t Type;
    uint8_t SubType;
    uint16_t Length;
};
static_assert(sizeof(EFI_DEVICE_PATH_PROTOCOL) == 4);

constexpr uint8_t MEDIA_DEVICE_PATH = 4;
constexpr uint8_t MEDIA_VENDOR_DP = 3;
constexpr uint8_t MEDIA_FILEPATH_DP = 4;
constexpr uint8_t END_DEVICE_PATH_TYPE = 0x7f;
constexpr uint8_t END_ENTIRE_DEVICE_PATH_SUBTYPE = 0xff;
