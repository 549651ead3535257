// The words of the command line that concern the stub itself. All others are the kernel's.
#pragma once

#include "efi/types.h"

struct option_flags {
    // These three are recorded and control nothing.
    bool nokaslr_flag = true;
    bool efi_cleared_flag = false;
    bool nochunk_flag = false;

    bool noinitrd_flag = false;
    bool novamap_flag = false;
    bool disable_early_pci_dma_flag = false;
};

extern option_flags boot_option_flags;

// Sets boot_option_flags, log_level and video_options. Fails, with nothing set, only when the pool
// has no room for a copy of the line. The line may be null.
EFI_STATUS parse_boot_options(const char* line);

// Cuts the word at the start of the text, in place, into a name and a value without their outer
// quotes, and returns the next word. value is null when the word has no '='.
char* split_next_argument(char* text, char*& name, char*& value);

bool option_list_contains(const char* list, const char* name);

bool efi_flag_is_clear();
