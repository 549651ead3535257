#pragma once

#include <cstdint>

using error_routine = void (*)(const char* message);

// Decodes one XZ stream into output, which has no limit and doubles as the dictionary. Returns 0,
// or passes a message to report_error and returns -1. Either way the heap is as it was before.
extern "C" int unpack_payload_xz(const uint8_t* input, uint32_t input_size, uint8_t* output,
                                 error_routine report_error);
