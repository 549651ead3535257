#pragma once

#include "efi/types.h"

// The entries of measurement_event_table.
enum measurement_event : uint32_t { initrd_event = 0, load_options_event = 1 };

// Measures the size bytes at data into the event's PCR and logs that. Without a TPM the result is
// EFI_UNSUPPORTED; other failures also print a warning.
EFI_STATUS extend_pcr_with_tagged_event(uint32_t data, uint32_t size,
                                        measurement_event event_index);
