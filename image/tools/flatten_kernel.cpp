// Usage: flatten_kernel KERNEL BSS_SIZE FLAT_FILE
// Writes the bytes of a kernel, given as a flat binary or an ELF file, as they lie in memory, and
// prints the size of the zero-filled memory behind them.

#include "image/tools/elf_file.h"
#include "image_layout.h"

#include <algorithm>
#include <charconv>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace {

// The room between two segments becomes part of the kernel, as zeros.
constexpr uint64_t largest_gap_mib = 64;

struct flat_kernel {
    bytes content;
    uint64_t bss_size;
};

std::string address_text(uint32_t address) {
    std::ostringstream text;
    text << "0x" << std::hex << address;
    return text.str();
}

uint32_t parse_size(const std::string& text) {
    const bool is_hex = text.starts_with("0x") || text.starts_with("0X");
    const char* const end = text.data() + text.size();
    uint32_t size = 0;
    const auto result =
        std::from_chars(text.data() + (is_hex ? 2 : 0), end, size, is_hex ? 16 : 10);
    if (result.ec != std::errc() || result.ptr != end)
        throw std::runtime_error("KERNEL_BSS_SIZE '" + text + "' is not a 32-bit number of bytes");
    return size;
}

// Where in the file the program proper begins. A linker often maps the ELF headers too, as the
// start of the first segment, and those must not become the kernel's first bytes.
uint32_t first_section_offset(const elf_file& elf) {
    uint32_t lowest = UINT32_MAX;
    for (const elf_section& section : elf.sections) {
        if ((section.header.sh_flags & SHF_ALLOC) != 0 && section.header.sh_size != 0 &&
            section.header.sh_type != SHT_NOBITS)
            lowest = std::min(lowest, section.header.sh_offset);
    }
    return lowest != UINT32_MAX ? lowest : 0;
}

// In the order of their load addresses.
std::vector<Elf32_Phdr> loaded_segments(const elf_file& elf) {
    const uint32_t program_offset = first_section_offset(elf);
    std::vector<Elf32_Phdr> loaded;
    for (Elf32_Phdr segment : elf.segments) {
        if (segment.p_type != PT_LOAD)
            continue;
        if (segment.p_memsz < segment.p_filesz)
            throw std::runtime_error("the segment at " + address_text(segment.p_paddr) +
                                     " is smaller than its content");

        const uint32_t headers =
            segment.p_offset == 0 ? std::min(program_offset, segment.p_filesz) : 0;
        segment.p_offset += headers;
        segment.p_vaddr += headers;
        segment.p_paddr += headers;
        segment.p_filesz -= headers;
        segment.p_memsz -= headers;
        if (segment.p_memsz != 0)
            loaded.push_back(segment);
    }
    std::ranges::sort(loaded, {}, &Elf32_Phdr::p_paddr);
    return loaded;
}

void check_gaps(const std::vector<Elf32_Phdr>& segments) {
    for (size_t index = 1; index < segments.size(); ++index) {
        const Elf32_Phdr& lower = segments[index - 1];
        const Elf32_Phdr& upper = segments[index];
        if (upper.p_paddr > uint64_t{lower.p_paddr} + lower.p_memsz + (largest_gap_mib << 20))
            throw std::runtime_error("the segments loaded at " + address_text(lower.p_paddr) +
                                     " and " + address_text(upper.p_paddr) + " are more than " +
                                     std::to_string(largest_gap_mib) + " MiB apart");
    }
}

// The image enters the kernel at its first byte, in ARM state. Another entry point is only worth a
// warning: a vector table at the first byte may well lead to it.
void check_entry_point(uint32_t entry, const Elf32_Phdr& first) {
    constexpr uint32_t thumb_bit = 1;
    const uint32_t address = entry & ~thumb_bit;
    if (address != first.p_vaddr && address != first.p_paddr)
        std::cerr << "warning: the entry point is " << address_text(entry)
                  << ", but the kernel is started at its first byte, "
                  << address_text(first.p_vaddr) << '\n';
    else if ((entry & thumb_bit) != 0)
        throw std::runtime_error("the entry point " + address_text(entry) +
                                 " is Thumb code, but the kernel is started in ARM state");
}

flat_kernel flatten(const elf_file& elf) {
    if (elf.header.e_type == ET_REL)
        throw std::runtime_error("the kernel is an object file: it is not linked");
    const std::vector<Elf32_Phdr> segments = loaded_segments(elf);
    check_gaps(segments);

    bytes content;
    uint64_t memory_size = 0;
    for (const Elf32_Phdr& segment : segments) {
        const size_t offset = segment.p_paddr - segments.front().p_paddr;
        memory_size = std::max(memory_size, offset + segment.p_memsz);
        if (segment.p_filesz == 0)
            continue;
        const auto stored = file_range(elf, segment.p_offset, segment.p_filesz);
        content.resize(std::max(content.size(), offset + stored.size()));
        std::ranges::copy(stored, &content[offset]);
    }
    if (!content.empty())
        check_entry_point(elf.header.e_entry, segments.front());
    const uint64_t bss_size = memory_size - content.size();
    return {std::move(content), bss_size};
}

flat_kernel read_kernel(const std::string& path, uint32_t bss_size) {
    bytes content = read_file(path);
    flat_kernel kernel = is_elf(content) ? flatten(parse_arm_elf(std::move(content)))
                                         : flat_kernel{std::move(content), bss_size};
    if (kernel.content.empty())
        throw std::runtime_error("the kernel " + path + " is empty");

    const uint64_t memory_size = kernel.content.size() + kernel.bss_size;
    if (memory_size > UINT32_MAX)
        throw std::runtime_error("the kernel and its zero-filled memory do not fit in 4 GiB");
    if (memory_size > KERNEL_AREA_CAPACITY)
        std::cerr << "warning: the kernel needs " << memory_size << " bytes and UEFI boots at most "
                  << KERNEL_AREA_CAPACITY << ": this image boots only from a boot loader\n";
    return kernel;
}

} // namespace

int main(int argc, char** argv) try {
    if (argc != 4)
        throw std::runtime_error("usage: flatten_kernel KERNEL BSS_SIZE FLAT_FILE");
    const flat_kernel kernel = read_kernel(argv[1], parse_size(argv[2]));
    write_file(argv[3], kernel.content);
    std::cout << kernel.bss_size << '\n';
    return 0;
} catch (const std::exception& failure) {
    std::cerr << "error: " << failure.what() << '\n';
    return 1;
}
