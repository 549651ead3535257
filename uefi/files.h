// Files that the load options name.
#pragma once

#include "efi/protocols.h"

// Loads the file named behind each occurrence of option, in order and back to back, into one block
// of pages, which then belongs to the caller. A name is a text device path or else a path on the
// image's own volume. The block lies below soft_limit if it can, and always below hard_limit.
// EFI_NOT_READY, with both outputs 0, when there is not a byte to load. Other failures leave the
// outputs alone and nothing allocated.
EFI_STATUS load_files_from_command_line(const EFI_LOADED_IMAGE_PROTOCOL& image,
                                        const CHAR16* option, int32_t option_bytes,
                                        uint32_t soft_limit, uint32_t hard_limit, uint32_t* addr,
                                        uint32_t* size);

template <size_t Units>
constexpr int32_t bytes_of_option(const CHAR16 (&option)[Units]) {
    return sizeof option - sizeof(CHAR16);
}
