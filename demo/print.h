// The demonstration kernel's output.
#pragma once

#include <cstdint>

struct hex {
    uint64_t value;
    int digits = 8;
};

void print_one(const char* text);
void print_one(hex number);
void print_one(uint32_t number);

template <typename... Items>
void print(const Items&... items) {
    (print_one(items), ...);
}
