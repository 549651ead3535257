#pragma once

#include <cstdint>

// Makes the first code_size bytes of a region read-only and executable, and the rest not
// executable, as far as the firmware can. code_size must not exceed size. Failures only warn.
void protect_image_region(uint32_t base, uint32_t size, uint32_t code_size);
