#include "image/tools/elf_file.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

template <typename Entry>
std::vector<Entry> read_table(const elf_file& elf, uint32_t offset, uint64_t count) {
    const auto range = file_range(elf, offset, count * sizeof(Entry));
    std::vector<Entry> table(count);
    std::ranges::copy(range, reinterpret_cast<uint8_t*>(table.data()));
    return table;
}

template <typename Entry>
std::vector<Entry> read_section(const elf_file& elf, const Elf32_Shdr& section) {
    return read_table<Entry>(elf, section.sh_offset, section.sh_size / sizeof(Entry));
}

std::string read_name(const elf_file& elf, const std::vector<Elf32_Shdr>& sections,
                      uint32_t string_section, uint32_t offset) {
    if (string_section >= sections.size() || offset >= sections[string_section].sh_size)
        return {};
    const Elf32_Shdr& strings = sections[string_section];
    const auto rest = file_range(elf, strings.sh_offset, strings.sh_size).subspan(offset);
    return {rest.begin(), std::ranges::find(rest, 0)};
}

} // namespace

bool is_elf(const bytes& content) {
    return content.size() >= SELFMAG && memcmp(content.data(), ELFMAG, SELFMAG) == 0;
}

elf_file parse_arm_elf(bytes content) {
    elf_file elf = {.content = std::move(content)};
    const Elf32_Ehdr header = read_table<Elf32_Ehdr>(elf, 0, 1)[0];
    if (header.e_ident[EI_CLASS] != ELFCLASS32 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
        header.e_machine != EM_ARM)
        throw std::runtime_error("the ELF file is not for 32-bit little-endian ARM");

    elf.header = header;
    elf.segments = read_table<Elf32_Phdr>(elf, header.e_phoff, header.e_phnum);
    const auto sections = read_table<Elf32_Shdr>(elf, header.e_shoff, header.e_shnum);
    for (const Elf32_Shdr& section : sections) {
        elf.sections.push_back(
            {read_name(elf, sections, header.e_shstrndx, section.sh_name), section});
        if (section.sh_type != SHT_SYMTAB)
            continue;
        for (const Elf32_Sym& symbol : read_section<Elf32_Sym>(elf, section))
            elf.symbols.push_back(
                {read_name(elf, sections, section.sh_link, symbol.st_name), symbol});
    }
    return elf;
}

std::span<const uint8_t> file_range(const elf_file& elf, uint64_t offset, uint64_t size) {
    if (offset + size > elf.content.size())
        throw std::runtime_error("the ELF file is cut short");
    return std::span(elf.content).subspan(offset, size);
}

std::vector<Elf32_Rel> read_relocations(const elf_file& elf, const elf_section& section) {
    return read_section<Elf32_Rel>(elf, section.header);
}

uint32_t symbol_value(const elf_file& elf, const std::string& name) {
    const auto symbol = std::ranges::find(elf.symbols, name, &elf_symbol::name);
    if (symbol == elf.symbols.end())
        throw std::runtime_error("the ELF file has no symbol " + name);
    return symbol->entry.st_value;
}
