// Numbers in boot options. Unlike the standard conversions these accept no leading blanks, and
// they wrap on overflow.
#pragma once

#include <cstdint>

// Base 0 takes "0x" as hexadecimal and a leading 0 as octal. end, unless null, receives the first
// byte that is not part of the number. Only parse_long accepts a '-'.
uint64_t parse_ull(const char* text, const char** end, uint32_t base);
int32_t parse_long(const char* text, const char** end, uint32_t base);

enum int_item_result : int32_t {
    no_int = 0,
    last_int = 1,
    int_and_comma = 2, // the comma is consumed
    int_and_dash = 3,  // the dash is not
};

// Reads one integer, into value unless that is null, and says what follows it.
int_item_result parse_int_item(const char*& cursor, int32_t* value);

// Stores a list such as "1-3,5" in ints[1] to ints[nints - 1] and the number of values in ints[0].
// With nints 0 it only counts. Returns where it stopped.
const char* parse_int_list(const char* text, uint32_t nints, int32_t* ints);

// A number with an optional K, M, G, T, P or E, in either case, for a power of 1024.
uint64_t parse_size_with_suffix(const char* text, const char** end);
