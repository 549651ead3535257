// Full boots in which each firmware call fails in turn. The simulated firmware itself objects to a
// bad free, a freed table, a stray access and a file left open.

#include "tests/support/commands.h"
#include "tests/support/trees.h"
#include "tests/uefi/simulated/devices.h"
#include "tests/uefi/simulated/tpm_logs.h"

namespace {

const bytes stored_seed = pattern(48, 11);
const bytes earlier_seed = pattern(48, 12);
const bytes disk_path = {1, 1, 6, 0, 0, 2};

const bytes& tree() {
    static const bytes compiled = compile_tree("model = \"board\";");
    return compiled;
}

// A RAM disk comes from a producer or from files, and a boot lists modes or changes one.
enum class variant { producer_and_mode_change, files_and_listing };

struct full_machine {
    simulated_firmware machine;
    simulated_volume own{{{u"a.dtb", tree()}, {u"one", pattern(4000, 1)}}};
    simulated_volume disk{{{u"two", pattern(5000, 2)}}, disk_path};
    simulated_path_converter converter{
        {{u"Disk/two", join(disk_path, file_path_node(u"two"), end_node)}}};
    simulated_display display{{graphics_mode(640, 480), graphics_mode(800, 600)}, 0, true};
    simulated_pci_device bridge{0, 0x0604};
    simulated_pci_device card{1, 0x0200};
    simulated_generator generator;
    simulated_tpm tpm;
    std::optional<simulated_initrd_producer> producer;

    explicit full_machine(variant which) {
        const bool lists = which == variant::files_and_listing;
        if (!lists)
            producer.emplace(pattern(9000, 3));
        machine.set_load_options(std::u16string(u"dtb=a.dtb initrd=one initrd=Disk/two "
                                                u"efi=disable_early_pci_dma,debug video=efifb:") +
                                 (lists ? u"list" : u"auto"));
        machine.key_is_pressed = true;
        machine.memory.reserve(0, 0x10000, EfiRuntimeServicesData, EFI_MEMORY_RUNTIME);
        machine.variables = {
            {u"RandomSeed", {RANDOM_SEED_CONFIG_TABLE_GUID, stored_seed}},
            {u"SecureBoot", {EFI_GLOBAL_VARIABLE, {1}}},
            {u"SetupMode", {EFI_GLOBAL_VARIABLE, {1}}},
        };
        machine.set_table(EFI_DTB_TABLE_GUID, machine.memory.place(tree()));
        machine.set_table(RANDOM_SEED_CONFIG_TABLE_GUID,
                          machine.memory.place(join(48, earlier_seed), true));
        tpm.set_log(2, spec_id_entry(), agile_entry(1, {1}));
        machine.on_exit_attempt = [this] {
            machine.memory.map_key += machine.count("ExitBootServices") == 1 ? 1U : 0U;
        };
    }
};

// The sizes of the stub's allocations that no configuration table leads to.
std::multiset<uint32_t> unlisted_allocations(const simulated_firmware& machine) {
    auto blocks = machine.memory.stub_blocks();
    for (const EFI_CONFIGURATION_TABLE& entry : machine.tables)
        blocks.erase(address_of(entry.VendorTable));
    if (const bytes disk = machine.record(TORVA_EFI_INITRD_MEDIA_GUID, EfiLoaderData);
        !disk.empty()) {
        EXPECT_EQ(blocks.at(number_at(disk, 0)).size, round_up(number_at(disk, 4), 4096));
        blocks.erase(number_at(disk, 0));
    }

    std::multiset<uint32_t> sizes;
    for (const auto& [address, block] : blocks)
        sizes.insert(block.size);
    return sizes;
}

void expect_only_the_kernels_memory(const simulated_firmware& machine, const boot_result& result) {
    const std::multiset<uint32_t> sizes = unlisted_allocations(machine);
    if (!result.reached_kernel) {
        EXPECT_THAT(sizes, testing::IsEmpty());
        EXPECT_EQ(machine.table(SCREEN_INFO_CONFIG_TABLE_GUID), nullptr);
        return;
    }

    const auto line_size = tree_text(result.fdt, "/chosen", "bootargs").value().size() + 1;
    const auto runtime_map = testing::Truly([](uint32_t size) { return size % 48 == 0; });
    std::vector<testing::Matcher<uint32_t>> kept = {32 * MiB, 2 * MiB, line_size, runtime_map};
    const bool read_tree_file = machine.console().find("Ignoring DTB") == std::string::npos;
    if (read_tree_file)
        kept.emplace_back(4096);
    EXPECT_THAT(sizes, testing::UnorderedElementsAreArray(kept));
    EXPECT_EQ(tree_text(result.fdt, "/", "model"), "board");
}

void expect_no_seed_in_freed_memory(const simulated_firmware& machine) {
    for (const bytes& seed : {stored_seed, earlier_seed, simulated_generator::raw_bytes(32),
                              simulated_generator::default_bytes(32)}) {
        for (size_t offset = 0; offset < seed.size(); offset += 8)
            EXPECT_TRUE(std::ranges::search(machine.memory.freed_pool_bytes,
                                            std::span(seed).subspan(offset, 8))
                            .empty());
    }
}

std::vector<std::string> calls_of_a_good_boot(variant which) {
    full_machine full(which);
    const boot_result result = full.machine.boot();
    EXPECT_TRUE(result.reached_kernel);
    EXPECT_THAT(full.machine.console(), testing::Not(testing::ContainsRegex("ERROR|WARNING")));
    expect_only_the_kernels_memory(full.machine, result);

    // In the order of the main sequence.
    std::vector<EFI_GUID> installed;
    std::ranges::transform(full.machine.tables, std::back_inserter(installed),
                           &EFI_CONFIGURATION_TABLE::VendorGuid);
    EXPECT_THAT(installed, testing::ElementsAre(
                               EFI_DTB_TABLE_GUID, CPU_STATE_CONFIG_TABLE_GUID,
                               SCREEN_INFO_CONFIG_TABLE_GUID, TPM_EVENT_LOG_CONFIG_TABLE_GUID,
                               TORVA_EFI_INITRD_MEDIA_GUID, RANDOM_SEED_CONFIG_TABLE_GUID,
                               MEMRESERVE_CONFIG_TABLE_GUID, BOOT_MEMORY_MAP_CONFIG_TABLE_GUID));
    return full.machine.calls;
}

void sweep(variant which) {
    const std::vector<std::string> calls = calls_of_a_good_boot(which);
    // One status that always means failure, and two to which the stub gives other meanings.
    for (const EFI_STATUS status : {EFI_OUT_OF_RESOURCES, EFI_NOT_FOUND, EFI_UNSUPPORTED}) {
        for (size_t index = 0; index < calls.size(); ++index) {
            SCOPED_TRACE("call " + std::to_string(index) + ", " + calls[index] + ", fails with " +
                         hex(status));
            full_machine full(which);
            full.machine.fail("", status, static_cast<int>(index + 1));
            const boot_result result = full.machine.boot();
            ASSERT_EQ(full.machine.calls.at(index), calls[index]);
            expect_only_the_kernels_memory(full.machine, result);
            expect_no_seed_in_freed_memory(full.machine);
        }
    }
}

TEST(FailureSweep, WithAProducerAndAModeChange) {
    sweep(variant::producer_and_mode_change);
}

TEST(FailureSweep, WithFilesAndAListing) {
    sweep(variant::files_and_listing);
}

} // namespace
