#include "uefi/format.h"

#include "uefi/text.h"
#include "uefi/unicode.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

struct output {
    char* buf;
    uint32_t size;
    uint32_t pos; // counts on when the buffer is full
};

enum class length_modifier { none, hh, h, l, ll };

struct specification {
    bool left_justify;
    bool plus;
    bool space;
    bool alternate;
    bool zero_padding;
    uint32_t width;
    int32_t precision; // negative for none
    length_modifier length;
    char conversion;
};

constexpr uint32_t most_digits = 22; // 64 bits in octal
constexpr uint32_t no_limit = INT32_MAX;

constexpr uint32_t shortfall(uint32_t wanted, uint32_t present) {
    return wanted > present ? wanted - present : 0;
}

void put_byte(output& out, char byte) {
    if (out.pos < out.size)
        out.buf[out.pos] = byte;
    ++out.pos;
}

void put_text(output& out, std::string_view text) {
    for (const char byte : text)
        put_byte(out, byte);
}

void put_repeated(output& out, char byte, uint32_t count) {
    for (; count != 0; --count)
        put_byte(out, byte);
}

// A sequence is stored whole, with room for the terminator behind it, or else ends the text.
void put_utf8(output& out, char32_t code_point) {
    const uint32_t length = utf8_length(code_point);
    if (length == 1)
        return put_byte(out, static_cast<char>(code_point));

    if (length < shortfall(out.size, out.pos)) {
        char* const sequence = &out.buf[out.pos];
        for (uint32_t index = length - 1; index != 0; --index) {
            sequence[index] =
                static_cast<char>(continuation_marker | (code_point & continuation_mask));
            code_point >>= continuation_bits;
        }
        const uint32_t leading_ones = 0xff00U >> length;
        sequence[0] = static_cast<char>(leading_ones | code_point);
    } else if (out.pos < out.size) {
        out.buf[out.pos] = '\0';
    }
    out.pos += length;
}

void pad_before(output& out, const specification& field, uint32_t length) {
    if (!field.left_justify)
        put_repeated(out, ' ', shortfall(field.width, length));
}

void pad_after(output& out, const specification& field, uint32_t length) {
    if (field.left_justify)
        put_repeated(out, ' ', shortfall(field.width, length));
}

void read_flags(const char*& cursor, specification& field) {
    for (;; ++cursor) {
        if (*cursor == '-')
            field.left_justify = true;
        else if (*cursor == '+')
            field.plus = true;
        else if (*cursor == ' ')
            field.space = true;
        else if (*cursor == '#')
            field.alternate = true;
        else if (*cursor == '0')
            field.zero_padding = true;
        else
            return;
    }
}

length_modifier read_length(const char*& cursor) {
    if (skip_byte(cursor, 'h'))
        return skip_byte(cursor, 'h') ? length_modifier::hh : length_modifier::h;
    if (skip_byte(cursor, 'l'))
        return skip_byte(cursor, 'l') ? length_modifier::ll : length_modifier::l;
    return length_modifier::none;
}

// Leaves the cursor on the conversion character, which may be the format's terminator.
specification read_specification(const char*& cursor, va_list& arguments) {
    specification field = {};
    read_flags(cursor, field);

    const int32_t width = read_field_number(cursor, arguments);
    field.width = static_cast<uint32_t>(width);
    if (width < 0) {
        field.left_justify = true;
        field.width = -field.width;
    }

    field.precision = skip_byte(cursor, '.') ? read_field_number(cursor, arguments) : -1;
    if (field.left_justify || field.precision >= 0)
        field.zero_padding = false;

    field.length = read_length(cursor);
    field.conversion = *cursor;
    return field;
}

uint32_t precision_or(const specification& field, uint32_t otherwise) {
    return field.precision >= 0 ? static_cast<uint32_t>(field.precision) : otherwise;
}

// The two digit routines write leftwards from end and return the first digit. 0 has no digits.

