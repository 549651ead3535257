#pragma once

#include "kernel_tables.h"

// Gets the map just before the exit. It must call no boot service and print nothing: either could
// change the map. It may be called twice.
using exit_boot_callback = EFI_STATUS (*)(boot_memory_map& map, void* context);

// Installs the final memory map for the kernel and exits. EFI_SUCCESS means boot services are gone.
EFI_STATUS leave_boot_services(EFI_HANDLE image_handle, void* context, exit_boot_callback callback);
