// The only parts of the processor that the loader stub looks at.
#pragma once

#include <cstdint>

extern "C" {

uint32_t read_cpsr();
uint32_t read_sctlr();
uint32_t read_hsctlr(); // undefined outside Hyp mode
uint32_t read_id_mmfr0();
}
