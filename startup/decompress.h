#pragma once

#include <cstdint>

// Unpacks the payload to output. Returns 0, or halts. The address table must have been corrected
// and the zero-filled data cleared.
extern "C" int decompress_payload(uint32_t output, uint32_t heap_from, uint32_t heap_to,
                                  uint32_t machine);
