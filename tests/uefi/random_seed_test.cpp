#include "tests/uefi/simulated/devices.h"
#include "uefi/random_seed.h"

namespace {

const bytes raw = simulated_generator::raw_bytes(32);
const bytes stored = pattern(64, 1);
const std::string retaining = "EFI stub: WARNING: Retaining bootloader-supplied seed only";
const std::string no_seed =
    stub_says({"WARNING: Failed to obtain seed from EFI_RNG_PROTOCOL or EFI variable"});

struct seed_bench {
    simulated_firmware machine;
    std::optional<simulated_generator> generator;
    bytes earlier;
    void* earlier_table = nullptr;

    // "g" for the generator and "v" for the variable.
    seed_bench(const std::string& sources, std::optional<uint32_t> earlier_size) {
        if (sources.find('g') != std::string::npos)
            generator.emplace();
        if (sources.find('v') != std::string::npos)
            machine.variables[u"RandomSeed"] = {RANDOM_SEED_CONFIG_TABLE_GUID, stored};
        if (earlier_size) {
            earlier = join(*earlier_size, pattern(*earlier_size, 2));
            earlier_table = machine.memory.place(earlier, true);
            machine.set_table(RANDOM_SEED_CONFIG_TABLE_GUID, earlier_table);
        }
    }

    bool earlier_is_untouched() const {
        return earlier_table == nullptr ||
               bytes_at(address_of(earlier_table), earlier.size()) == earlier;
    }
};

TEST(RandomSeed, JoinsWhatItsSourcesGive) {
    const bytes unwritten(32, simulated_memory::dirt);
    const struct {
        std::string sources;
        std::optional<uint32_t> earlier_size;
        std::string failing;
        EFI_STATUS injected;
        bytes record;
    } cases[] = {
        {"g", {}, "none", 0, join(32, raw)},
        {"v", {}, "none", 0, join(64, stored)},
        {"gv", 512, "none", 0, join(608, raw, stored, pattern(512, 2))},
        {"g", 513, "none", 0, join(32, raw)},
        {"g", 0, "none", 0, join(32, raw)},
        {"g", {}, "GetRNG", EFI_UNSUPPORTED, join(32, simulated_generator::default_bytes(32))},
        {"gv", {}, "GetRNG", EFI_DEVICE_ERROR, join(64, stored, unwritten)},
        {"gv", {}, "SetVariable", EFI_DEVICE_ERROR, join(32, raw, bytes(64))},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.sources + " " + test.failing);
        seed_bench bench(test.sources, test.earlier_size);
        bench.machine.fail(test.failing, test.injected);
        EXPECT_EQ(install_random_seed_table(), EFI_SUCCESS);
        EXPECT_EQ(bench.machine.record(RANDOM_SEED_CONFIG_TABLE_GUID, EfiACPIReclaimMemory),
                  test.record);
        EXPECT_EQ(bench.machine.variables.empty(), test.failing != "SetVariable");
        EXPECT_EQ(bench.machine.console(), "");
        if (test.earlier_size == 512U)
            EXPECT_EQ(bench.machine.memory.freed_pool_bytes, join(512, bytes(512)));
        else
            EXPECT_TRUE(bench.earlier_is_untouched());
    }
}

TEST(RandomSeed, FailureWipesTheNewRecordAndKeepsTheEarlierTable) {
    const struct {
        std::string sources;
        std::optional<uint32_t> earlier_size;
        std::string failing;
        EFI_STATUS result;
        std::string console;
        size_t wiped;
    } cases[] = {
        {"", 8, "none", EFI_NOT_FOUND, "", 0},
        {"gv", 8, "AllocatePool", EFI_DEVICE_ERROR,
         stub_says({"WARNING: Failed to allocate memory for RNG seed."}) + retaining, 0},
        {"g", 600, "GetRNG", EFI_DEVICE_ERROR, no_seed + retaining, 36},
        {"v", {}, "SetVariable", EFI_DEVICE_ERROR, no_seed, 68},
        {"gv", 8, "InstallConfigurationTable", EFI_DEVICE_ERROR, no_seed + retaining, 108},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.failing);
        seed_bench bench(test.sources, test.earlier_size);
        bench.machine.fail(test.failing);
        EXPECT_EQ(install_random_seed_table(), test.result);
        EXPECT_EQ(bench.machine.console(), test.console);
        EXPECT_EQ(bench.machine.memory.freed_pool_bytes, bytes(test.wiped));
        EXPECT_EQ(bench.machine.table(RANDOM_SEED_CONFIG_TABLE_GUID), bench.earlier_table);
        EXPECT_TRUE(bench.earlier_is_untouched());
    }
}

TEST(RandomSeed, PlainBytesComeFromTheDefaultAlgorithm) {
    const simulated_firmware machine;
    bytes out(5);
    EXPECT_EQ(read_rng_bytes(5, out.data()), EFI_NOT_FOUND);
    const simulated_generator generator;
    EXPECT_EQ(read_rng_bytes(5, out.data()), EFI_SUCCESS);
    EXPECT_EQ(out, simulated_generator::default_bytes(5));
}

} // namespace
