#include "uefi/console.h"

#include "uefi/firmware.h"
#include "uefi/format.h"
#include "uefi/unicode.h"

#include <bit>

int32_t log_level = log_level_default;

namespace {

constexpr char level_marker = '\001';
constexpr char continuation_level = 'c';
constexpr int32_t no_level = -1;

constexpr uint32_t message_buffer_size = 256;

// A chunk goes out once it has this many units, so its last character always fits.
constexpr uint32_t chunk_threshold = 126;
constexpr uint32_t chunk_buffer_units = 130;

// Takes one UTF-8 sequence or, when the text does not start with a valid one, a single byte.
char32_t take_utf8_character(const char*& text) {
    const auto lead = static_cast<uint8_t>(*text++);
    const auto length = static_cast<uint32_t>(std::countl_one(lead));
    if (length < 2 || length > longest_utf8_length)
        return lead;

    char32_t code_point = lead & (0x7fU >> length);
    for (uint32_t index = 0; index < length - 1; ++index) {
        const auto byte = static_cast<uint8_t>(text[index]);
        if ((byte & ~continuation_mask) != continuation_marker)
            return lead;
        code_point = code_point << continuation_bits | (byte & continuation_mask);
    }
    if (code_point > last_code_point || is_surrogate(code_point) ||
        utf8_length(code_point) != length)
        return lead;

    text += length - 1;
    return code_point;
}

// Writes one or two units and returns how many.
uint32_t put_console_units(CHAR16* units, char32_t code_point) {
    if (code_point == '\n') {
        units[0] = '\r';
        units[1] = '\n';
        return 2;
    }
    if (code_point >= first_paired_code_point) {
        const uint32_t bits = code_point - first_paired_code_point;
        units[0] = static_cast<CHAR16>(first_high_surrogate + (bits >> surrogate_bits));
        units[1] = static_cast<CHAR16>(first_low_surrogate + (bits & surrogate_mask));
        return 2;
    }
    units[0] = static_cast<CHAR16>(code_point);
    return 1;
}

// Moves the format past its level prefix, if it has one.
int32_t take_level(const char*& fmt) {
    if (fmt[0] != level_marker)
        return no_level;
    const char level = fmt[1];
    const bool is_numbered = level >= '0' && level <= '7';
    if (is_numbered || level == continuation_level)
        fmt += 2;
    return is_numbered ? level - '0' : no_level;
}

} // namespace

EFI_STATUS console_out_string16(const CHAR16* text) {
    return uefi_system_table->ConOut->OutputString(uefi_system_table->ConOut, text);
}

void console_puts(const char* text) {
    CHAR16 chunk[chunk_buffer_units];
    uint32_t count = 0;
    while (*text != '\0') {
        count += put_console_units(&chunk[count], take_utf8_character(text));
        if (count >= chunk_threshold || *text == '\0') {
            chunk[count] = 0;
            console_out_string16(chunk);
            count = 0;
        }
    }
}

int32_t console_printf(const char* fmt, ...) {
    const char* text = fmt;
    const int32_t level = take_level(text);
    if (log_level <= level)
        return 0;
    if (level != no_level)
        console_puts("EFI stub: ");

    char message[message_buffer_size];
    va_list arguments;
    va_start(arguments, fmt);
    const uint32_t length = format_bounded_va(message, sizeof message, text, arguments);
    va_end(arguments);

    console_puts(message);
    if (length >= sizeof message) {
        console_puts("[Message truncated]\n");
        return -1;
    }
    return static_cast<int32_t>(length);
}
