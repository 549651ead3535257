// Reading the device tree that a kernel was handed, and making trees that no compiler would.
#pragma once

#include "image/tools/files.h"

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

inline bytes with_property_length(bytes tree, const char* node, const char* name, int32_t length) {
    fdt_get_property_w(tree.data(), fdt_path_offset(tree.data(), node), name, nullptr)->len =
        cpu_to_fdt32(static_cast<uint32_t>(length));
    return tree;
}

// Copies one block to the tree's end, so many bytes behind a multiple of 8, and points to it there.
inline bytes with_block_moved(bytes tree, fdt32_t fdt_header::*block, size_t misalignment) {
    const auto header = [&] { return reinterpret_cast<fdt_header*>(tree.data()); };
    const bytes rest(tree.begin() + static_cast<int>(fdt32_to_cpu(header()->*block)), tree.end());
    tree.resize((tree.size() + 7) / 8 * 8 + misalignment);
    header()->*block = cpu_to_fdt32(static_cast<uint32_t>(tree.size()));
    tree.insert(tree.end(), rest.begin(), rest.end());
    header()->totalsize = cpu_to_fdt32(static_cast<uint32_t>(tree.size()));
    return tree;
}