// Sums the four 16-bit limbs in base 10000, where every group fits 32 bits:
//   2^16 = 6,5536    2^32 = 42,9496,7296    2^48 = 281,4749,7671,0656
char* emit_decimal(char* end, uint64_t value) {
    const uint32_t d0 = static_cast<uint16_t>(value);
    const uint32_t d1 = static_cast<uint16_t>(value >> 16);
    const uint32_t d2 = static_cast<uint16_t>(value >> 32);
    const uint32_t d3 = static_cast<uint16_t>(value >> 48);

    uint32_t carry = emit_low_four_digits(end, d0 + 5536 * d1 + 7296 * d2 + 656 * d3);
    carry = emit_low_four_digits(end - 4, carry + 6 * d1 + 9496 * d2 + 7671 * d3);
    carry = emit_low_four_digits(end - 8, carry + 42 * d2 + 4749 * d3);
    carry = emit_low_four_digits(end - 12, carry + 281 * d3);
    emit_four_digits(end - 16, carry);

    char* first = end - 20;
    while (first != end && *first == '0')
        ++first;
    return first;
}

char* emit_power_of_two(char* end, uint64_t value, uint32_t digit_bits, bool lower_case) {
    for (; value != 0; value >>= digit_bits) {
        const char digit = "0123456789ABCDEF"[value & ((1U << digit_bits) - 1)];
        *--end = lower_case ? to_lower_case(digit) : digit;
    }
    return end;
}

char* emit_digits(char* end, uint64_t value, char conversion) {
    switch (conversion) {
    case 'o':
        return emit_power_of_two(end, value, 3, false);
    case 'x':
    case 'X':
    case 'p':
        return emit_power_of_two(end, value, 4, conversion != 'X');
    default:
        return emit_decimal(end, value);
    }
}

// sign is empty or one character.
void put_number(output& out, const specification& field, std::string_view sign,
                uint64_t magnitude) {
    char scratch[most_digits];
    char* const end = std::end(scratch);
    const std::string_view digits(emit_digits(end, magnitude, field.conversion), end);

    uint32_t places =
        std::max<uint32_t>(digits.size(), precision_or(field, field.conversion == 'p' ? 8 : 1));
    std::string_view prefix = sign;
    if (field.alternate) {
        if (field.conversion == 'o' && places == digits.size())
            ++places;
        else if (field.conversion == 'X' && places != 0)
            prefix = "0X";
        else if ((field.conversion == 'x' || field.conversion == 'p') && places != 0)
            prefix = "0x";
    }
    if (field.zero_padding)
        places = std::max(places, shortfall(field.width, prefix.size()));

    pad_before(out, field, prefix.size() + places);
    put_text(out, prefix);
    put_repeated(out, '0', places - digits.size());
    put_text(out, digits);
    pad_after(out, field, prefix.size() + places);
}

template <typename Int8, typename Int16, typename Int32, typename Int64>
Int64 read_integer(va_list& arguments, length_modifier length) {
    if (length == length_modifier::ll)
        return va_arg(arguments, Int64);
    const Int32 value = va_arg(arguments, Int32);
    if (length == length_modifier::hh)
        return static_cast<Int8>(value);
    return length == length_modifier::h ? static_cast<Int16>(value) : value;
}

void put_signed(output& out, const specification& field, va_list& arguments) {
    const auto value = read_integer<int8_t, int16_t, int32_t, int64_t>(arguments, field.length);
    const auto bits = static_cast<uint64_t>(value);
    if (value < 0)
        put_number(out, field, "-", -bits);
    else if (field.plus)
        put_number(out, field, "+", bits);
    else
        put_number(out, field, field.space ? " " : "", bits);
}

void put_unsigned(output& out, const specification& field, va_list& arguments) {
    const length_modifier length = field.conversion == 'p' ? length_modifier::none : field.length;
    put_number(out, field, "",
               read_integer<uint8_t, uint16_t, uint32_t, uint64_t>(arguments, length));
}

void put_padded_text(output& out, const specification& field, std::string_view text) {
    pad_before(out, field, text.size());
    put_text(out, text);
    pad_after(out, field, text.size());
}

char32_t take_utf16_character(const char16_t*& text) {
    const char32_t unit = *text++;
    if (is_high_surrogate(unit) && is_low_surrogate(*text))
        return first_paired_code_point + ((unit & surrogate_mask) << surrogate_bits) +
               (*text++ & surrogate_mask);
    return is_surrogate(unit) ? replacement_character : unit;
}

