#include "uefi/command_line.h"

#include "address.h"
#include "uefi/console.h"
#include "uefi/firmware.h"
#include "uefi/format.h"
#include "uefi/text.h"
#include "uefi/tpm_measurement.h"
#include "uefi/unicode.h"

namespace {

// Takes one character off the text and returns its length in UTF-8.
uint32_t take_character(std::u16string_view& text) {
    const CHAR16 unit = text.front();
    text.remove_prefix(1);
    if (!is_high_surrogate(unit))
        return utf8_length(unit);
    if (text.empty())
        return 0;
    if (!is_low_surrogate(text.front()))
        return utf8_length(replacement_character);
    text.remove_prefix(1);
    return longest_utf8_length;
}

uint32_t count_line_bytes(std::u16string_view options) {
    uint32_t count = 0;
    uint32_t cut = 0;
    bool quoted = false;
    while (!options.empty() && options.front() != '\0' && options.front() != '\n') {
        const CHAR16 unit = options.front();
        if (unit == '"')
            quoted = !quoted;
        else if (!quoted && unit < 0x80 && is_blank(static_cast<char>(unit)))
            cut = count;

        count += take_character(options);
        if (count > longest_command_line) {
            console_printf(LEVEL_ERROR "ERROR: Command line is too long: truncated to %d bytes\n",
                           cut);
            return cut;
        }
    }
    return count;
}

} // namespace

std::u16string_view load_options_of(const EFI_LOADED_IMAGE_PROTOCOL& image) {
    if (image.LoadOptions == nullptr)
        return {};
    return {static_cast<const CHAR16*>(image.LoadOptions), image.LoadOptionsSize / sizeof(CHAR16)};
}

char* load_options_to_command_line(const EFI_LOADED_IMAGE_PROTOCOL& image, uint32_t& size) {
    if (image.LoadOptions != nullptr && image.LoadOptionsSize != 0)
        extend_pcr_with_tagged_event(address_of(image.LoadOptions), image.LoadOptionsSize,
                                     load_options_event);

    const uint32_t length = count_line_bytes(load_options_of(image));
    char* line = nullptr;
    if (allocate_pool(EfiLoaderData, length + 1, line) != EFI_SUCCESS)
        return nullptr;

    format_bounded(line, length + 1, "%.*ls", length, image.LoadOptions);
    size = length + 1;
    return line;
}
