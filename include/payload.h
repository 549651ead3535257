// What image/payload.S says about the packed kernel.
#pragma once

#include <cstdint>

extern "C" {

// The XZ stream and the size word behind it.
extern const uint8_t payload_start[];
extern const uint8_t payload_end[];

// The unpacked kernel together with its zero-filled memory, in bytes.
extern uint32_t kernel_memory_size;
}
