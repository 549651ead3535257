#pragma once

#include "kernel_tables.h"

// Picks one of the graphics outputs, whose handles take handles_size bytes, carries out
// video_options on it and describes the resulting mode in the record. A request that cannot be met
// is no failure.
EFI_STATUS setup_graphics_output(screen_info_record& record, const EFI_GUID& protocol,
                                 uint32_t handles_size);
