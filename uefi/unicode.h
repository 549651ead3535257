// The few rules of UTF-8 and UTF-16 that the console, the formatter and the command line share.
#pragma once

#include <cstdint>

constexpr char32_t first_high_surrogate = 0xd800;
constexpr char32_t first_low_surrogate = 0xdc00;
constexpr char32_t first_paired_code_point = 0x10000;
constexpr char32_t last_code_point = 0x10ffff;
constexpr char32_t replacement_character = 0xfffd;

// Each surrogate of a pair carries this much of the code point.
constexpr uint32_t surrogate_bits = 10;
constexpr uint32_t surrogate_mask = (1 << surrogate_bits) - 1;

// Each UTF-8 byte after the first is the marker and this much of the code point.
constexpr uint32_t continuation_marker = 0x80;
constexpr uint32_t continuation_bits = 6;
constexpr uint32_t continuation_mask = (1 << continuation_bits) - 1;

constexpr bool is_high_surrogate(char32_t unit) {
    return (unit & ~surrogate_mask) == first_high_surrogate;
}

constexpr bool is_low_surrogate(char32_t unit) {
    return (unit & ~surrogate_mask) == first_low_surrogate;
}

constexpr bool is_surrogate(char32_t unit) {
    return is_high_surrogate(unit) || is_low_surrogate(unit);
}

constexpr uint32_t longest_utf8_length = 4;

constexpr uint32_t utf8_length(char32_t code_point) {
    if (code_point < 0x80)
        return 1;
    if (code_point < 0x800)
        return 2;
    return code_point < first_paired_code_point ? 3 : longest_utf8_length;
}
