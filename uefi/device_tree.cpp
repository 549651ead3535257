#include "uefi/device_tree.h"

#include "uefi/console.h"
#include "uefi/files.h"
#include "uefi/firmware.h"
#include "uefi/pages.h"
#include "uefi/secure_boot.h"

#include <cstring>
#include <libfdt.h>
#include <string_view>

namespace {

constexpr char system_table_property[] = "torva,uefi-system-table";
constexpr char map_start_property[] = "torva,uefi-mmap-start";
constexpr char map_size_property[] = "torva,uefi-mmap-size";
constexpr char desc_size_property[] = "torva,uefi-mmap-desc-size";
constexpr char desc_ver_property[] = "torva,uefi-mmap-desc-ver";

constexpr int root_node = 0;

// By the size, because 0 is an address that a file can be loaded at.
bool has_tree(const input_tree& input) {
    return input.input_fdt_size != 0;
}

// EFI_NOT_READY when there is nothing to load. Nothing signs a tree file, so it counts only while
// Secure Boot is known to be off.
EFI_STATUS load_tree_file(const EFI_LOADED_IMAGE_PROTOCOL& image, const char* cmdline,
                          input_tree& input) {
    if (get_secure_boot_state() != secure_boot_state::disabled) {
        // Not strstr, which would add 2 KiB to the image.
        if (cmdline != nullptr && std::string_view(cmdline).find("dtb=") != std::string_view::npos)
            console_printf(LEVEL_ERROR "ERROR: Ignoring DTB from command line.\n");
        return EFI_NOT_READY;
    }

    static constexpr CHAR16 option[] = u"dtb=";
    uint32_t address = 0;
    uint32_t size = 0;
    const EFI_STATUS status =
        load_files_from_command_line(image, option, bytes_of_option(option), no_address_limit,
                                     no_address_limit, &address, &size);
    if (status == EFI_SUCCESS)
        input = {.input_fdt = pointer_to(address), .input_fdt_size = size, .is_from_file = true};
    return status;
}

// What libfdt takes on trust behind a valid header: that it can load words from both blocks, and
// that the reservations end within the tree. Counting them already loads words.
bool has_readable_blocks(const void* fdt) {
    return fdt_off_dt_struct(fdt) % sizeof(fdt32_t) == 0 &&
           fdt_off_mem_rsvmap(fdt) % sizeof(fdt32_t) == 0 && fdt_num_mem_rsv(fdt) >= 0;
}

bool copy_input_tree(void* new_fdt, const input_tree& input) {
    if (fdt_check_header(input.input_fdt) != 0) {
        console_printf(LEVEL_ERROR "ERROR: Device Tree header not valid!\n");
        return false;
    }
    if (input.input_fdt_size < total_size_of(input.input_fdt)) {
        console_printf(LEVEL_ERROR "ERROR: Truncated device tree! foo!\n");
        return false;
    }
    return has_readable_blocks(input.input_fdt) &&
           fdt_open_into(input.input_fdt, new_fdt, new_fdt_capacity) == 0;
}

bool create_empty_tree(void* new_fdt) {
    if (fdt_create_empty_tree(new_fdt, new_fdt_capacity) != 0)
        return false;
    const int root = fdt_path_offset(new_fdt, "/");
    fdt_setprop_u32(new_fdt, root, "#address-cells", 2);
    fdt_setprop_u32(new_fdt, root, "#size-cells", 2);
    return true;
}

// Under UEFI the memory map alone says what is reserved.
void remove_memory_reservations(void* fdt) {
    for (int entry = fdt_num_mem_rsv(fdt) - 1; entry >= 0; --entry)
        fdt_del_mem_rsv(fdt, entry);
}

// Without a command line, the input tree's own stays.
bool add_chosen_node(void* fdt, const char* cmdline) {
    int chosen = fdt_subnode_offset(fdt, root_node, "chosen");
    if (chosen < 0)
        chosen = fdt_add_subnode(fdt, root_node, "chosen");
    if (chosen < 0)
        return false;
    if (cmdline == nullptr || *cmdline == '\0')
        return true;
    return fdt_setprop(fdt, chosen, "bootargs", cmdline, static_cast<int>(strlen(cmdline) + 1)) ==
           0;
}

// The placeholders have their final lengths, so that filling them in needs no room.
bool add_uefi_properties(void* fdt) {
    const int chosen = fdt_subnode_offset(fdt, root_node, "chosen");
    return fdt_setprop_u64(fdt, chosen, system_table_property, address_of(uefi_system_table)) ==
               0 &&
           fdt_setprop_u64(fdt, chosen, map_start_property, UINT64_MAX) == 0 &&
           fdt_setprop_u32(fdt, chosen, map_size_property, UINT32_MAX) == 0 &&
           fdt_setprop_u32(fdt, chosen, desc_size_property, UINT32_MAX) == 0 &&
           fdt_setprop_u32(fdt, chosen, desc_ver_property, UINT32_MAX) == 0;
}

} // namespace

