#pragma once

#include "efi/graphics_output.h"

// The mode that video_options asks for. It is the current mode when the request is for a listing,
// which is then shown, and when it cannot be met, which is then reported.
uint32_t choose_graphics_mode(EFI_GRAPHICS_OUTPUT_PROTOCOL& output);
