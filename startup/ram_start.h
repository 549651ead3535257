// Checks the start of RAM, as guessed from the load address, against the device tree. It runs
// before the address table is corrected and the zero-filled data cleared, and uses neither.
#pragma once

#include <cstdint>
#include <libfdt.h>

// The assumed start when the tree confirms it or says nothing usable. Otherwise the lowest usable
// RAM address, rounded up to 2 MiB. The tree may be null or a list of boot tags.
extern "C" uint32_t resolve_ram_start(uint32_t assumed_start, const void* fdt);

// "#address-cells" or "#size-cells" of the root node; 1 when it has none.
uint32_t read_root_cell_count(const void* fdt, const char* name);

// One cell, or the first two, as a number.
uint64_t read_cell_value(const fdt32_t* cells, uint32_t count);
