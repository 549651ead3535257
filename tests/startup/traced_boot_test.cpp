// Whole boots on the processor that models the caches, for what QEMU would forgive.

#include "tests/support/packed_image.h"
#include "tests/support/raw_bytes.h"
#include "tests/support/traced_cpu.h"

#include <gmock/gmock.h>

namespace {

using testing::HasSubstr;

constexpr uint32_t ram_start = 0x80200000;
constexpr uint32_t kernel_address = ram_start + 0x8000;
constexpr uint32_t tree_address = 0x70000000;
constexpr uint32_t machine_number = 0x1234;

// Ends on the last byte of 256, where rounding takes most from the copy's address.
constexpr size_t kernel_size = 0x8ff;

const packed_image& image() {
    static const packed_image packed = pack(make_kernel(kernel_size), 0, with_recording_sink());
    return packed;
}

struct traced_boot : traced_cpu {
    bytes tree = tree_with_ram_from(ram_start);
    bool caches_on_at_restart = false;
    bool caches_on_while_unpacking = true;

    bool start(uint32_t base, const std::string& entry, uint32_t kernel, const bytes& file) {
        load(base, file);
        load(tree_address, tree);
        const auto caches_are_on = [this] {
            return (registers[in_hyp_mode ? cp15::hsctlr : cp15::sctlr] & 5) == 5;
        };
        on_instruction = [&, restart = base + image()["startup_restart"]](uint32_t address) {
            if (address == restart)
                caches_on_at_restart = caches_are_on();
        };
        on_write = [&](uint32_t address, uint32_t) {
            if (address == kernel)
                caches_on_while_unpacking = caches_are_on();
        };
        return run(base + image()[entry], kernel, number_at(image().kernel, 0));
    }

    bool from_boot_loader(uint32_t base, uint32_t kernel = kernel_address,
                          const bytes& file = image().file) {
        set_reg(1, machine_number);
        set_reg(2, tree_address);
        return start(base, "image_start", kernel, file);
    }

    void expect_hand_over(uint32_t kernel, uint32_t machine) {
        EXPECT_EQ(reg(0), 0U);
        EXPECT_EQ(reg(1), machine);
        EXPECT_EQ(reg(2), tree_address);
        EXPECT_EQ(read(kernel, kernel_size), image().kernel);
        EXPECT_TRUE(is_clean(kernel, kernel_size));
        EXPECT_TRUE(caches_on_while_unpacking);
        EXPECT_EQ(registers[in_hyp_mode ? cp15::hsctlr : cp15::sctlr] & 5, 0U);
        EXPECT_EQ(serial_output, "Uncompressing Torva... done, booting the kernel.\n");
    }

