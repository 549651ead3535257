/*
 * Boots a machine_setup under QEMU and returns the state that the probe kernel left in
 * hand_over.bin. The start_in methods add options, memory contents or typed keys to the setup,
 * which try_boot then turns into a RAM file and a command line. The guest shares that file, so
 * read and word can look into its memory after the emulator has ended, counting from the RAM start
 * of the latest boot.
 */
#include "tests/support/qemu.h"

#include "tests/support/packed_image.h"
#include "tests/support/raw_bytes.h"

#include <fstream>

namespace {

constexpr uint32_t mib = 1 << 20;
constexpr uint32_t dirty_mib = 256;

// Above the tree that QEMU puts at the start of RAM, and below everything that the tests place.
constexpr uint32_t test_loader_offset = 4 * mib;
constexpr size_t loader_orders_offset = 0x20;

void write_ram(const file_path& file, const machine_setup& setup) {
    std::ofstream ram(file, std::ios::binary);
    const std::string dirt(mib, '\xa5');
    for (uint32_t count = 0; count < dirty_mib; ++count)
        ram << dirt;
    for (const auto& [address, content] : setup.memory) {
        // Offsets count from the start of RAM: content for 0x40400000 lands 4 MiB into the file
        // when RAM starts at 0x40000000. An address below ram_start would wrap around.
        ram.seekp(address - setup.ram_start);
        ram.write(reinterpret_cast<const char*>(content.data()), std::ssize(content));
    }
    // Closing flushes the buffer, so the check below also catches a write that fails this late.
    ram.close();
    if (!ram)
        throw std::runtime_error("cannot write the guest's RAM");
    // Cuts the dirt down to a smaller RAM, or extends the file with zeros to a larger one. The
    // product needs 64 bits, since 4096 MiB would come out as 0 in 32.
    std::filesystem::resize_file(file, uint64_t{setup.ram_mib} * mib);
}

} // namespace

void machine_setup::add_options(const arguments& more) {
    options.insert(options.end(), more.begin(), more.end());
}

void machine_setup::start_in_hyp_mode() {
    // Appends to the board's name, so a board assigned after this call would drop the option.
    board += ",virtualization=on";
}

void machine_setup::start_in_test_loader(const loader_orders& orders) {
    const uint32_t address = ram_start + test_loader_offset;
    memory[address] = target_program("test_loader");
    // Overwrites 28 bytes within the loader, which must therefore be at least 60 bytes long and
    // keep that place free.
    memcpy(&memory[address][loader_orders_offset], &orders, sizeof orders);
    add_options({"-device", "loader,cpu-num=0,addr=0x" + hex(address)});
}

void machine_setup::start_in_edk2() {
    add_options({"-drive", "if=pflash,format=raw,readonly=on,file=/usr/share/AAVMF/AAVMF32_CODE.fd",
                 "-drive",
                 "if=pflash,format=raw,snapshot=on,file=/usr/share/AAVMF/AAVMF32_VARS.fd"});
}

// The first keys stop the countdown, and some may be lost while the serial port is set up.
void machine_setup::start_in_u_boot(const std::string& commands) {
    add_options({"-bios", u_boot_binary});
    // When the commands return to the prompt, poweroff ends the emulator before the time limit
    // does.
    typed = std::string(64, ' ') + "\n" + commands + "; poweroff\n";
}

std::optional<hand_over_state> qemu_machine::try_boot(const machine_setup& setup) {
    ram_start = setup.ram_start;
    write_ram(folder / "ram", setup);
    // A file left by an earlier boot of this machine would pass for the result of this one.
    std::filesystem::remove(folder / "hand_over.bin");

    const std::string size = std::to_string(setup.ram_mib) + "M";
    arguments command = {"env", "QEMU_AUDIO_DRV=none", "qemu-system-arm", "-cpu", setup.cpu, "-m",
                         size};
    for (const arguments& more : {
             arguments{"-M", setup.board + ",memory-backend=ram"},
             arguments{"-object", "memory-backend-file,id=ram,mem-path=ram,share=on,size=" + size},
             arguments{"-nic", "none", "-display", "none", "-serial", "stdio", "-semihosting"},
             setup.options,
         })
        command.insert(command.end(), more.begin(), more.end());

    const command_result result = try_command(folder, command, setup.typed, setup.seconds);
    console = result.output;
    if (result.status != 0)
        throw std::runtime_error("QEMU failed or ran out of time:\n" + console);
    // QEMU ended normally but the probe left nothing. That is an answer for the caller to judge,
    // not an error.
    if (!std::filesystem::exists(folder / "hand_over.bin"))
        return std::nullopt;
    return number_at<hand_over_state>(read_file(folder / "hand_over.bin"), 0);
}

hand_over_state qemu_machine::boot(const machine_setup& setup) {
    const std::optional<hand_over_state> state = try_boot(setup);
    if (!state)
        throw std::runtime_error("the kernel never ran:\n" + console);
    return *state;
}

bytes qemu_machine::read(uint64_t address, size_t size) const {
    std::ifstream ram(folder / "ram", std::ios::binary);
    bytes content(size);
    ram.seekg(static_cast<std::streamoff>(address - ram_start));
    // An address below RAM gives a negative offset, where the seek fails, and one too high gives a
    // short read. Both end here.
    if (!ram.read(reinterpret_cast<char*>(content.data()), std::ssize(content)))
        throw std::runtime_error("0x" + hex(address) + " is not in RAM");
    return content;
}

uint32_t qemu_machine::word(uint64_t address) const {
    return number_at(read(address, 4), 0);
}
