// The cache routines, as machine code, against processors that the test makes up.

#include "tests/support/packed_image.h"
#include "tests/support/traced_cpu.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

constexpr uint32_t load_address = 0x81000000;
constexpr uint32_t kernel_address = 0x80008000;
constexpr uint32_t caches_pending = 1;

const std::string enable = "cpu_caches_enable";
const std::string disable = "cpu_caches_disable";
const std::string clean = "cpu_caches_clean_range";

// A processor for each kind of row.
constexpr uint32_t mpu_v3 = 0x41807400;
constexpr uint32_t mpu_v4 = 0x41059461;
constexpr uint32_t v4 = 0x4401a102;
constexpr uint32_t v5tej = 0x41069265;
constexpr uint32_t fa526 = 0x66015261;
constexpr uint32_t v6 = 0x4107b362;
constexpr uint32_t v7 = 0x410fc075;

// Each of these is one entry of the trace: the coprocessor register that was written, the value in
// hexadecimal and a space, so that expected traces can be joined with +.
const std::string dsb = "c7,c10,4=0 ";
const std::string isb = "c7,c5,4=0 ";
const std::string drop_tlb = "c8,c7,0=0 ";
const std::string drop_icache = "c7,c5,0=0 ";
const std::string drop_dcache = "c7,c6,0=0 ";
const std::string drop_caches = "c7,c7,0=0 ";
const std::string drop_v3_cache = "c7,c0,0=0 ";
const std::string clean_dcache = "c7,c14,0=0 ";
const std::string v7_barriers = dsb + drop_icache + dsb + isb;

std::string control(uint32_t value) {
    return cp15::sctlr + "=" + hex(value) + " ";
}

const packed_image& image() {
    static const packed_image packed = pack(make_kernel(1024));
    return packed;
}

// A made-up processor with the image in its memory. The midr decides which row of the CPU table
// the routines take.
struct cache_bench : traced_cpu {
    uint32_t base;

    explicit cache_bench(uint32_t midr, uint32_t where = load_address) : base(where) {
        checks_fetches = false;
        registers[cp15::midr] = midr;
        registers[cp15::sctlr] = 0;
        // Bit 30 is the place of the Z flag, so a loop that tests and cleans ends at its first
        // reading.
        registers["c7,c14,3"] = 1U << 30; // the data cache is clean
        load(base, image().file);
    }

    // Also checks what every entry point promises about registers and memory.
    std::string perform(const std::string& entry, uint32_t r4 = kernel_address,
                        uint32_t start = 0x1000, uint32_t end = 0x1040) {
        // Registers that must come back unchanged; cpu_caches_enable alone may change r6. The
        // others start as junk, so that a routine cannot rely on them unnoticed.
        std::map<int, uint32_t> kept = {{4, r4}, {5, 0x55}, {7, 0x77}, {8, 0x88}, {sp, 0x5550}};
        if (entry != enable)
            kept[6] = 0x66;
        for (int number = 0; number < sp; ++number)
            set_reg(number, 0xdeadbeef);
        for (const auto& [number, value] : kept)
            set_reg(number, value);
        set_reg(0, start);
        set_reg(1, end);

        // Clears the flag in bit 0 as well: 0x80008001 leads to 0x80004000, as 0x80008000 does.
        const uint32_t table = (r4 - 0x4000) & ~0x3fffU;
        on_write = [&](uint32_t address, uint32_t) {
            // The subtraction is unsigned, so an address below the table wraps to a large number
            // and fails the same comparison.
            EXPECT_TRUE(entry == enable && address - table < 0x4000) << "wrote to " << hex(address);
        };
        EXPECT_TRUE(call(base + image()[entry]));
        for (const auto& [number, value] : kept)
            EXPECT_EQ(reg(number), value) << "r" << number;
        return trace;
    }
};

