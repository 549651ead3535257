#include "uefi/initrd.h"

#include "address.h"
#include "uefi/boot_options.h"
#include "uefi/console.h"
#include "uefi/files.h"
#include "uefi/firmware.h"
#include "uefi/pages.h"
#include "uefi/tpm_measurement.h"

namespace {

struct vendor_media_path {
    EFI_DEVICE_PATH_PROTOCOL vendor_node;
    EFI_GUID vendor;
    EFI_DEVICE_PATH_PROTOCOL end_node;
};
static_assert(offsetof(vendor_media_path, end_node) == 20 && sizeof(vendor_media_path) == 24);

constexpr vendor_media_path initrd_vendor_media_path = {
    .vendor_node = {MEDIA_DEVICE_PATH, MEDIA_VENDOR_DP, offsetof(vendor_media_path, end_node)},
    .vendor = TORVA_EFI_INITRD_MEDIA_GUID,
    .end_node = {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE,
                 sizeof(EFI_DEVICE_PATH_PROTOCOL)},
};

struct loaded_ramdisk {
    uint32_t base;
    uint32_t size;
    uint32_t allocated_size; // a producer may deliver less than it announced
};

// EFI_NOT_FOUND means that the command line should be tried.
EFI_STATUS load_from_producer(uint32_t hard_limit, loaded_ramdisk& disk) {
    const EFI_DEVICE_PATH_PROTOCOL* path = &initrd_vendor_media_path.vendor_node;
    EFI_LOAD_FILE2_PROTOCOL* producer = nullptr;
    EFI_STATUS status = locate_device_protocol(path, producer);
    if (status != EFI_SUCCESS)
        return status;

    UINTN announced = 0;
    if (producer->LoadFile(producer, path, FALSE, &announced, nullptr) != EFI_BUFFER_TOO_SMALL)
        return EFI_LOAD_ERROR;

    uint32_t base = 0;
    status = allocate_pages_below(announced, base, hard_limit);
    if (status != EFI_SUCCESS)
        return status;

    UINTN size = announced;
    if (producer->LoadFile(producer, path, FALSE, &size, pointer_to(base)) != EFI_SUCCESS ||
        size > announced) {
        free_pages_range(announced, base);
        return EFI_LOAD_ERROR;
    }

    console_printf(LEVEL_INFO "Loaded initrd from TORVA_EFI_INITRD_MEDIA_GUID device path\n");
    if (size != 0 && extend_pcr_with_tagged_event(base, size, initrd_event) == EFI_SUCCESS)
        console_printf(LEVEL_INFO "Measured initrd data into PCR 9\n");
    disk = {.base = base, .size = size, .allocated_size = announced};
    return EFI_SUCCESS;
}

EFI_STATUS load_from_files(const EFI_LOADED_IMAGE_PROTOCOL& image, uint32_t soft_limit,
                           uint32_t hard_limit, loaded_ramdisk& disk) {
    static constexpr CHAR16 option[] = u"initrd=";
    const EFI_STATUS status = load_files_from_command_line(
        image, option, bytes_of_option(option), soft_limit, hard_limit, &disk.base, &disk.size);
    if (status != EFI_SUCCESS)
        return status;

    console_printf(LEVEL_INFO "Loaded initrd from command line option\n");
    disk.allocated_size = disk.size;
    return EFI_SUCCESS;
}

EFI_STATUS publish(const loaded_ramdisk& disk, const initrd_record** out) {
    initrd_record* record = nullptr;
    EFI_STATUS status = allocate_pool(EfiLoaderData, sizeof(initrd_record), record);
    if (status == EFI_SUCCESS) {
        *record = {.base = disk.base, .size = disk.size};
        status = install_or_free_record(TORVA_EFI_INITRD_MEDIA_GUID, record);
    }

    if (status != EFI_SUCCESS)
        free_pages_range(disk.allocated_size, disk.base);
    else if (out != nullptr)
        *out = record;
    return status;
}

} // namespace

EFI_STATUS load_initial_ramdisk(const EFI_LOADED_IMAGE_PROTOCOL* image, uint32_t soft_limit,
                                uint32_t hard_limit, const initrd_record** out) {
    if (boot_option_flags.noinitrd_flag)
        return EFI_SUCCESS;

    loaded_ramdisk disk = {};
    EFI_STATUS status = load_from_producer(hard_limit, disk);
    if (status == EFI_NOT_FOUND) {
        if (image == nullptr)
            return EFI_SUCCESS;
        status = load_from_files(*image, soft_limit, hard_limit, disk);
        // No file is named, or the image came from a device that has no files.
        if (status == EFI_NOT_READY || status == EFI_UNSUPPORTED)
            return EFI_SUCCESS;
    }

    if (status == EFI_SUCCESS)
        status = publish(disk, out);
    if (status != EFI_SUCCESS)
        console_printf(LEVEL_ERROR "ERROR: Failed to load initrd: 0x%lx\n", status);
    return status;
}
