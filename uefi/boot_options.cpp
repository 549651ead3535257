#include "uefi/boot_options.h"

#include "uefi/command_line.h"
#include "uefi/console.h"
#include "uefi/firmware.h"
#include "uefi/text.h"
#include "uefi/video_options.h"

#include <cstring>

option_flags boot_option_flags;

namespace {

void apply_efi_list(const char* list) {
    boot_option_flags.nochunk_flag = option_list_contains(list, "nochunk");
    if (option_list_contains(list, "novamap"))
        boot_option_flags.novamap_flag = true;
    boot_option_flags.efi_cleared_flag = false;
    if (option_list_contains(list, "disable_early_pci_dma"))
        boot_option_flags.disable_early_pci_dma_flag = true;
    if (option_list_contains(list, "no_disable_early_pci_dma"))
        boot_option_flags.disable_early_pci_dma_flag = false;
    if (option_list_contains(list, "debug"))
        log_level = log_level_debug;
}

void apply_option(const char* name, const char* value) {
    if (strcmp(name, "nokaslr") == 0)
        boot_option_flags.nokaslr_flag = true;
    else if (strcmp(name, "quiet") == 0)
        log_level = log_level_quiet;
    else if (strcmp(name, "noinitrd") == 0)
        boot_option_flags.noinitrd_flag = true;
    else if (strcmp(name, "efi") == 0 && value != nullptr)
        apply_efi_list(value);
    else if (strcmp(name, "video") == 0 && value != nullptr && skip_prefix(value, "efifb:"))
        parse_efifb_options(value);
}

void apply_options(char* line) {
    for (char* word = skip_whitespace(line); *word != '\0';) {
        char* name = nullptr;
        char* value = nullptr;
        word = split_next_argument(word, name, value);
        if (value == nullptr && strcmp(name, "--") == 0)
            return;
        apply_option(name, value);
    }
}

} // namespace

EFI_STATUS parse_boot_options(const char* line) {
    if (line == nullptr)
        return EFI_SUCCESS;

    const uint32_t length = strnlen(line, longest_command_line);
    char* copy = nullptr;
    const EFI_STATUS status = allocate_pool(EfiLoaderData, length + 1, copy);
    if (status != EFI_SUCCESS)
        return status;

    memcpy(copy, line, length);
    copy[length] = '\0';
    apply_options(copy);
    free_pool(copy);
    return EFI_SUCCESS;
}

char* split_next_argument(char* text, char*& name, char*& value) {
    const bool word_is_quoted = *text == '"';
    name = word_is_quoted ? text + 1 : text;
    value = nullptr;

    char* stop = name;
    for (bool quoted = word_is_quoted; *stop != '\0' && (quoted || !is_blank(*stop)); ++stop) {
        if (*stop == '=' && value == nullptr && stop != name) {
            *stop = '\0';
            value = stop + 1;
        } else if (*stop == '"') {
            quoted = !quoted;
        }
    }

    const bool value_is_quoted = value != nullptr && *value == '"';
    if (value_is_quoted)
        ++value;
    if ((word_is_quoted || value_is_quoted) && stop != name && stop[-1] == '"')
        stop[-1] = '\0';

    if (*stop == '\0')
        return stop;
    *stop = '\0';
    return skip_whitespace(stop + 1);
}

bool option_list_contains(const char* list, const char* name) {
    for (const char* item = list; *item != '\0'; item = next_item(item)) {
        const char* cursor = item;
        if (skip_prefix(cursor, name) && at_item_end(cursor))
            return true;
    }
    return false;
}

bool efi_flag_is_clear() {
    return !boot_option_flags.efi_cleared_flag;
}
