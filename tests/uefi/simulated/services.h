#pragma once

#include "efi/system_table.h"

// Points a system table at the services of the simulated firmware.
void connect_services(EFI_SYSTEM_TABLE& system_table);
