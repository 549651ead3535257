// The configuration table that describes the frame buffer to the kernel.
#pragma once

#include "efi/graphics_output.h"
#include "kernel_tables.h"

// An installed record of zeros, or null.
screen_info_record* allocate_screen_info_table();

// Removes the table and frees the record. Does nothing for null.
void free_screen_info_table(screen_info_record* record);

void fill_screen_info(screen_info_record& record, const EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE& mode);
