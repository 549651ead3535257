// A printf for buffers of fixed size: the conversions d i u o x X p c s, the lengths hh h l ll, and
// UTF-16 text and characters through ls and lc, which come out as UTF-8. An unknown conversion
// ends the output. Nothing here divides or allocates.
#pragma once

#include <cstdarg>
#include <cstdint>

// Stores at most size bytes, the terminator included, and never half of a converted UTF-16
// character. Returns the length that the whole text needs, without the terminator.
uint32_t format_bounded_va(char* buf, uint32_t size, const char* fmt, va_list arguments);
uint32_t format_bounded(char* buf, uint32_t size, const char* fmt, ...);

// A width or a precision: digits, '*' for the next argument, or nothing for 0.
int32_t read_field_number(const char*& cursor, va_list& arguments);

// Writes value, which is below 10000, into the four cells before end. Returns end.
char* emit_four_digits(char* end, uint32_t value);

// Writes value mod 10000 likewise and returns value div 10000. Exact below 1,128,869,999.
uint32_t emit_low_four_digits(char* end, uint32_t value);