// Where a processor's slot lies in the table, and where it leads.
std::pair<uint32_t, uint32_t> follow_slot(uint32_t midr, const std::string& entry) {
    cache_bench cpu(midr);
    std::vector<uint32_t> path;
    cpu.on_instruction = [&](uint32_t address) { path.push_back(address - load_address); };
    cpu.perform(entry);
    // A slot without a routine returns to the caller and so is the last step. The 0 added here
    // keeps slot[1] within the vector and equals what the table test expects in that case.
    path.push_back(0);

    const uint32_t table = image()["cpu_type_table"];
    // The table has 19 rows of 20 bytes. The first address executed inside it is the slot that the
    // lookup chose.
    const auto slot =
        std::ranges::find_if(path, [&](uint32_t step) { return step - table < 19 * 20; });
    return {*slot - table, slot[1]};
}

TEST(CpuTypeTable, FirstMatchingRowPicksTheRoutines) {
    // A row matches when the MIDR under its mask equals its id. 0x41069265 & 0xff0ffff0 is
    // 0x41069260, the row for v5tej; the later row 0x00060000 would match as well, so the order
    // counts. The last row has a zero mask and catches the rest, without routines.
    const struct {
        uint32_t id, mask, example;
        std::string routines[3];
    } rows[] = {
        {0x41000000, 0xff00f000, 0x41560610, {}},
        {0x41007000, 0xfff8fe00, 0x41047100, {}},
        {0x41807200, 0xffffff00, 0x41807203, {"mmu_v4_on", "mmu_v4_off", ""}},
        {0x41007400, 0xff00ff00, mpu_v3, {"mpu_v3_on", "mpu_v3_off", "flush_v3"}},
        {0x41009400, 0xff00ff00, mpu_v4, {"mpu_v4_on", "mpu_v4_off", "mpu_v4_flush"}},
        {0x41069260, 0xff0ffff0, v5tej, {"mmu_v4_on", "mmu_v4_off", "flush_v5tej"}},
        {0x00007000, 0x0000f000, 0x120f7000, {}},
        {0x4401a100, 0xffffffe0, v4, {"mmu_v4_on", "mmu_v4_off", "flush_v4"}},
        {0x6901b110, 0xfffffff0, 0x6901b119, {"mmu_v4_on", "mmu_v4_off", "flush_v4"}},
        {0x56056900, 0xffffff00, 0x56056934, {"mmu_v4_on", "mmu_v4_off", "flush_v4"}},
        {0x56158000, 0xfffff000, 0x56158400, {"mmu_v4_on", "mmu_v4_off", "flush_v5tej"}},
        {0x56050000, 0xff0f0000, 0x56251311, {"mmu_v4_on", "mmu_v4_off", "flush_v5tej"}},
        {0x66015261, 0xff01fff1, fa526, {"mmu_fa526_on", "mmu_v4_off", "flush_fa526_cache"}},
        {0x00020000, 0x000f0000, 0x41129200, {"mmu_v4_on", "mmu_v4_off", "flush_v4"}},
        {0x00050000, 0x000f0000, 0x69052d06, {"mmu_v4_on", "mmu_v4_off", "flush_v4"}},
        {0x00060000, 0x000f0000, 0x4106a262, {"mmu_v4_on", "mmu_v4_off", "flush_v5tej"}},
        {0x0007b000, 0x000ff000, v6, {"mmu_v6_on", "mmu_v4_off", "flush_v6"}},
        {0x000f0000, 0x000f0000, v7, {"mmu_v7_on", "mmu_v7_off", "flush_v7"}},
        {0x00000000, 0x00000000, 0x00000000, {}},
    };
    const std::string entries[] = {enable, disable, clean};
    uint32_t offset = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE("MIDR " + hex(row.example));
        cache_bench cpu(row.example);
        EXPECT_EQ(cpu.word(load_address + image()["cpu_type_table"] + offset), row.id);
        EXPECT_EQ(cpu.word(load_address + image()["cpu_type_table"] + offset + 4), row.mask);
        for (uint32_t slot = 0; slot < 3; ++slot) {
            const uint32_t routine = row.routines[slot].empty() ? 0 : image()[row.routines[slot]];
            EXPECT_EQ(follow_slot(row.example, entries[slot]),
                      std::pair(offset + 8 + 4 * slot, routine));
        }
        offset += 20;
    }
}