    // Where the image that unpacked the kernel starts.
    uint32_t final_base() const {
        return reg(sp) - image()["startup_stack_top"];
    }
};

uint32_t relocated_base(uint32_t base, uint32_t kernel = kernel_address) {
    const uint32_t copy = (kernel + kernel_size + image()["relocation_margin"]) & ~0xffU;
    return base + copy - ((base + image()["startup_restart"]) & ~0x1fU);
}

TEST(TracedBoot, CachesGoOnAsEarlyAsIsSafeAndEverythingIsCleanedBeforeItRuns) {
    const uint32_t decision = image()["startup_restart"] - 8;
    const uint32_t decision_limit = image()["zero_filled_end"] + 0x103ff8;
    const uint32_t lowest_without_move =
        kernel_address + kernel_size + 1 - image()["startup_after_relocation"];
    const struct {
        const char* what;
        uint32_t base;
        bool caches_early, relocates;
    } cases[] = {
        {"far below, outside the window", 0x10000000, true, false},
        {"at the limit of the early decision", kernel_address - decision_limit, true, false},
        {"within that limit", kernel_address - decision_limit + 8, false, false},
        {"under the section table", kernel_address - 0x8000, false, true},
        {"deciding just below the kernel", kernel_address - decision - 4, false, true},
        {"deciding at the kernel address", kernel_address - decision, true, true},
        {"with the lowest copy there can be", lowest_without_move - 4, true, true},
        {"just above the kernel", lowest_without_move, true, false},
        {"far above, outside the window", 0xe0000000, true, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        traced_boot cpu;
        ASSERT_TRUE(cpu.from_boot_loader(test.base));
        cpu.expect_hand_over(kernel_address, machine_number);
        EXPECT_EQ(cpu.dirty_word_count(), 0U);
        EXPECT_EQ(cpu.caches_on_at_restart, test.caches_early);
        EXPECT_EQ(cpu.final_base(), test.relocates ? relocated_base(test.base) : test.base);
    }
}

TEST(TracedBoot, ImageAtAddressZeroUsesItsLinkValuesAsStored) {
    traced_boot cpu;
    ASSERT_TRUE(cpu.from_boot_loader(0));
    cpu.expect_hand_over(kernel_address, machine_number);
    EXPECT_EQ(cpu.read(0, image().file.size()), image().file);
    EXPECT_EQ(cpu.word(image()["kernel_address"]), kernel_address);
    EXPECT_EQ(cpu.word(image()["machine_number"]), machine_number);
    EXPECT_EQ(cpu.word(image()["heap_start"]), image()["startup_stack_top"]);
    EXPECT_EQ(cpu.word(image()["heap_end"]), image()["startup_stack_top"] + 0x10000);
    EXPECT_EQ(cpu.word(image()["heap_live_count"]), 0U);
}

TEST(TracedBoot, KernelMayLieAtEitherEndOfTheAddressSpace) {
    for (const uint32_t start : {0x00000000U, 0xf8000000U, 0xffe00000U}) {
        traced_boot cpu;
        cpu.tree = tree_with_ram_from(start);
        ASSERT_TRUE(cpu.from_boot_loader(start, start + 0x8000));
        cpu.expect_hand_over(start + 0x8000, machine_number);
    }
}

TEST(TracedBoot, ProcessorWithoutRoutinesKeepsItsControlRegister) {
    traced_boot cpu;
    cpu.registers[cp15::midr] = 0;
    ASSERT_TRUE(cpu.from_boot_loader(0x81000000));
    EXPECT_EQ(cpu.trace, "");
    EXPECT_EQ(cpu.read(kernel_address, kernel_size), image().kernel);
}

TEST(TracedBoot, HypVectorsMoveWithTheImage) {
    traced_boot cpu;
    cpu.in_hyp_mode = true;
    const uint32_t base = kernel_address - 0x1000;
    ASSERT_TRUE(cpu.from_boot_loader(base));
    cpu.expect_hand_over(kernel_address, machine_number);
    EXPECT_TRUE(cpu.in_hyp_mode);

    const auto set_vectors = [&](const char* table) {
        return "hvc " + cp15::hvbar + "=" + hex(relocated_base(base) + image()[table]) + " ";
    };
    EXPECT_THAT(cpu.trace, HasSubstr(set_vectors("hyp_vector_table")));
    EXPECT_THAT(cpu.trace, testing::EndsWith(set_vectors("startup_hyp_vectors") + "hvc "));
}

TEST(TracedBoot, StubEntryCleansWhatTheFirmwareLeftInTheCache) {
    constexpr uint32_t base = 0x9f000000;
    constexpr uint32_t thumb_exceptions = 1 << 30;
    for (const bool hyp : {false, true}) {
        for (const bool mmu : {false, true}) {
            SCOPED_TRACE(testing::Message() << "Hyp " << hyp << ", MMU " << mmu);
            traced_boot cpu;
            cpu.in_hyp_mode = hyp;
            cpu.registers[hyp ? cp15::hsctlr : cp15::sctlr] =
                thumb_exceptions | (mmu ? 0x1025 : 0x20);
            if (mmu) {
                cpu.keep_in_data_cache(base, image().file.size());
                cpu.keep_in_data_cache(tree_address, cpu.tree.size());
            }
            cpu.set_reg(0, kernel_address);
            cpu.set_reg(1, tree_address);
            cpu.set_reg(2, static_cast<uint32_t>(cpu.tree.size()));
            ASSERT_TRUE(cpu.start(base, "stub_enter_startup", kernel_address, image().file));

            cpu.expect_hand_over(kernel_address, 0xffffffff);
            EXPECT_TRUE(cpu.is_clean(tree_address, cpu.tree.size()));
            EXPECT_EQ(cpu.in_hyp_mode, hyp);
            EXPECT_EQ(cpu.registers.contains(cp15::ttbr0), !mmu);
            if (hyp) {
                EXPECT_EQ(cpu.registers[cp15::hsctlr], mmu ? 0x1020U : 0U);
                EXPECT_EQ(cpu.registers[cp15::hvbar], base + image()["startup_hyp_vectors"]);
            }
        }
    }
}

TEST(Halt, DamagedPayloadEndsInItsMessage) {
    const std::map<uint32_t, std::string> cases = {
        {0, "Input is not in the XZ format (wrong magic bytes)"},
        {200, "XZ-compressed data is corrupt"},
    };
    for (const auto& [offset, message] : cases) {
        bytes damaged = image().file;
        damaged[image()["payload_start"] + offset] ^= 1;
        traced_boot cpu;
        EXPECT_FALSE(cpu.from_boot_loader(0x81000000, kernel_address, damaged));
        EXPECT_EQ(cpu.serial_output,
                  "Uncompressing Torva...\n\n" + message + "\n\n -- System halted");
    }
}

TEST(Halt, ReportsWorkBeforeTheAddressTableIsCorrected) {
    arguments linker_arguments = with_recording_sink();
    linker_arguments.push_back("-Wl,--undefined=report_buffer_overflow");
    const packed_image whole = pack(make_kernel(1024), 0, linker_arguments);
    const std::map<std::string, std::string> cases = {
        {"__aeabi_uidiv", "Attempting division by 0!"},
        {"report_buffer_overflow", "detected buffer overflow"},
    };
    for (const auto& [routine, message] : cases) {
        traced_cpu cpu;
        cpu.load(0x81000000, whole.file);
        cpu.set_reg(traced_cpu::sp, 0x82000000);
        cpu.set_reg(0, 7);
        cpu.set_reg(1, 0);
        EXPECT_FALSE(cpu.call(0x81000000 + whole[routine]));
        EXPECT_EQ(cpu.serial_output, "\n\n" + message + "\n\n -- System halted");
    }
}

} // namespace
