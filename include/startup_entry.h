// The one way from the loader stub into the start-up path.
#pragma once

#include <cstdint>

// Unpacks the kernel to kernel_address and starts it with the tree. Boot services must be gone.
extern "C" [[noreturn]] void stub_enter_startup(uint32_t kernel_address, const void* fdt,
                                                uint32_t fdt_size);
