// Character classes, and the small steps that the stub's parsers are made of.
#pragma once

#include <array>
#include <cstdint>

enum char_class : uint8_t {
    class_upper_case = 0x01,
    class_lower_case = 0x02,
    class_digit = 0x04,
    class_control = 0x08,
    class_punctuation = 0x10,
    class_blank = 0x20,
    class_hex_letter = 0x40,
    class_hard_space = 0x80,
};

// The classes of each ISO 8859-1 character.
extern const std::array<uint8_t, 256> char_class_table;

inline bool has_class(char byte, uint8_t classes) {
    return (char_class_table[static_cast<uint8_t>(byte)] & classes) != 0;
}

inline bool is_blank(char byte) {
    return has_class(byte, class_blank);
}

inline bool is_hex_digit(char byte) {
    return has_class(byte, class_digit | class_hex_letter);
}

constexpr bool is_decimal_digit(char byte) {
    return byte >= '0' && byte <= '9';
}

// For ASCII letters. Digits stay as they are.
constexpr char to_lower_case(char byte) {
    return static_cast<char>(byte | 0x20);
}

char* skip_whitespace(char* text);

bool string_has_prefix(const char* text, const char* prefix);

// Each moves the cursor past what it names, if that comes next, and says whether it did.
bool skip_byte(const char*& cursor, char byte);
bool skip_prefix(const char*& cursor, const char* prefix);

// In a comma list: whether an item ends at the cursor, and where the next one starts.
bool at_item_end(const char* cursor);
const char* next_item(const char* cursor);
