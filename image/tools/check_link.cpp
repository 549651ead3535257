// Usage: check_link IMAGE_ELF
// Fails unless the image runs at any address. It reads the relocations that the linker was asked
// to keep, which list every reference from one place to another.

#include "image/tools/elf_file.h"

#include <iostream>
#include <stdexcept>

namespace {

enum class addressing { pc_relative, through_table, absolute };

struct reference {
    addressing kind;
    uint32_t address;
    std::string from_section;
    std::string to_section; // empty for a plain number that the link computed
    std::string to_symbol;
};

addressing addressing_of(uint32_t relocation_type) {
    switch (relocation_type) {
    case R_ARM_CALL:
    case R_ARM_JUMP24:
    case R_ARM_REL32:
    case R_ARM_MOVW_PREL_NC:
    case R_ARM_MOVT_PREL:
        return addressing::pc_relative;
    case R_ARM_GOT32:
    case R_ARM_GOT_PREL:
    case R_ARM_GOTPC:
    case R_ARM_GOTOFF:
        return addressing::through_table;
    default:
        return addressing::absolute;
    }
}

std::vector<reference> read_references(const elf_file& elf) {
    std::vector<reference> references;
    for (const elf_section& table : elf.sections) {
        if (table.header.sh_type != SHT_REL)
            continue;
        const elf_section& from = elf.sections.at(table.header.sh_info);
        for (const Elf32_Rel& relocation : read_relocations(elf, table)) {
            const uint32_t type = ELF32_R_TYPE(relocation.r_info);
            const bool is_mere_marker = type == R_ARM_NONE || type == R_ARM_V4BX;
            if ((from.header.sh_flags & SHF_ALLOC) == 0 || is_mere_marker)
                continue;
            const elf_symbol& to = elf.symbols.at(ELF32_R_SYM(relocation.r_info));
            const uint16_t to_index = to.entry.st_shndx;
            references.push_back({addressing_of(type), relocation.r_offset, from.name,
                                  to_index == SHN_ABS ? "" : elf.sections.at(to_index).name,
                                  to.name});
        }
    }
    return references;
}

bool lies_between(const elf_file& elf, const reference& ref, const char* start, const char* end) {
    return symbol_value(elf, start) <= ref.address && ref.address < symbol_value(elf, end);
}

// What is wrong with a reference, or null.
const char* find_fault(const elf_file& elf, const reference& ref) {
    // These hold link addresses on purpose: as file offsets, or for the start-up to correct.
    if (ref.from_section == ".header" || ref.from_section == ".loader_table" ||
        lies_between(elf, ref, "startup_link_table", "startup_link_table_end"))
        return nullptr;

    if (ref.kind == addressing::absolute && !ref.to_section.empty())
        return "holds an absolute address that nothing corrects";

    if (ref.from_section == ".unpack" ||
        lies_between(elf, ref, "startup_after_relocation", "startup_link_table"))
        return nullptr;

    if (ref.kind == addressing::through_table || ref.to_section == ".got")
        return "goes through the address table, but may run before that is corrected";
    if (ref.to_section == ".unpack" || ref.to_section == ".bss")
        return "uses the decoder's code or data, but may run before the address table is corrected";
    return nullptr;
}

std::string name_of_place(const elf_file& elf, const reference& ref) {
    for (const elf_symbol& symbol : elf.symbols) {
        if (ref.address - symbol.entry.st_value < symbol.entry.st_size)
            return symbol.name;
    }
    return ref.from_section;
}

} // namespace

int main(int argc, char** argv) try {
    if (argc != 2)
        throw std::runtime_error("usage: check_link IMAGE_ELF");
    const elf_file elf = parse_arm_elf(read_file(argv[1]));
    const std::vector<reference> references = read_references(elf);
    if (references.empty())
        throw std::runtime_error("there are no relocations to check: link with --emit-relocs");

    int status = 0;
    for (const reference& ref : references) {
        if (const char* const fault = find_fault(elf, ref)) {
            std::cerr << "error: " << name_of_place(elf, ref) << " at 0x" << std::hex << ref.address
                      << ' ' << fault << " (it refers to "
                      << (ref.to_symbol.empty() ? ref.to_section : ref.to_symbol) << ")\n";
            status = 1;
        }
    }
    return status;
} catch (const std::exception& failure) {
    std::cerr << "error: " << failure.what() << '\n';
    return 1;
}
