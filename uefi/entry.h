// Where the firmware enters the image, and the order of the whole UEFI boot.
#pragma once

#include "efi/protocols.h"

// The PE entry point. Returns only when the boot fails.
extern "C" EFI_STATUS uefi_image_entry(EFI_HANDLE image_handle, EFI_SYSTEM_TABLE* system_table);

// Builds the command line, which the caller frees, and applies its boot options.
EFI_STATUS get_and_parse_command_line(const EFI_LOADED_IMAGE_PROTOCOL& image, char*& cmdline);

// Everything that follows the reservation of the kernel area. Returns only when the boot fails.
EFI_STATUS uefi_stub_main(EFI_HANDLE image_handle, const EFI_LOADED_IMAGE_PROTOCOL& image,
                          uint32_t image_addr, const char* cmdline);
