// Boots under QEMU that end in tests/target/probe_kernel.S. The guest's RAM is a file, which starts
// out dirty and can be read once the emulator has gone.
#pragma once

#include "tests/support/commands.h"

#include <map>
#include <optional>
#include <span>

constexpr uint32_t user_mode = 0x10;
constexpr uint32_t fiq_mode = 0x11;
constexpr uint32_t svc_mode = 0x13;
constexpr uint32_t hyp_mode = 0x1a;
constexpr uint32_t system_mode = 0x1f;

// Written by the probe, in this order.
struct hand_over_state {
    uint32_t r0, r1, r2, pc, sp, cpsr, stopwatch_ticks, sctlr, midr, peeked;
    uint32_t hsctlr, hvbar, hcr, hcptr, hstr, hdcr, vpidr; // in Hyp mode
    uint32_t icc_hsre, ich_hcr;                            // and with the GIC's system registers
};

// Read by tests/target/test_loader.S, in this order.
struct loader_orders {
    uint32_t r0, r1, r2, entry;
    uint32_t mode = svc_mode; // a machine that starts in Hyp mode stays there
    uint32_t breakpoint = 0;
    uint32_t breakpoint_handler = 0;
};

struct machine_setup {
    std::string board = "virt,highmem=off";
    std::string cpu = "cortex-a15";
    uint32_t ram_start = 0x40000000;
    uint32_t ram_mib = 256;
    std::map<uint32_t, bytes> memory;
    arguments options;
    std::string typed; // on the serial console
    int seconds = 120;

    void add_options(const arguments& more);
    void start_in_hyp_mode();
    void start_in_test_loader(const loader_orders& orders);
    void start_in_edk2();
    void start_in_u_boot(const std::string& commands);
};

class qemu_machine {
public:
    // Holds the RAM and whatever files the options name.
    scratch_folder folder;
    std::string console;

    // Throws unless the boot reaches the probe.
    hand_over_state boot(const machine_setup& setup);
    std::optional<hand_over_state> try_boot(const machine_setup& setup);

    bytes read(uint64_t address, size_t size) const;
    uint32_t word(uint64_t address) const;

private:
    uint32_t ram_start = 0;
};
