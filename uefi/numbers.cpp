#include "uefi/numbers.h"

#include "uefi/text.h"

#include <algorithm>
#include <string_view>

namespace {

bool has_hex_prefix(const char* text) {
    return text[0] == '0' && to_lower_case(text[1]) == 'x';
}

uint32_t detect_base(const char* text) {
    if (has_hex_prefix(text) && is_hex_digit(text[2]))
        return 16;
    return text[0] == '0' ? 8 : 10;
}

uint32_t digit_value(char digit) {
    return static_cast<uint32_t>(is_decimal_digit(digit) ? digit - '0'
                                                         : to_lower_case(digit) - 'a' + 10);
}

} // namespace

uint64_t parse_ull(const char* text, const char** end, uint32_t base) {
    if (base == 0)
        base = detect_base(text);
    if (base == 16 && has_hex_prefix(text))
        text += 2;

    uint64_t value = 0;
    for (; is_hex_digit(*text) && digit_value(*text) < base; ++text)
        value = value * base + digit_value(*text);
    if (end != nullptr)
        *end = text;
    return value;
}

int32_t parse_long(const char* text, const char** end, uint32_t base) {
    const bool is_negative = skip_byte(text, '-');
    const uint64_t magnitude = parse_ull(text, end, base);
    return static_cast<int32_t>(is_negative ? -magnitude : magnitude);
}

int_item_result parse_int_item(const char*& cursor, int32_t* value) {
    if (cursor == nullptr || *cursor == '\0')
        return no_int;

    const char* const digits = *cursor == '-' ? cursor + 1 : cursor;
    const int32_t number = parse_long(cursor, &cursor, 0);
    if (value != nullptr)
        *value = number;

    if (cursor == digits)
        return no_int;
    if (skip_byte(cursor, ','))
        return int_and_comma;
    return *cursor == '-' ? int_and_dash : last_int;
}

const char* parse_int_list(const char* text, uint32_t nints, int32_t* ints) {
    const bool only_count = nints == 0;
    uint64_t slot = 1; // a range can be 2^32 values long
    while (only_count || slot < nints) {
        int32_t& value = ints[only_count ? 0 : slot];
        const int_item_result result = parse_int_item(text, &value);
        if (result == no_int)
            break;

        if (result == int_and_dash) {
            // All of the range but its end, which the next round reads as an item of its own.
            const int32_t first = value;
            const int32_t last = parse_long(++text, nullptr, 0);
            if (last < first)
                break;
            const uint64_t end_slot = slot + static_cast<uint64_t>(int64_t{last} - first);
            for (int32_t next = first; slot < std::min<uint64_t>(end_slot, nints); ++slot)
                ints[slot] = next++;
            slot = end_slot;
            continue;
        }

        ++slot;
        if (result == last_int)
            break;
    }
    ints[0] = static_cast<int32_t>((only_count ? slot : std::min<uint64_t>(slot, nints)) - 1);
    return text;
}

uint64_t parse_size_with_suffix(const char* text, const char** end) {
    uint64_t size = parse_ull(text, &text, 0);
    const size_t suffix = std::string_view("kmgtpe").find(to_lower_case(*text));
    if (suffix != std::string_view::npos) {
        size <<= 10 * (suffix + 1);
        ++text;
    }
    if (end != nullptr)
        *end = text;
    return size;
}
