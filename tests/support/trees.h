// Reading the device tree that a kernel was handed.
#pragma once

#include <cstdint>
#include <libfdt.h>
#include <optional>
#include <stdexcept>
#include <string>

inline std::optional<std::string> tree_text(const void* fdt, const char* node, const char* name) {
    int length = 0;
    const auto* text =
        static_cast<const char*>(fdt_getprop(fdt, fdt_path_offset(fdt, node), name, &length));
    if (text == nullptr || length == 0 || text[length - 1] != '\0')
        return std::nullopt;
    return std::string(text, text + length - 1);
}

// The property must have exactly the size of Number.
template <typename Number>
Number tree_number(const void* fdt, const char* node, const char* name) {
    int length = 0;
    const auto* value =
        static_cast<const uint8_t*>(fdt_getprop(fdt, fdt_path_offset(fdt, node), name, &length));
    if (value == nullptr || length != sizeof(Number))
        throw std::runtime_error(std::string(name) + " is missing or has the wrong size");
    Number number = 0;
    for (int byte = 0; byte < length; ++byte)
        number = number << 8 | value[byte];
    return number;
}
