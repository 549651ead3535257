// Finding the volume that a file name refers to.
#pragma once

#include "efi/protocols.h"

using file_name = decltype(EFI_FILE_INFO::FileName);

// Looked up when the first name needs it.
extern EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL* device_path_from_text;

// Opens the volume that the name leads to as a text device path, and replaces the name with the
// path on that volume. When it leads to none, opens the volume that the image came from.
EFI_STATUS open_volume_for(const EFI_LOADED_IMAGE_PROTOCOL& image, file_name& name,
                           EFI_FILE_PROTOCOL*& volume);
