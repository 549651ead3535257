// Images for the tests, made by the script that `make image` runs.
#pragma once

#include "image/tools/elf_file.h"
#include "tests/support/commands.h"

struct packed_image {
    bytes kernel;
    bytes file;
    elf_file elf;

    // The link address of a symbol.
    uint32_t operator[](const std::string& symbol) const;
};

// Real ARM code of any size up to that of U-Boot, which starts as tests/target/probe_kernel.S.
bytes make_kernel(size_t size, uint32_t address_to_peek = 0);

bytes target_program(const std::string& name);
file_path target_library(const std::string& name);

arguments pack_command(const std::string& kernel, const std::string& output,
                       const std::string& bss_size, const arguments& linker_arguments = {});
packed_image pack(const bytes& kernel, uint32_t bss_size = 0,
                  const arguments& linker_arguments = {});

// Linker arguments that send the start-up's texts to the serial port of QEMU's virt board.
arguments with_recording_sink();

// A tree with one bank of RAM, of which only the part from usable_start up may be used.
bytes tree_with_ram_from(uint32_t usable_start);
