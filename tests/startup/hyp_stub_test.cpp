// The Hyp stub, as machine code. boot_test.cpp runs it in a real Hyp mode.

#include "tests/support/packed_image.h"
#include "tests/support/raw_bytes.h"
#include "tests/support/traced_cpu.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t base = 0x81000000;
const std::string icc_hsre = "4:c12,c9,5";

struct HypStub : testing::Test {
    const packed_image image = pack(make_kernel(1024));

    // Checks that nothing but r4 and the given register changes.
    std::string install(traced_cpu& cpu, int also_changed) const {
        cpu.load(base, image.file);
        for (int number = 0; number <= traced_cpu::sp; ++number)
            cpu.set_reg(number, 0x1110);
        EXPECT_TRUE(cpu.call(base + image["install_hyp_vector_table"]));
        for (int number = 0; number <= traced_cpu::sp; ++number)
            EXPECT_TRUE(number == 4 || number == also_changed || cpu.reg(number) == 0x1110)
                << number;
        return cpu.trace;
    }

    void prepare_call(traced_cpu& cpu, uint32_t r0) const {
        cpu.load(base, image.file);
        cpu.registers[cp15::hvbar] = base + image["hyp_vector_table"];
        cpu.set_reg(0, r0);
    }
};

TEST_F(HypStub, InstallDoesNothingOutsideHypMode) {
    traced_cpu cpu;
    EXPECT_EQ(install(cpu, 4), "");
    EXPECT_EQ(cpu.reg(4), 0x13U);
}

TEST_F(HypStub, InstallResetsTheHypRegistersAndTheGicAsFarAsItExists) {
    const std::string common = "4:c12,c0,0=" + hex(base + image["hyp_vector_table"]) +
                               " 4:c1,c1,0=0 4:c1,c1,2=0 4:c1,c1,3=0 4:c1,c0,0=0 4:c1,c1,1=1f "
                               "c1,c0,0=ffe7fe7f 4:c0,c0,0=412fc0f1 4:c0,c0,5=80000003 ";
    const struct {
        uint32_t id_pfr1, hsre_read_back;
        std::string gic_steps;
    } cases[] = {
        {0x0fffffff, 0, ""},
        {0x10000000, 0x8, "4:c12,c9,5=f isb "},
        {0x10000000, 0x9, "4:c12,c9,5=f isb 4:c12,c11,0=0 "},
    };
    for (const auto& test : cases) {
        traced_cpu cpu;
        cpu.in_hyp_mode = true;
        cpu.registers["4:c1,c1,1"] = ~0U;
        cpu.registers["c0,c0,5"] = 0x80000003;
        cpu.registers[cp15::sctlr] = ~0x20U;
        cpu.registers[cp15::id_pfr1] = test.id_pfr1;
        cpu.answers[icc_hsre] = {0x6, test.hsre_read_back};
        EXPECT_EQ(install(cpu, 7), common + test.gic_steps);
        EXPECT_EQ(cpu.reg(4), 0x1aU);
    }
}

TEST_F(HypStub, SetVectorBaseReturnsZero) {
    traced_cpu cpu;
    prepare_call(cpu, 0x12345660);
    EXPECT_TRUE(cpu.call(base + image["hyp_call_set_vector_base"]));
    EXPECT_EQ(cpu.trace, "hvc 4:c12,c0,0=12345660 ");
    EXPECT_EQ(cpu.reg(0), 0U);
    EXPECT_FALSE(cpu.in_hyp_mode);
}

TEST_F(HypStub, RestartContinuesInHypModeAndEitherInstructionSet) {
    for (const uint32_t thumb : {0U, 1U}) {
        traced_cpu cpu;
        prepare_call(cpu, 0x2000 | thumb);
        EXPECT_TRUE(cpu.run(base + image["hyp_call_restart_at"], 0x2000));
        EXPECT_TRUE(cpu.in_hyp_mode);
        EXPECT_EQ(cpu.in_thumb_state(), thumb != 0);
    }
}

TEST_F(HypStub, UnknownCallReturnsTheErrorCode) {
    traced_cpu cpu;
    prepare_call(cpu, 5);
    cpu.load(0x2000, join(0xe1400070U)); // hvc #0
    EXPECT_TRUE(cpu.run(0x2000, 0x2004));
    EXPECT_EQ(cpu.reg(0), 0x0badca11U);
    EXPECT_EQ(cpu.trace, "hvc ");
}

TEST_F(HypStub, EveryOtherExceptionHoldsTheProcessor) {
    constexpr uint32_t branch_to_self = 0xeafffffe;
    for (const uint32_t entry : {0x00U, 0x04U, 0x08U, 0x0cU, 0x10U, 0x18U, 0x1cU}) {
        EXPECT_EQ(number_at(image.file, image["hyp_vector_table"] + entry), branch_to_self);
        EXPECT_EQ(number_at(image.file, image["startup_hyp_vectors"] + entry) == branch_to_self,
                  entry != 0x08);
    }
}

} // namespace
