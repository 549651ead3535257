#include "uefi/text.h"

#include <cstring>

namespace {

consteval uint8_t classes_of(uint32_t byte) {
    const auto within = [byte](uint32_t first, uint32_t last) {
        return first <= byte && byte <= last;
    };
    const bool is_hex_letter = within('A', 'F') || within('a', 'f');
    const uint8_t hex_class = is_hex_letter ? class_hex_letter : 0;
    constexpr uint32_t no_break_space = 0xa0;
    constexpr uint32_t multiplication_sign = 0xd7;
    constexpr uint32_t division_sign = 0xf7;

    if (byte == ' ' || byte == no_break_space)
        return class_blank | class_hard_space;
    if (within('\t', '\r'))
        return class_control | class_blank;
    if (byte < ' ' || byte == 0x7f)
        return class_control;
    if (within(0x80, 0x9f))
        return 0;
    if (within('0', '9'))
        return class_digit;
    if (within('A', 'Z') || (within(0xc0, 0xde) && byte != multiplication_sign))
        return class_upper_case | hex_class;
    if (within('a', 'z') || (within(0xdf, 0xff) && byte != division_sign))
        return class_lower_case | hex_class;
    return class_punctuation;
}

consteval std::array<uint8_t, 256> make_char_class_table() {
    std::array<uint8_t, 256> table = {};
    for (uint32_t byte = 0; byte < table.size(); ++byte)
        table[byte] = classes_of(byte);
    return table;
}

} // namespace

constexpr std::array<uint8_t, 256> char_class_table = make_char_class_table();

char* skip_whitespace(char* text) {
    while (is_blank(*text))
        ++text;
    return text;
}

bool string_has_prefix(const char* text, const char* prefix) {
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

bool skip_byte(const char*& cursor, char byte) {
    if (*cursor != byte)
        return false;
    ++cursor;
    return true;
}

bool skip_prefix(const char*& cursor, const char* prefix) {
    if (!string_has_prefix(cursor, prefix))
        return false;
    cursor += strlen(prefix);
    return true;
}

bool at_item_end(const char* cursor) {
    return *cursor == ',' || *cursor == '\0';
}

const char* next_item(const char* cursor) {
    while (!at_item_end(cursor))
        ++cursor;
    skip_byte(cursor, ',');
    return cursor;
}
