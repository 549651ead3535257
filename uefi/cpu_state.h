// The state in which the firmware ran the stub, recorded for the kernel.
#pragma once

#include "efi/types.h"

// Installs the record with the state at entry. Refuses a processor that cannot run the kernel.
EFI_STATUS check_cpu_and_record_state();

// Completes the record that check_cpu_and_record_state installed. Needs no firmware.
void record_cpu_state_at_exit();