TEST(CacheRoutines, IssueTheirOperationsInOrder) {
    const std::string table_and_domains = "c2,c0,0=80004000 c3,c0,0=ffffffff ";
    // TTBCR starts as all ones, so 7fffffe8 shows that bits 31, 4, 2, 1 and 0 are cleared and the
    // rest kept.
    const std::string v7_table = "c2,c0,0=80004000 c3,c0,0=fffffffd c2,c0,2=7fffffe8 ";
    // The starting SCTLR shows what is kept and what changes. Disabling from all ones clears bits
    // 0, 2 and 3, giving fffffff2, but on v7 bit 3 stays: fffffffa. On v7 bit 5 enables the
    // coprocessor barriers, so from 0 it is set first, with the isb instruction behind it. From
    // 0x1021 the MMU is already on and is turned off before the table changes.
    const struct {
        uint32_t midr;
        std::string entry;
        uint32_t sctlr;
        std::string operations;
    } cases[] = {
        {v4, enable, 0x100, dsb + drop_tlb + table_and_domains + control(0x513d) + drop_tlb},
        {v6, enable, 0x102,
         control(0x400100) + dsb + drop_tlb + table_and_domains + control(0x40513d) + drop_tlb},
        {fa526, enable, 0x100,
         drop_caches + dsb + drop_tlb + table_and_domains + control(0x110d) + drop_tlb},
        {v7, enable, 0x10000122, dsb + drop_tlb + v7_table + isb + control(0x40513d) + isb},
        {v7, enable, 0,
         control(0x20) + "isb " + dsb + drop_tlb + v7_table + isb + control(0x40503d) + isb},
        {v7, enable, 0x1021,
         control(0x1020) + isb + dsb + drop_tlb + v7_table + isb + control(0x40503d) + isb},
        {mpu_v4, enable, 0x100,
         "c6,c7,0=3f c6,c7,1=3f c2,c0,0=80 c2,c0,1=80 c3,c0,0=80 c5,c0,1=c000 c5,c0,0=c000 " + dsb +
             drop_icache + drop_dcache + control(0x112d) + drop_icache + drop_dcache},
        {mpu_v3, enable, 0x100,
         "c6,c7,0=3f c2,c0,0=80 c3,c0,0=80 c5,c0,0=c000 " + drop_v3_cache + control(0x10d) +
             drop_v3_cache},

        {v4, disable, ~0U, control(0xfffffff2) + drop_caches + drop_tlb},
        {v7, disable, ~0U, control(0xfffffffa) + drop_tlb + "c7,c5,6=0 " + dsb + isb},
        {mpu_v4, disable, ~0U, control(0xfffffff2) + dsb + drop_dcache + drop_icache},
        {mpu_v3, disable, ~0U, control(0xfffffff2) + drop_v3_cache},

        {mpu_v3, clean, 0, drop_v3_cache},
        {v4, clean, 0, drop_icache + drop_dcache + dsb},
        {v5tej, clean, 0, drop_icache + dsb},
        {fa526, clean, 0, clean_dcache + drop_icache + dsb},
        {v6, clean, 0, clean_dcache + drop_icache + "c7,c15,0=0 " + dsb},
        {v7, clean, 0, control(0x20) + "isb c7,c14,1=1000 " + v7_barriers},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.entry + " on " + hex(test.midr));
        cache_bench cpu(test.midr);
        cpu.registers[cp15::sctlr] = test.sctlr;
        cpu.registers[cp15::ttbcr] = ~0U;
        EXPECT_EQ(cpu.perform(test.entry), test.operations);
    }
}

TEST(CacheRoutines, V7WithoutAnMmuGetsCachesAndNoTable) {
    cache_bench cpu(v7);
    // The lowest four bits are 0: this core has no MMU. The result is 0x40503c, the usual 0x40503d
    // without bit 0.
    cpu.registers[cp15::id_mmfr0] = 0x00210030;
    cpu.registers[cp15::sctlr] = 0x20;
    EXPECT_EQ(cpu.perform(enable), dsb + isb + control(0x40503c) + isb);
    EXPECT_EQ(cpu.word(kernel_address - 0x4000), 0xa5a5a5a5);
}

