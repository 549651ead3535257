#include "uefi/volume.h"

#include "uefi/console.h"
#include "uefi/firmware.h"

#include <algorithm>
#include <cstring>
#include <string_view>

EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL* device_path_from_text;

namespace {

EFI_STATUS open_volume(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL& fs_proto, EFI_FILE_PROTOCOL*& volume) {
    const EFI_STATUS status = fs_proto.OpenVolume(&fs_proto, &volume);
    if (status != EFI_SUCCESS)
        console_printf(LEVEL_ERROR "ERROR: Failed to open volume\n");
    return status;
}

// Refuses a path that does not end within both the node and the buffer: cut short, it could name
// another file.
bool copy_file_path(const EFI_DEVICE_PATH_PROTOCOL& node, file_name& name) {
    if (node.Length < sizeof node)
        return false;
    const size_t units = std::min((node.Length - sizeof node) / sizeof(CHAR16), std::size(name));
    memcpy(name, &node + 1, units * sizeof(CHAR16));
    return std::u16string_view(name, units).find(u'\0') != std::u16string_view::npos;
}

EFI_STATUS open_volume_on_path(const EFI_DEVICE_PATH_PROTOCOL* path, file_name& name,
                               EFI_FILE_PROTOCOL*& volume) {
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* fs_proto = nullptr;
    if (locate_device_protocol(path, fs_proto) != EFI_SUCCESS)
        return EFI_NOT_FOUND;

    if (path->Type != MEDIA_DEVICE_PATH || path->SubType != MEDIA_FILEPATH_DP) {
        console_printf(LEVEL_WARNING "WARNING: Unexpected device path node type: (%x, %x)\n",
                       path->Type, path->SubType);
        return EFI_LOAD_ERROR;
    }
    return copy_file_path(*path, name) ? open_volume(*fs_proto, volume) : EFI_LOAD_ERROR;
}

EFI_STATUS open_volume_by_text_path(file_name& name, EFI_FILE_PROTOCOL*& volume) {
    if (device_path_from_text == nullptr && locate_protocol(device_path_from_text) != EFI_SUCCESS)
        return EFI_UNSUPPORTED;

    EFI_DEVICE_PATH_PROTOCOL* const path = device_path_from_text->ConvertTextToDevicePath(name);
    if (path == nullptr)
        return EFI_NOT_FOUND;
    const EFI_STATUS status = open_volume_on_path(path, name, volume);
    free_pool(path);
    return status;
}

EFI_STATUS open_own_volume(const EFI_LOADED_IMAGE_PROTOCOL& image, EFI_FILE_PROTOCOL*& volume) {
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* fs_proto = nullptr;
    const EFI_STATUS status = handle_protocol(image.DeviceHandle, fs_proto);
    if (status != EFI_SUCCESS) {
        console_printf(LEVEL_ERROR "ERROR: Failed to handle fs_proto\n");
        return status;
    }
    return open_volume(*fs_proto, volume);
}

} // namespace

EFI_STATUS open_volume_for(const EFI_LOADED_IMAGE_PROTOCOL& image, file_name& name,
                           EFI_FILE_PROTOCOL*& volume) {
    const EFI_STATUS status = open_volume_by_text_path(name, volume);
    if (status == EFI_NOT_FOUND || status == EFI_UNSUPPORTED)
        return open_own_volume(image, volume);
    return status;
}
