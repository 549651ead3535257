#include "startup/ram_start.h"

#include "address.h"

#include <algorithm>
#include <span>

namespace {

constexpr uint32_t ram_start_alignment = 2 * MiB;
constexpr uint32_t none = UINT32_MAX;

using cell_list = std::span<const fdt32_t>;

// How many cells make up one (address, size) entry.
struct entry_format {
    uint32_t address_cells;
    uint32_t size_cells;
};

struct address_range {
    uint64_t start;
    uint64_t end;
};

constexpr address_range whole_address_space = {0, UINT64_MAX};

bool is_usable_cell_count(uint32_t count) {
    return count == 1 || count == 2;
}

// The whole cells of a property. The list's pointer is null when the property is absent.
cell_list read_cells(const void* fdt, int node, const char* name) {
    int length = 0;
    const void* const value = node >= 0 ? fdt_getprop(fdt, node, name, &length) : nullptr;
    if (value == nullptr)
        return {};
    return {static_cast<const fdt32_t*>(value), static_cast<size_t>(length) / sizeof(fdt32_t)};
}

// The first entry of the list. One that starts at or above 4 GiB comes out empty.
address_range read_entry(cell_list cells, entry_format format) {
    const uint64_t start = read_cell_value(cells.data(), format.address_cells);
    const uint64_t size = read_cell_value(&cells[format.address_cells], format.size_cells);
    if (start > UINT32_MAX)
        return {};
    return {start, start + std::min(size, UINT64_MAX - start)};
}

bool is_memory_node(const void* fdt, int node) {
    int length = 0;
    const auto* type = static_cast<const char*>(fdt_getprop(fdt, node, "device_type", &length));
    return type != nullptr && length >= int{sizeof "memory"} && strcmp(type, "memory") == 0;
}

cell_list read_memory_entries(const void* fdt, int node) {
    if (!is_memory_node(fdt, node))
        return {};
    const cell_list usable = read_cells(fdt, node, "torva,usable-memory");
    return usable.data() != nullptr ? usable : read_cells(fdt, node, "reg");
}

// The lowest usable RAM address; none when the tree confirms the assumed start or has no RAM.
uint32_t find_other_ram_start(const void* fdt, entry_format format, uint32_t assumed_start) {
    const uint32_t stride = format.address_cells + format.size_cells;
    const cell_list range =
        read_cells(fdt, fdt_path_offset(fdt, "/chosen"), "torva,usable-memory-range");
    const bool has_range = range.size() >= stride;
    const address_range usable = has_range ? read_entry(range, format) : whole_address_space;

    uint32_t lowest = none;
    for (int node = fdt_next_node(fdt, -1, nullptr); node >= 0;
         node = fdt_next_node(fdt, node, nullptr)) {
        for (cell_list cells = read_memory_entries(fdt, node); cells.size() >= stride;
             cells = cells.subspan(stride)) {
            const address_range bank = read_entry(cells, format);
            // A usable range overrules the load address.
            if (!has_range && bank.start <= assumed_start && assumed_start < bank.end)
                return none;

            const uint64_t start = std::max(bank.start, usable.start);
            if (start < std::min(bank.end, usable.end))
                lowest = std::min(lowest, static_cast<uint32_t>(start));
        }
    }
    return lowest;
}

} // namespace

uint64_t read_cell_value(const fdt32_t* cells, uint32_t count) {
    const uint64_t first = fdt32_ld(&cells[0]);
    return count < 2 ? first : first << 32 | fdt32_ld(&cells[1]);
}

uint32_t read_root_cell_count(const void* fdt, const char* name) {
    const cell_list cells = read_cells(fdt, fdt_path_offset(fdt, "/"), name);
    return cells.empty() ? 1 : fdt32_ld(cells.data());
}

uint32_t resolve_ram_start(uint32_t assumed_start, const void* fdt) {
    // Byte by byte: the pointer is the boot loader's and may have any alignment.
    if (fdt == nullptr || memcmp(fdt, "\xd0\x0d\xfe\xed", 4) != 0)
        return assumed_start;
    // libfdt loads words from the structure block, and with the MMU off an unaligned load faults.
    if (address_of(fdt) % sizeof(fdt32_t) != 0 || fdt_off_dt_struct(fdt) % sizeof(fdt32_t) != 0)
        return assumed_start;

    const entry_format format = {
        .address_cells = read_root_cell_count(fdt, "#address-cells"),
        .size_cells = read_root_cell_count(fdt, "#size-cells"),
    };
    if (!is_usable_cell_count(format.address_cells) || !is_usable_cell_count(format.size_cells))
        return assumed_start;

    const uint32_t lowest = find_other_ram_start(fdt, format, assumed_start);
    const uint64_t rounded = round_up(lowest, ram_start_alignment);
    if (lowest == none || rounded > UINT32_MAX)
        return assumed_start;
    return static_cast<uint32_t>(rounded);
}