uint32_t read_big_endian_u32(const void* bytes) {
    const auto* const byte = static_cast<const uint8_t*>(bytes);
    return uint32_t{byte[0]} << 24 | uint32_t{byte[1]} << 16 | uint32_t{byte[2]} << 8 | byte[3];
}

uint32_t total_size_of(const void* fdt) {
    return read_big_endian_u32(&static_cast<const fdt_header*>(fdt)->totalsize);
}

const void* get_config_table_dtb(uint32_t& size) {
    const void* const fdt = lookup_configuration_table(EFI_DTB_TABLE_GUID);
    if (fdt == nullptr)
        return nullptr;
    if (fdt_check_header(fdt) != 0) {
        console_printf(LEVEL_ERROR
                       "ERROR: Invalid header detected on UEFI supplied FDT, ignoring ...\n");
        return nullptr;
    }
    size = total_size_of(fdt);
    return fdt;
}

bool choose_input_tree(const EFI_LOADED_IMAGE_PROTOCOL& image, const char* cmdline,
                       input_tree& input) {
    input = {};
    const EFI_STATUS status = load_tree_file(image, cmdline, input);
    if (status == EFI_SUCCESS) {
        console_printf(LEVEL_INFO "Using DTB from command line\n");
        return true;
    }
    if (status != EFI_NOT_READY) {
        console_printf(LEVEL_ERROR "ERROR: Failed to load device tree!\n");
        return false;
    }

    input.input_fdt = get_config_table_dtb(input.input_fdt_size);
    if (has_tree(input))
        console_printf(LEVEL_INFO "Using DTB from configuration table\n");
    else
        console_printf(LEVEL_INFO "Generating empty DTB\n");
    return true;
}

bool build_new_tree(void* new_fdt, const input_tree& input, const char* cmdline) {
    if (!(has_tree(input) ? copy_input_tree(new_fdt, input) : create_empty_tree(new_fdt)))
        return false;
    remove_memory_reservations(new_fdt);
    if (!add_chosen_node(new_fdt, cmdline) || !add_uefi_properties(new_fdt))
        return false;
    fdt_pack(new_fdt);
    return true;
}

bool describe_memory_map(void* new_fdt, const boot_memory_map& map) {
    const int chosen = fdt_path_offset(new_fdt, "/chosen");
    return chosen >= 0 &&
           fdt_setprop_inplace_u64(new_fdt, chosen, map_start_property,
                                   address_of(map.descriptors)) == 0 &&
           fdt_setprop_inplace_u32(new_fdt, chosen, map_size_property, map.map_size) == 0 &&
           fdt_setprop_inplace_u32(new_fdt, chosen, desc_size_property, map.desc_size) == 0 &&
           fdt_setprop_inplace_u32(new_fdt, chosen, desc_ver_property, map.desc_ver) == 0;
}
