#pragma once

#include "efi/types.h"

// Installs a seed for the kernel, joined from the firmware's generator, the variable "RandomSeed"
// and an earlier loader's table. No seed byte stays behind in freed memory or in the variable.
EFI_STATUS install_random_seed_table();

// Bytes from the generator's default algorithm.
EFI_STATUS read_rng_bytes(uint32_t size, uint8_t* out);
