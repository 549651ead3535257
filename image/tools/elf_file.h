// Reads ELF files for 32-bit little-endian ARM. A failure throws std::runtime_error.
#pragma once

#include "image/tools/files.h"

#include <elf.h>
#include <span>
#include <string>

struct elf_section {
    std::string name;
    Elf32_Shdr header;
};

struct elf_symbol {
    std::string name;
    Elf32_Sym entry;
};

struct elf_file {
    bytes content;
    Elf32_Ehdr header;
    std::vector<Elf32_Phdr> segments;
    std::vector<elf_section> sections;
    std::vector<elf_symbol> symbols;
};

bool is_elf(const bytes& content);
elf_file parse_arm_elf(bytes content);

std::span<const uint8_t> file_range(const elf_file& elf, uint64_t offset, uint64_t size);
std::vector<Elf32_Rel> read_relocations(const elf_file& elf, const elf_section& section);
uint32_t symbol_value(const elf_file& elf, const std::string& name);