TEST(CacheRoutines, OldCoresTurnTheMmuOnWithinOneLine) {
    cache_bench cpu(v4);
    uint32_t write_address = 0;
    // SCTLR leaves 0 with the write that turns the MMU on, so the last address stored here is that
    // of the writing instruction.
    cpu.on_instruction = [&](uint32_t address) {
        if (cpu.registers[cp15::sctlr] == 0)
            write_address = address;
    };
    cpu.perform(enable);
    // At the start of a 32-byte line, the write shares its line with the instructions right behind
    // it, which still have to run once the MMU is on.
    EXPECT_EQ(write_address % 32, 0U);
}

TEST(CacheRoutines, LeaveTheDataCacheAloneWhileCachesArePending) {
    const std::map<uint32_t, std::string> cases = {
        {mpu_v3, ""},      {mpu_v4, ""}, {v4, ""},
        {v5tej, ""},       {fa526, ""},  {v6, drop_icache + dsb},
        {v7, v7_barriers},
    };
    for (const auto& [midr, operations] : cases) {
        cache_bench cpu(midr);
        // Bit 5 is set already, so v7 does not begin with a write to SCTLR.
        cpu.registers[cp15::sctlr] = 0x20;
        EXPECT_EQ(cpu.perform(clean, kernel_address | caches_pending), operations) << hex(midr);
    }
}

TEST(CacheRoutines, V7CleansEveryLineOfTheRangeAndNoOther) {
    // A line is 4 << line_field bytes: 64 for 4, 32 for 3. The start is rounded down to a line, so
    // 0x1010 to 0x1010 still cleans one, while 0x1000 to 0x1000 cleans none. An end of 0 stands
    // for the top of the address space, and the range across 0x80000000 would expose a signed
    // comparison.
    const struct {
        uint32_t line_field, start, end;
        std::vector<uint32_t> lines;
    } cases[] = {
        {4, 0x1010, 0x1010, {0x1000}},
        {4, 0x1000, 0x1000, {}},
        {4, 0x103f, 0x1081, {0x1000, 0x1040, 0x1080}},
        {3, 0x1020, 0x1060, {0x1020, 0x1040}},
        {4, 0x7fffffc0, 0x80000001, {0x7fffffc0, 0x80000000}},
        {4, 0xffffff80, 0, {0xffffff80, 0xffffffc0}},
    };
    for (const auto& test : cases) {
        cache_bench cpu(v7);
        cpu.registers[cp15::sctlr] = 0x20;
        cpu.registers[cp15::ctr] = 0x8440c002 | test.line_field << 16;
        std::string expected;
        for (const uint32_t line : test.lines)
            expected += cp15::clean_line + "=" + hex(line) + " ";
        EXPECT_EQ(cpu.perform(clean, kernel_address, test.start, test.end), expected + v7_barriers);
    }
}

TEST(CacheRoutines, V7CleansTheWholeCacheWhereItCan) {
    cache_bench cpu(v7);
    cpu.registers[cp15::sctlr] = 0x20;
    // This value reports operations on the whole cache, so one of them replaces the walk over the
    // lines.
    cpu.registers[cp15::id_mmfr1] = 0x10030302;
    EXPECT_EQ(cpu.perform(clean), clean_dcache + v7_barriers);
}

TEST(CacheRoutines, V4ReadsOneWordOfEachLineOfACacheFull) {
    // The second value gives 1024 << 5 bytes, 32 KiB, in lines of 8 << 2 bytes. In the third, bit
    // 14 adds half to 1024 << 4, which makes 24 KiB, in lines of 16 bytes. In the first the
    // register reads as the main ID, and the routine falls back on 64 KiB and 32 bytes.
    const struct {
        uint32_t cache_type, size, line;
    } cases[] = {
        {v4, 64 * 1024, 32}, // no cache type register
        {5 << 18 | 2 << 12, 32 * 1024, 32},
        {4 << 18 | 1 << 14 | 1 << 12, 24 * 1024, 16},
    };
    for (const auto& test : cases) {
        cache_bench cpu(v4);
        cpu.registers[cp15::ctr] = test.cache_type;
        const uint32_t first = (load_address + image()["flush_v4"]) & ~63U;
        std::vector<uint32_t> reads;
        cpu.on_read = [&](uint32_t address) {
            if (address >= load_address + image()[disable])
                reads.push_back(address);
        };
        cpu.perform(clean);

        std::vector<uint32_t> expected;
        for (uint32_t offset = 0; offset < test.size; offset += test.line)
            expected.push_back(first + offset);
        EXPECT_EQ(reads, expected);
    }
}

