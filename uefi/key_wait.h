#pragma once

#include "efi/system_table.h"

// EFI_SUCCESS with a key, EFI_TIMEOUT without one, or the reason why no key can be read.
EFI_STATUS wait_for_key_or_timeout(uint32_t microseconds, EFI_INPUT_KEY& key);
