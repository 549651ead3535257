// The shipped image under QEMU, entered as a boot loader would.

#include "tests/support/packed_image.h"
#include "tests/support/qemu.h"
#include "tests/support/raw_bytes.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t assumed_start = 0x48000000;
// Differs from the boundary that is assumed without a tree, so a kernel at moved_start + 0x8000
// shows that the tree was read.
constexpr uint32_t moved_start = 0x48400000;
constexpr uint32_t tree_address = 0x4f000000;
constexpr uint32_t machine_number = 0x8e0;
constexpr uint32_t kernel_size = 300'000;

constexpr uint32_t mode_and_masks = 0xff;
constexpr uint32_t irq_and_fiq_masked = 0xc0;
// SCTLR bits 0, 2 and 12: the MMU, the data cache and the instruction cache. At the hand-over the
// last must be on and the others off.
constexpr uint32_t mmu_and_caches = 0x1005;
constexpr uint32_t only_instruction_cache = 0x1000;

struct Boot : testing::Test {
    packed_image image = pack(make_kernel(kernel_size));
    qemu_machine machine;
    machine_setup setup;
    // r0 starts as junk, so that the 0 expected at the hand-over must come from the start-up.
    loader_orders orders = {.r0 = 0xdeadbeef, .r1 = machine_number, .r2 = 0};

    void pass(const bytes& tree_or_tags) {
        setup.memory[tree_address] = tree_or_tags;
        orders.r2 = tree_address;
    }

    // Works on a copy of setup, so a test can boot several times at different bases without an
    // earlier image left in memory.
    hand_over_state boot(uint32_t base, const std::string& entry = "image_start") {
        machine_setup this_boot = setup;
        this_boot.memory[base] = image.file;
        orders.entry = base + image[entry];
        this_boot.start_in_test_loader(orders);
        return machine.boot(this_boot);
    }

    void expect_kernel(const hand_over_state& state, uint32_t ram_start, uint32_t r1,
                       uint32_t r2) const {
        EXPECT_EQ(hex(state.pc), hex(ram_start + 0x8000));
        EXPECT_TRUE(machine.read(state.pc, image.kernel.size()) == image.kernel);
        EXPECT_EQ(state.r0, 0U);
        EXPECT_EQ(state.r1, r1);
        EXPECT_EQ(state.r2, r2);
        EXPECT_EQ(state.sctlr & mmu_and_caches, only_instruction_cache);
    }

    void expect_svc_hand_over(const hand_over_state& state, uint32_t ram_start) const {
        expect_kernel(state, ram_start, machine_number, orders.r2);
        EXPECT_EQ(state.cpsr & mode_and_masks, svc_mode | irq_and_fiq_masked);
    }

    void expect_hyp_registers(const hand_over_state& state, uint32_t final_base) const {
        EXPECT_EQ(state.cpsr & mode_and_masks, hyp_mode | irq_and_fiq_masked);
        EXPECT_EQ(state.hvbar, final_base + image["startup_hyp_vectors"]);
        EXPECT_EQ(state.hsctlr | state.hcr | state.hcptr | state.hstr, 0U);
        EXPECT_EQ(state.hdcr, 2U);
        EXPECT_EQ(state.vpidr, state.midr);
    }

    // Works because the stack pointer is back at the top of the start-up stack at the hand-over,
    // and that stack moves with the image.
    uint32_t final_base(const hand_over_state& state) const {
        return state.sp - image["startup_stack_top"];
    }
};

TEST_F(Boot, FromAnyModeButHypTheKernelStartsInSvc) {
    pass(tree_with_ram_from(moved_start));
    for (const uint32_t mode : {svc_mode, user_mode, fiq_mode, system_mode}) {
        SCOPED_TRACE("mode " + hex(mode));
        orders.mode = mode;
        expect_svc_hand_over(boot(0x49000000), moved_start);
    }
}

