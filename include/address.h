// Addresses are 32-bit numbers, and memory is mapped one to one wherever the image runs.
#pragma once

#include <cstdint>

inline uint32_t address_of(const void* pointer) {
    return reinterpret_cast<uintptr_t>(pointer);
}

template <typename Type = uint8_t>
Type* pointer_to(uint32_t address) {
    return reinterpret_cast<Type*>(address);
}

// Both take a power of two as the alignment.
constexpr uint32_t round_down(uint32_t value, uint32_t alignment) {
    return value & ~(alignment - 1);
}

// In 64 bits, so that rounding past the top of the address space shows.
constexpr uint64_t round_up(uint64_t value, uint32_t alignment) {
    return ((value - 1) | (alignment - 1)) + 1;
}

constexpr uint32_t MiB = 1024 * 1024;
