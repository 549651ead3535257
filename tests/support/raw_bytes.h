// Records as plain bytes. Tests read and build them by offset, as a kernel or a firmware would, so
// that a mistake in the image's own structures cannot cancel out.
#pragma once

#include "image/tools/files.h"

#include <cstring>
#include <span>
#include <stdexcept>

template <typename Number = uint32_t>
Number number_at(std::span<const uint8_t> data, size_t offset) {
    if (offset + sizeof(Number) > data.size())
        throw std::out_of_range("read beyond the end of a record");
    Number number;
    memcpy(&number, &data[offset], sizeof number);
    return number;
}

inline void append_part(bytes& record, const bytes& part) {
    record.insert(record.end(), part.begin(), part.end());
}

template <typename Value>
void append_part(bytes& record, const Value& value) {
    const auto* const first = reinterpret_cast<const uint8_t*>(&value);
    append_part(record, bytes(first, first + sizeof value));
}

// Byte strings, and values of their own size, back to back. A literal brings its terminator.
template <typename... Parts>
bytes join(const Parts&... parts) {
    bytes record;
    (append_part(record, parts), ...);
    return record;
}

// Bytes that differ from one seed to the next and do not repeat with a page.
inline bytes pattern(size_t size, uint32_t seed) {
    bytes data(size);
    for (uint8_t& byte : data) {
        seed = seed * 1664525 + 1013904223;
        byte = static_cast<uint8_t>(seed >> 24);
    }
    return data;
}