TEST_F(Boot, ImageMovesOnlyWhenTheKernelWouldOverwriteIt) {
    pass(tree_with_ram_from(moved_start));
    const uint32_t kernel = moved_start + 0x8000;
    // The heap's 0x10000 bytes above the stack top then end at kernel - 0x4000, where the page
    // table begins.
    const uint32_t highest_below = kernel - 0x14000 - image["startup_stack_top"];
    // The code that still runs after relocation then starts right at the kernel's end; what lies
    // below it may be overwritten.
    const uint32_t lowest_above = kernel + kernel_size - image["startup_after_relocation"];
    const struct {
        const char* what;
        uint32_t base;
        bool relocates;
    } cases[] = {
        {"below", 0x44000000, false},
        {"with heap and table just below", highest_below, false},
        {"a little higher", highest_below + 8, true},
        {"across the kernel address", kernel - 0x10000, true},
        {"on the kernel", kernel, true},
        {"with its code just above", lowest_above, false},
        {"a little lower", lowest_above - 4, true},
        {"above", 0x4c000000, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        const hand_over_state state = boot(test.base);
        expect_svc_hand_over(state, moved_start);
        EXPECT_EQ(final_base(state) != test.base, test.relocates);
    }

    // The kernel's end moves up by one byte, onto that code, so the same base now has to relocate.
    image = pack(make_kernel(kernel_size + 1));
    const hand_over_state state = boot(lowest_above);
    expect_svc_hand_over(state, moved_start);
    EXPECT_NE(final_base(state), lowest_above) << "one byte more of kernel";
}

TEST_F(Boot, WithoutATreeRamStartsAtThe128MiBBoundaryBelowTheImage) {
    // 0x4e000000 rounded down to a multiple of 0x8000000 is 0x48000000.
    expect_svc_hand_over(boot(0x4e000000), assumed_start);

    // Boot tags are no tree, so the RAM start again comes from the image's address.
    const bytes boot_tags = join(2U, 0x54410001U, 0U, 0U);
    pass(boot_tags);
    expect_svc_hand_over(boot(assumed_start + 0x8000), assumed_start);
    EXPECT_EQ(machine.read(tree_address, boot_tags.size()), boot_tags);
}

TEST_F(Boot, FromHypTheKernelStartsInHyp) {
    setup.start_in_hyp_mode();
    const hand_over_state state = boot(0x49000000);
    expect_kernel(state, assumed_start, machine_number, 0);
    expect_hyp_registers(state, 0x49000000);
}

TEST_F(Boot, FromHypWithRelocationAndTheGicSystemRegisters) {
    setup.start_in_hyp_mode();
    setup.board += ",gic-version=3";
    setup.cpu = "max";
    // The image starts 0x2000 bytes before the kernel's end, at 0x4804f3e0, which forces a
    // relocation.
    const uint32_t base = assumed_start + 0x8000 + kernel_size / 32 * 32 - 0x2000;
    const hand_over_state state = boot(base);
    expect_kernel(state, assumed_start, machine_number, 0);

    // The copy goes behind the unpacked kernel and a margin, rounded down to 256 bytes. It begins
    // with the 32-byte line that holds startup_restart, so the base it implies lies that offset
    // lower.
    const uint32_t copy = (state.pc + kernel_size + image["relocation_margin"]) & ~0xffU;
    expect_hyp_registers(state, copy - (image["startup_restart"] & ~0x1fU));
    EXPECT_EQ(state.icc_hsre & 9, 9U);
    EXPECT_EQ(state.ich_hcr, 0U);
}

TEST_F(Boot, OnACoreWithoutTheVirtualizationExtension) {
    setup = {.board = "vexpress-a9", .cpu = "cortex-a9", .ram_start = 0x60000000};
    // 0x68008000 lies in the second 128 MiB of this board's RAM, so the start is taken as
    // 0x68000000 and not as ram_start.
    expect_svc_hand_over(boot(0x68008000), 0x68000000);
}

TEST_F(Boot, StubEntryWithTheMmuOffKeepsTheModeAndMasks) {
    pass(tree_with_ram_from(moved_start));
    // This entry takes the kernel's address in r0 and the tree in r1, and that address wins over
    // the RAM start in the tree. pass still puts the tree into memory, though the r2 it set is
    // replaced here.
    orders = {.r0 = 0x4a008000, .r1 = tree_address, .r2 = 200};
    const hand_over_state svc = boot(0x49000000, "stub_enter_startup");
    expect_kernel(svc, 0x4a000000, 0xffffffff, tree_address);
    EXPECT_EQ(svc.cpsr & mode_and_masks, svc_mode);

    setup.start_in_hyp_mode();
    const hand_over_state hyp = boot(0x49000000, "stub_enter_startup");
    expect_kernel(hyp, 0x4a000000, 0xffffffff, tree_address);
    expect_hyp_registers(hyp, 0x49000000);
}

TEST_F(Boot, FromUBootByTheHeaderWords) {
    setup.memory[0x40400000] = image.file;
    setup.start_in_u_boot("bootz 0x40400000 - $fdtcontroladdr");
    const hand_over_state state = machine.boot(setup);
    // U-Boot chooses r1 and r2, so they are compared with themselves. The next check shows that r2
    // leads to a tree: 0xedfe0dd0 is the magic number d00dfeed read little-endian.
    expect_kernel(state, 0x40000000, state.r1, state.r2);
    EXPECT_EQ(machine.word(state.r2), 0xedfe0dd0);
    EXPECT_EQ(state.cpsr & mode_and_masks, svc_mode | irq_and_fiq_masked);
}

} // namespace