TEST(CacheRoutines, V5RepeatsUntilTheCacheReportsClean) {
    cache_bench cpu(v5tej);
    // Dirty twice, then clean: three readings, which leave the last answer in the queue. An empty
    // queue would mean that the loop ran on, two or more left that it stopped early.
    cpu.answers["c7,c14,3"] = {0, 0, 1U << 30, 0};
    cpu.perform(clean);
    EXPECT_EQ(cpu.answers["c7,c14,3"].size(), 1U);
}

TEST(CacheRoutines, ProtectionUnitCoreCleansEveryLineByIndex) {
    std::string expected;
    // The line goes in from bit 26 up and the segment from bit 5 up, both counting down: the first
    // value is 63 << 26 | 7 << 5, or fc0000e0, and the last of the 512 is 0.
    for (uint32_t segment = 8; segment-- != 0;) {
        for (uint32_t line = 64; line-- != 0;)
            expected += "c7,c14,2=" + hex(line << 26 | segment << 5) + " ";
    }
    EXPECT_EQ(cache_bench(mpu_v4).perform(clean), expected + drop_dcache + drop_icache + dsb);
}

TEST(SectionTable, CachesTheWindowAndTheRunningCode) {
    // Puts cpu_caches_enable exactly at 0x20100000, the start of section 0x201, while the image
    // begins in section 0x200.
    const uint32_t straddling = 0x20100000 - image()["cpu_caches_enable"];
    // The window covers 256 sections of 1 MiB and takes those that begin inside it: with the
    // kernel at 0x80048000, section 0x800 begins too early, so the range is 0x801 to 0x900. At the
    // top of the address space it is cut off at 0xfff. Code outside the window gets two sections
    // of its own, or one if it lies in the last.
    const struct {
        const char* what;
        uint32_t midr, attributes, kernel, code;
        uint32_t first_cached, last_cached;
        std::set<uint32_t> also_cached;
    } cases[] = {
        {"ARMv7", v7, 0xc0e, 0x80008000, 0x81000000, 0x800, 0x8ff, {}},
        {"ARMv4", v4, 0xc1e, 0x80008000, 0x81000000, 0x800, 0x8ff, {}},
        {"FA526", fa526, 0xc1e, 0x00008000, 0x01000000, 0x000, 0x0ff, {}},
        {"code outside the window",
         v7,
         0xc0e,
         0x80208000,
         0x20080000,
         0x802,
         0x901,
         {0x200, 0x201}},
        {"code across a boundary", v7, 0xc0e, 0x80008000, straddling, 0x800, 0x8ff, {0x200, 0x201}},
        {"window starts within a section", v7, 0xc0e, 0x80048000, 0x81000000, 0x801, 0x900, {}},
        {"window reaches the top", v7, 0xc0e, 0xf8008000, 0xf9000000, 0xf80, 0xfff, {}},
        {"code in the top section", v7, 0xc0e, 0x80008000, 0xfff00000, 0x800, 0x8ff, {0xfff}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        cache_bench cpu(test.midr, test.code);
        cpu.perform(enable, test.kernel);
        ASSERT_EQ(cpu.registers[cp15::ttbr0], test.kernel - 0x4000);
        for (uint32_t section = 0; section < 4096; ++section) {
            const bool cached = (test.first_cached <= section && section <= test.last_cached) ||
                                test.also_cached.contains(section);
            // Each entry maps a section to itself: entry 0x800, at table + 0x2000, holds
            // 0x80000c0e on v7. Outside the cached sections the attributes are c12, with the
            // cacheable and bufferable bits, 3 and 2, clear.
            ASSERT_EQ(hex(cpu.word(test.kernel - 0x4000 + 4 * section)),
                      hex(section << 20 | (cached ? test.attributes : 0xc12)));
        }
    }
}

} // namespace
