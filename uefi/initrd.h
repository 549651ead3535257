#pragma once

#include "efi/protocols.h"
#include "kernel_tables.h"

// Loads the initial RAM disk that an earlier loader offers or else, unless image is null, the
// "initrd=" files, and installs its record, which out receives unless it is null. Having nothing
// to load is a success. A failure prints a message and leaves nothing behind.
EFI_STATUS load_initial_ramdisk(const EFI_LOADED_IMAGE_PROTOCOL* image, uint32_t soft_limit,
                                uint32_t hard_limit, const initrd_record** out);