// The UTF-8 length of as many whole characters as fit the limit. The text need not be terminated
// beyond that, so the unit after a high surrogate is read only when a pair would fit.
uint32_t measure_utf16(const char16_t* text, uint32_t limit) {
    uint32_t length = 0;
    while (length < limit && *text != 0) {
        const uint32_t needed = is_high_surrogate(*text) ? longest_utf8_length : utf8_length(*text);
        if (needed > limit - length)
            break;
        length += utf8_length(take_utf16_character(text));
    }
    return length;
}

void put_padded_utf16(output& out, const specification& field, const char16_t* text,
                      uint32_t limit) {
    const uint32_t length = measure_utf16(text, limit);
    pad_before(out, field, length);
    for (const uint32_t start = out.pos; out.pos - start < length && *text != 0;)
        put_utf8(out, take_utf16_character(text));
    pad_after(out, field, length);
}

void put_character(output& out, const specification& field, int character) {
    if (field.length == length_modifier::l) {
        const char16_t text[] = {static_cast<char16_t>(character), 0};
        put_padded_utf16(out, field, text, no_limit);
    } else {
        const char byte = static_cast<char>(character);
        put_padded_text(out, field, {&byte, 1});
    }
}

void put_string(output& out, const specification& field, const void* string) {
    const uint32_t limit = precision_or(field, no_limit);
    if (string == nullptr) {
        const std::string_view null_text = "(null)";
        put_padded_text(out, field, limit >= null_text.size() ? null_text : "");
    } else if (field.length == length_modifier::l) {
        put_padded_utf16(out, field, static_cast<const char16_t*>(string), limit);
    } else {
        const auto* const text = static_cast<const char*>(string);
        put_padded_text(out, field, {text, strnlen(text, limit)});
    }
}

// False for an unknown conversion character.
bool put_conversion(output& out, const specification& field, va_list& arguments) {
    switch (field.conversion) {
    case 'd':
    case 'i':
        put_signed(out, field, arguments);
        return true;
    case 'u':
    case 'o':
    case 'x':
    case 'X':
    case 'p':
        put_unsigned(out, field, arguments);
        return true;
    case 'c':
        put_character(out, field, va_arg(arguments, int));
        return true;
    case 's':
        put_string(out, field, va_arg(arguments, const void*));
        return true;
    default:
        return false;
    }
}

} // namespace

int32_t read_field_number(const char*& cursor, va_list& arguments) {
    if (skip_byte(cursor, '*'))
        return va_arg(arguments, int);
    uint32_t value = 0;
    for (; is_decimal_digit(*cursor); ++cursor)
        value = value * 10 + static_cast<uint32_t>(*cursor - '0');
    return static_cast<int32_t>(value);
}

char* emit_four_digits(char* end, uint32_t value) {
    for (int cell = 1; cell < 4; ++cell) {
        const uint32_t tenth = (value * 3277) >> 15;
        end[-cell] = static_cast<char>('0' + value - 10 * tenth);
        value = tenth;
    }
    end[-4] = static_cast<char>('0' + value);
    return end;
}

uint32_t emit_low_four_digits(char* end, uint32_t value) {
    const auto quotient = static_cast<uint32_t>((uint64_t{value} * 0x346dc5d7) >> 43);
    emit_four_digits(end, value - 10000 * quotient);
    return quotient;
}

uint32_t format_bounded_va(char* buf, uint32_t size, const char* fmt, va_list arguments) {
    output out = {.buf = buf, .size = size, .pos = 0};
    for (; *fmt != '\0'; ++fmt) {
        if (!skip_byte(fmt, '%') || *fmt == '%')
            put_byte(out, *fmt);
        else if (!put_conversion(out, read_specification(fmt, arguments), arguments))
            break;
    }
    if (size != 0)
        buf[std::min(size - 1, out.pos)] = '\0';
    return out.pos;
}

uint32_t format_bounded(char* buf, uint32_t size, const char* fmt, ...) {
    va_list arguments;
    va_start(arguments, fmt);
    const uint32_t length = format_bounded_va(buf, size, fmt, arguments);
    va_end(arguments);
    return length;
}
