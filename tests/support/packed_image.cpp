/*
 * Makes the kernels, images and device trees that the tests boot. pack writes a kernel to a
 * scratch folder, runs the pack script there and returns the kernel together with the image and
 * its parsed ELF file, in which symbols are looked up by name.
 */
#include "tests/support/packed_image.h"

#include "tests/support/raw_bytes.h"

uint32_t packed_image::operator[](const std::string& symbol) const {
    return symbol_value(elf, symbol);
}

bytes make_kernel(size_t size, uint32_t address_to_peek) {
    bytes probe = target_program("probe_kernel");
    // The probe's last word gives way to the address, so the probe has to end in a word kept for
    // it.
    probe.resize(probe.size() - sizeof address_to_peek);
    bytes kernel = join(probe, address_to_peek, read_file(u_boot_binary));
    // Cuts U-Boot's tail off. A size beyond both parts would add zeros instead.
    kernel.resize(size);
    return kernel;
}

bytes target_program(const std::string& name) {
    return read_file(build_folder / "target" / (name + ".bin"));
}

file_path target_library(const std::string& name) {
    return build_folder / "target" / ("lib" + name + ".a");
}

arguments pack_command(const std::string& kernel, const std::string& output,
                       const std::string& bss_size, const arguments& linker_arguments) {
    arguments command = {source_folder / "image/pack.sh", build_folder, kernel, output, bss_size};
    command.insert(command.end(), linker_arguments.begin(), linker_arguments.end());
    return command;
}

packed_image pack(const bytes& kernel, uint32_t bss_size, const arguments& linker_arguments) {
    const scratch_folder folder;
    folder.write("kernel", kernel);
    run_command(folder,
                pack_command("kernel", "image", std::to_string(bss_size), linker_arguments));
    // The files are read while the folder still exists, as its destructor runs after the result is
    // built.
    return {kernel, read_file(folder / "image"), parse_arm_elf(read_file(folder / "image.elf"))};
}

arguments with_recording_sink() {
    // The undefined symbol has to come before the library, so that the linker takes the member
    // that defines it from the archive.
    return {"-Wl,--undefined=startup_character_sink", target_library("recording_sink")};
}

bytes tree_with_ram_from(uint32_t usable_start) {
    // Addresses and sizes take two cells each, so <0 0 1 0> is 4 GiB from address 0. The usable
    // range is 64 MiB long.
    return compile_tree("#address-cells = <2>; #size-cells = <2>;"
                        "memory { device_type = \"memory\"; reg = <0 0 1 0>; };"
                        "chosen { torva,usable-memory-range = <0 0x" +
                        hex(usable_start) + " 0 0x4000000>; };");
}
