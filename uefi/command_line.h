// From the firmware's UTF-16 load options to the kernel's 8-bit command line.
#pragma once

#include "efi/protocols.h"

#include <string_view>

constexpr uint32_t longest_command_line = 1023;

// All whole units of the load options, terminators included.
std::u16string_view load_options_of(const EFI_LOADED_IMAGE_PROTOCOL& image);

// Measures the load options and converts their first line to UTF-8, in the pool; null when that is
// exhausted. A line that is too long loses whole words. size receives the allocation's size.
char* load_options_to_command_line(const EFI_LOADED_IMAGE_PROTOCOL& image, uint32_t& size);
