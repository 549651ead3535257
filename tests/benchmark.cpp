// Measures the image against its budgets. QEMU counts instructions, so every run gives the same
// figures. Ends with status 1 when a budget is exceeded.

#include "tests/support/packed_image.h"
#include "tests/support/qemu.h"
#include "tests/support/raw_bytes.h"
#include "tests/support/traced_cpu.h"

#include <future>
#include <iomanip>
#include <iostream>

namespace {

// With -icount shift=0 an instruction takes 1 ns, and the virt board's timer runs at 62.5 MHz.
constexpr double instructions_per_tick = 16;

constexpr uint32_t ram_start = 0x48000000;
constexpr uint32_t kernel_address = ram_start + 0x8000;
constexpr uint32_t clear_of_the_kernel = 0x4c000000;
constexpr uint32_t on_the_kernel = kernel_address + 0x8000; // but not on the breakpoint
constexpr uint32_t probe_address = 0x47000000;
constexpr uint32_t tree_address = 0x46000000;

constexpr size_t large_kernel_size = 25'799'112;

double cost_per_byte(machine_setup setup, const packed_image& image, qemu_machine& machine) {
    setup.add_options({"-icount", "shift=0,sleep=off", "-rtc", "clock=vm,base=2000-01-01"});
    setup.seconds = 900;
    const hand_over_state state = machine.boot(setup);
    const uint32_t kernel = state.pc == probe_address ? kernel_address : state.pc;
    if (machine.read(kernel, image.kernel.size()) != image.kernel)
        throw std::runtime_error("the kernel was not unpacked correctly");
    return state.stopwatch_ticks * instructions_per_tick / static_cast<double>(image.kernel.size());
}

// A breakpoint on the kernel's first byte leads to the probe, so the payload can be anything.
double cost_from_boot_loader(const packed_image& image, uint32_t base) {
    machine_setup setup;
    setup.memory = {{base, image.file},
                    {probe_address, target_program("probe_kernel")},
                    {tree_address, tree_with_ram_from(ram_start)}};
    setup.start_in_test_loader({.r2 = tree_address,
                                .entry = base,
                                .breakpoint = kernel_address,
                                .breakpoint_handler = probe_address});
    qemu_machine machine;
    return cost_per_byte(setup, image, machine);
}

// From the PE entry, so with the firmware's services but without its loading of the file.
double cost_from_uefi(const bytes& kernel) {
    const packed_image image =
        pack(kernel, 0,
             {"-Wl,--wrap=uefi_image_entry,--undefined=__wrap_uefi_image_entry",
              target_library("timed_entry")});
    qemu_machine machine;
    machine_setup setup;
    setup.start_in_edk2();
    setup.add_options({"-kernel", machine.folder.write("image", image.file)});
    return cost_per_byte(setup, image, machine);
}

// Copies of the same code, each with other low bits in its bytes: as hard to pack as the first, and
// no mere repetition of it. Calls stay calls, for the sake of the branch filter.
bytes make_large_kernel(const bytes& code) {
    constexpr uint8_t call_opcode = 0xeb;
    bytes kernel = target_program("probe_kernel");
    for (size_t position = 0; kernel.size() < large_kernel_size; position += 4) {
        const auto copy = static_cast<uint8_t>(position / code.size());
        uint32_t word = number_at(code, position % code.size());
        const uint32_t changed = word ^ (copy * 0x01010101U);
        if (word >> 24 != call_opcode && changed >> 24 != call_opcode)
            word = changed;
        append_part(kernel, word);
    }
    return kernel;
}

struct memory_use {
    uint32_t heap;
    uint32_t stack;
};

memory_use measure_memory_use() {
    const packed_image image = pack(make_kernel(20'000));
    const uint32_t base = clear_of_the_kernel;
    const uint32_t stack_top = base + image["startup_stack_top"];
    const uint32_t heap_next = base + image["heap_next"];
    uint32_t lowest_sp = stack_top;
    uint32_t highest_heap_next = stack_top;

    traced_cpu cpu;
    cpu.load(base, image.file);
    cpu.load(tree_address, tree_with_ram_from(ram_start));
    cpu.set_reg(2, tree_address);
    cpu.on_instruction = [&](uint32_t) {
        // While the start-up works out its stack pointer, that register holds a mere distance.
        if (const uint32_t sp = cpu.reg(traced_cpu::sp); sp > base)
            lowest_sp = std::min(lowest_sp, sp);
    };
    cpu.on_write = [&](uint32_t address, uint32_t value) {
        if (address == heap_next)
            highest_heap_next = std::max(highest_heap_next, value);
    };
    if (!cpu.run(base, kernel_address))
        throw std::runtime_error("the boot halted");
    return {.heap = highest_heap_next - stack_top, .stack = stack_top - lowest_sp};
}

struct figure {
    std::string name;
    double value;
    double budget;
    int decimals;
};

bool print_table(const std::vector<figure>& figures) {
    bool within_budgets = true;
    std::cout << std::left << std::setw(64) << "figure" << std::right << std::setw(10) << "measured"
              << std::setw(10) << "at most" << '\n';
    for (const figure& row : figures) {
        const bool is_within = row.value <= row.budget;
        std::cout << std::left << std::setw(64) << row.name << std::right << std::fixed
                  << std::setprecision(row.decimals) << std::setw(10) << row.value << std::setw(10)
                  << row.budget << (is_within ? "" : "  EXCEEDED") << '\n';
        within_budgets = within_budgets && is_within;
    }
    return within_budgets;
}

} // namespace

int main() try {
    const packed_image image = pack(read_file(u_boot_binary));
    const double in_place = cost_from_boot_loader(image, clear_of_the_kernel);
    const double relocated = cost_from_boot_loader(image, on_the_kernel);
    const memory_use use = measure_memory_use();

    const bytes large_kernel = make_large_kernel(image.kernel);
    auto large_from_uefi = std::async(std::launch::async, cost_from_uefi, large_kernel);
    const packed_image large = pack(large_kernel);
    auto large_relocated =
        std::async(std::launch::async, cost_from_boot_loader, large, on_the_kernel);

    const std::string large_name =
        "  a kernel of " + std::to_string(large_kernel.size()) + " bytes";
    const bool within_budgets = print_table({
        {"instructions per byte, u-boot.bin", in_place, 102, 2},
        {"  with relocation", relocated, in_place * 1.01, 2},
        {large_name, cost_from_boot_loader(large, clear_of_the_kernel), in_place, 2},
        {large_name + ", with relocation", large_relocated.get(), relocated, 2},
        {large_name + ", from UEFI", large_from_uefi.get(), relocated, 2},
        {"code, bytes", image["loader_info_table"] - 4096.0, 49'168, 0},
        {"decoder heap, bytes", static_cast<double>(use.heap), 29'720, 0},
        {"start-up stack, bytes", static_cast<double>(use.stack), 2'048, 0},
    });
    return within_budgets ? 0 : 1;
} catch (const std::exception& failure) {
    std::cerr << "error: " << failure.what() << '\n';
    return 1;
}
