// A kernel that only says what it was handed. It also shows how to find the way from the entry
// registers to the command line and the configuration tables.

#include "address.h"
#include "arm.h"
#include "demo/print.h"
#include "efi/system_table.h"
#include "kernel_tables.h"

#include <libfdt.h>
#include <span>

// As start.S pushes it.
struct kernel_entry_state {
    uint32_t r0;
    uint32_t machine_number;
    const void* fdt;
    uint32_t kernel_address;
    uint32_t cpsr;
    uint32_t sctlr; // HSCTLR in Hyp mode
};

extern "C" void kernel_main(const kernel_entry_state& entry);

namespace {

struct known_table {
    EFI_GUID guid;
    char name[24];
};

constexpr known_table known_tables[] = {
    {BOOT_MEMORY_MAP_CONFIG_TABLE_GUID, "boot memory map"},
    {CPU_STATE_CONFIG_TABLE_GUID, "CPU state"},
    {MEMRESERVE_CONFIG_TABLE_GUID, "memory reservation"},
    {TORVA_EFI_INITRD_MEDIA_GUID, "initial RAM disk"},
    {RANDOM_SEED_CONFIG_TABLE_GUID, "random seed"},
    {TPM_EVENT_LOG_CONFIG_TABLE_GUID, "TPM event log"},
    {SCREEN_INFO_CONFIG_TABLE_GUID, "screen information"},
    {EFI_DTB_TABLE_GUID, "firmware's device tree"},
};

const char* table_name(const EFI_GUID& guid) {
    for (const known_table& table : known_tables) {
        if (table.guid == guid)
            return table.name;
    }
    return "firmware's own";
}

const char* mode_name(uint32_t cpsr) {
    if ((cpsr & PSR_MODE_MASK) == PSR_MODE_HYP)
        return "Hyp";
    return (cpsr & PSR_MODE_MASK) == PSR_MODE_SVC ? "SVC" : "other";
}

const char* on_or_off(uint32_t bit) {
    return bit != 0 ? "on" : "off";
}

void print_processor(const kernel_entry_state& entry) {
    print("Torva demonstration kernel at 0x", hex{entry.kernel_address}, "\n");
    print("  registers:    r0=0x", hex{entry.r0}, " r1=0x", hex{entry.machine_number}, " r2=0x",
          hex{address_of(entry.fdt)}, "\n");
    print("  processor:    ", mode_name(entry.cpsr), " mode, MMU ",
          on_or_off(entry.sctlr & SCTLR_M), ", data cache ", on_or_off(entry.sctlr & SCTLR_C),
          "\n");
}

void print_guid(const EFI_GUID& guid) {
    print(hex{guid.Data1}, "-", hex{guid.Data2, 4}, "-", hex{guid.Data3, 4});
    for (size_t byte = 0; byte < sizeof guid.Data4; ++byte)
        print(byte == 0 || byte == 2 ? "-" : "", hex{guid.Data4[byte], 2});
}

// SetVirtualAddressMap has turned the system table's pointers into virtual addresses, and the MMU
// is off. The memory map leads back.
uint32_t physical_address(const void* fdt, int chosen, const void* pointer) {
    const auto cells = [&](const char* name) { return fdt_getprop(fdt, chosen, name, nullptr); };
    const auto map = static_cast<uint32_t>(
        fdt64_ld(static_cast<const fdt64_t*>(cells("torva,uefi-mmap-start"))));
    const uint32_t size = fdt32_ld(static_cast<const fdt32_t*>(cells("torva,uefi-mmap-size")));
    const uint32_t stride =
        fdt32_ld(static_cast<const fdt32_t*>(cells("torva,uefi-mmap-desc-size")));

    for (uint32_t entry = map; entry < map + size; entry += stride) {
        const auto& region = *pointer_to<EFI_MEMORY_DESCRIPTOR>(entry);
        const uint64_t offset = address_of(pointer) - region.VirtualStart;
        if ((region.Attribute & EFI_MEMORY_RUNTIME) != 0 && region.VirtualStart != UINT64_MAX &&
            offset < region.NumberOfPages * EFI_PAGE_SIZE)
            return static_cast<uint32_t>(region.PhysicalStart + offset);
    }
    return address_of(pointer);
}

// The memory map and these tables may exist only in the data cache, which is off. QEMU models none.
// On a board, clean them first or read them through a cacheable mapping; never invalidate alone.
void print_configuration_tables(const void* fdt, int chosen) {
    const void* const property = fdt_getprop(fdt, chosen, "torva,uefi-system-table", nullptr);
    if (property == nullptr)
        return;
    const auto& system = *pointer_to<EFI_SYSTEM_TABLE>(
        static_cast<uint32_t>(fdt64_ld(static_cast<const fdt64_t*>(property))));
    const auto* const tables = pointer_to<EFI_CONFIGURATION_TABLE>(
        physical_address(fdt, chosen, system.ConfigurationTable));

    print("  configuration tables:\n");
    for (const EFI_CONFIGURATION_TABLE& table : std::span(tables, system.NumberOfTableEntries)) {
        print("    ");
        print_guid(table.VendorGuid);
        print(" at 0x", hex{address_of(table.VendorTable)}, "  ", table_name(table.VendorGuid),
              "\n");
    }
}

const char* text_property(const void* fdt, int node, const char* name) {
    const void* const text = fdt_getprop(fdt, node, name, nullptr);
    return text != nullptr ? static_cast<const char*>(text) : "(none)";
}

} // namespace

void kernel_main(const kernel_entry_state& entry) {
    print_processor(entry);
    if (entry.fdt == nullptr || fdt_check_header(entry.fdt) != 0) {
        print("  device tree:  (none)\n");
        return;
    }

    uint32_t nodes = 0;
    for (int node = 0; node >= 0; node = fdt_next_node(entry.fdt, node, nullptr))
        ++nodes;
    print("  device tree:  ", fdt_totalsize(entry.fdt), " bytes, ", nodes, " nodes\n");

    const int chosen = fdt_path_offset(entry.fdt, "/chosen");
    print("  command line: ", text_property(entry.fdt, chosen, "bootargs"), "\n");
    print_configuration_tables(entry.fdt, chosen);
}
