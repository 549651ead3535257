#include "uefi/files.h"

#include "address.h"
#include "uefi/command_line.h"
#include "uefi/console.h"
#include "uefi/pages.h"
#include "uefi/volume.h"

#include <algorithm>

namespace {

constexpr char cannot_read_message[] = LEVEL_ERROR "ERROR: Failed to read file\n";

struct file_block {
    uint32_t soft_limit;
    uint32_t hard_limit;
    uint32_t address;
    uint32_t size; // there are no pages while this is 0
};

// Takes everything up to and including the next name off the load options. They are searched as
// raw text: neither words nor quotes count.
bool take_next_name(std::u16string_view& options, std::u16string_view option, file_name& name) {
    const size_t position = options.find(option);
    if (position == std::u16string_view::npos || position + option.size() == options.size())
        return false;

    options.remove_prefix(position + option.size());
    while (options.starts_with(u'/') || options.starts_with(u'\\'))
        options.remove_prefix(1);

    size_t length = 0;
    while (!options.empty() && length < std::size(name) - 1) {
        const CHAR16 unit = options.front();
        options.remove_prefix(1);
        if (unit == '\0' || unit == ' ' || unit == '\n')
            break;
        name[length++] = unit;
    }
    name[length] = 0;
    return true;
}

EFI_STATUS allocate_within_limits(const file_block& block, uint32_t size, uint32_t& address) {
    if (block.soft_limit < block.hard_limit) {
        const EFI_STATUS status = allocate_pages_below(size, address, block.soft_limit);
        if (status != EFI_OUT_OF_RESOURCES)
            return status;
    }
    return allocate_pages_below(size, address, block.hard_limit);
}

// Moves the block to new pages when its own cannot hold the extra bytes.
EFI_STATUS grow_block(file_block& block, uint64_t extra) {
    if (extra > UINT32_MAX - block.size)
        return EFI_OUT_OF_RESOURCES;

    const uint32_t new_size = block.size + static_cast<uint32_t>(extra);
    if (pages_for(new_size) > pages_for(block.size)) {
        uint32_t new_address = 0;
        const EFI_STATUS status = allocate_within_limits(block, new_size, new_address);
        if (status != EFI_SUCCESS)
            return status;
        std::copy_n(pointer_to(block.address), block.size, pointer_to(new_address));
        free_pages_range(block.size, block.address);
        block.address = new_address;
    }
    block.size = new_size;
    return EFI_SUCCESS;
}

EFI_STATUS read_exactly(EFI_FILE_PROTOCOL& file, uint32_t address, uint32_t missing) {
    while (missing != 0) {
        UINTN count = missing;
        const EFI_STATUS status = file.Read(&file, &count, pointer_to(address));
        if (status != EFI_SUCCESS)
            return status;
        if (count == 0 || count > missing)
            return EFI_LOAD_ERROR;
        address += count;
        missing -= count;
    }
    return EFI_SUCCESS;
}

EFI_STATUS read_into_block(EFI_FILE_PROTOCOL& file, EFI_FILE_INFO& info, file_block& block) {
    UINTN info_size = sizeof info;
    EFI_STATUS status = file.GetInfo(&file, &EFI_FILE_INFO_ID, &info_size, &info);
    if (status != EFI_SUCCESS) {
        console_printf(LEVEL_ERROR "ERROR: Failed to get file info\n");
        return status;
    }

    // A folder opens like a file, but reading it gives its entries.
    if ((info.Attribute & EFI_FILE_DIRECTORY) != 0) {
        console_printf(cannot_read_message);
        return EFI_LOAD_ERROR;
    }

    const uint32_t offset = block.size;
    status = grow_block(block, info.FileSize);
    if (status != EFI_SUCCESS) {
        console_printf(LEVEL_ERROR "ERROR: Failed to allocate memory for files\n");
        return status;
    }

    status = read_exactly(file, block.address + offset, block.size - offset);
    if (status != EFI_SUCCESS)
        console_printf(cannot_read_message);
    return status;
}

EFI_STATUS load_from_volume(EFI_FILE_PROTOCOL& volume, EFI_FILE_INFO& info, file_block& block) {
    for (CHAR16* unit = info.FileName; *unit != 0; ++unit) {
        if (*unit == '/')
            *unit = '\\';
    }

    EFI_FILE_PROTOCOL* file = nullptr;
    EFI_STATUS status = volume.Open(&volume, &file, info.FileName, EFI_FILE_MODE_READ, 0);
    if (status != EFI_SUCCESS) {
        console_printf(LEVEL_ERROR "ERROR: Failed to open file: %ls\n", info.FileName);
        return status;
    }
    status = read_into_block(*file, info, block);
    file->Close(file);
    return status;
}

// info brings the name, and afterwards receives what the firmware knows about the file.
EFI_STATUS load_file(const EFI_LOADED_IMAGE_PROTOCOL& image, EFI_FILE_INFO& info,
                     file_block& block) {
    EFI_FILE_PROTOCOL* volume = nullptr;
    EFI_STATUS status = open_volume_for(image, info.FileName, volume);
    if (status != EFI_SUCCESS)
        return status;
    status = load_from_volume(*volume, info, block);
    volume->Close(volume);
    return status;
}

} // namespace

EFI_STATUS load_files_from_command_line(const EFI_LOADED_IMAGE_PROTOCOL& image,
                                        const CHAR16* option, int32_t option_bytes,
                                        uint32_t soft_limit, uint32_t hard_limit, uint32_t* addr,
                                        uint32_t* size) {
    if (addr == nullptr || size == nullptr)
        return EFI_INVALID_PARAMETER;

    const std::u16string_view option_text(option,
                                          static_cast<size_t>(option_bytes) / sizeof(CHAR16));
    std::u16string_view options = load_options_of(image);
    file_block block = {.soft_limit = soft_limit, .hard_limit = hard_limit};
    EFI_FILE_INFO info;
    while (take_next_name(options, option_text, info.FileName)) {
        const EFI_STATUS status = load_file(image, info, block);
        if (status != EFI_SUCCESS) {
            free_pages_range(block.size, block.address);
            return status;
        }
    }

    *addr = block.address;
    *size = block.size;
    return block.size != 0 ? EFI_SUCCESS : EFI_NOT_READY;
}
