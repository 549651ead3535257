// The shipped image as an EFI application under EDK2 and U-Boot, judged by what the kernel finds.

#include "tests/support/packed_image.h"
#include "tests/support/qemu.h"
#include "tests/support/raw_bytes.h"
#include "tests/support/trees.h"

#include <csignal>
#include <gmock/gmock.h>

namespace {

using testing::ContainsRegex;
using testing::HasSubstr;
using testing::Not;

// As the boot protocol prints them.
const std::string memory_map_guid = "800f683f-d08b-423a-a293-965c3c6fe2b4";
const std::string cpu_state_guid = "ef79e4aa-3c3d-4989-b902-07a943e550d2";
const std::string memreserve_guid = "888eb0c6-8ede-4ff5-a8f0-9aee5cb977c2";
const std::string initrd_guid = "5568e427-68fc-4f3d-ac74-ca555231cc68";
const std::string seed_guid = "1ce1e5bc-7ceb-42f2-81e5-8aadf180f57b";
const std::string tpm_log_guid = "4d0abf1c-159d-4a25-97ee-4364de15304c";
const std::string screen_guid = "e03fc20a-85dc-406e-b90e-4ab502371d95";

constexpr uint32_t loader_data = 2;
constexpr uint32_t acpi_reclaim = 9;
constexpr uint32_t page_size = 4096;

// In the PCI configuration space of the virt board: the command register of device 4.
constexpr uint32_t bridge_command_register = 0x3f000000 + (4 << 15) + 4;
constexpr uint32_t bus_master_enable = 4;

struct region {
    uint32_t type, padding;
    uint64_t physical, virtual_start, pages, attribute;

    bool is_runtime() const {
        return attribute >> 63 != 0;
    }
};

std::string guid_text(const bytes& guid) {
    std::string text;
    for (const int index : {3, 2, 1, 0, -1, 5, 4, -1, 7, 6, -1, 8, 9, -1, 10, 11, 12, 13, 14, 15})
        text += index < 0 ? "-" : hex(0x100 | guid[static_cast<size_t>(index)]).substr(1);
    return text;
}

class software_tpm {
public:
    explicit software_tpm(const scratch_folder& state) {
        run_command(state, {"swtpm", "socket", "--tpm2", "--daemon", "--tpmstate",
                            "dir=" + (state / ".").string(), "--ctrl",
                            "type=unixio,path=" + (state / "tpm").string(), "--pid",
                            "file=" + (state / "tpm.pid").string()});
        const bytes text = read_file(state / "tpm.pid");
        process = std::stoi(std::string(text.begin(), text.end()));
        pid_file = state / "tpm.pid";
    }
    software_tpm(const software_tpm&) = delete;
    software_tpm& operator=(const software_tpm&) = delete;

    // It ends with the emulator, and then removes the file, unless that never connected.
    ~software_tpm() {
        if (std::filesystem::exists(pid_file))
            kill(process, SIGTERM);
    }

private:
    pid_t process;
    file_path pid_file;
};

struct RealFirmware : testing::Test {
    packed_image image = pack(make_kernel(200'000, bridge_command_register));
    qemu_machine machine;
    machine_setup setup;

    // What the kernel finds.
    hand_over_state state = {};
    bytes tree;
    std::vector<region> map;
    std::map<std::string, uint32_t> tables;

    void add_volume(int slot, const std::map<std::string, bytes>& files) {
        const std::string volume = "volume" + std::to_string(slot);
        run_command(machine.folder, {"mformat", "-i", volume, "-C", "-T", "16384", "::"});
        for (const auto& [name, content] : files)
            run_command(machine.folder,
                        {"mcopy", "-i", volume, machine.folder.write(name, content), "::"});
        setup.add_options({"-drive", "if=none,format=raw,id=" + volume + ",file=" + volume,
                           "-device",
                           "virtio-blk-pci,drive=" + volume + ",addr=" + std::to_string(slot)});
    }

    void start_from_edk2(const std::string& options) {
        setup.start_in_edk2();
        setup.add_options(
            {"-kernel", machine.folder.write("image", image.file), "-append", options});
    }

    void start_from_u_boot(const std::string& options, std::map<std::string, bytes> files = {}) {
        files["torva.efi"] = image.file;
        add_volume(1, files);
        setup.start_in_u_boot("virtio scan; load virtio 0 0x41000000 torva.efi; setenv bootargs " +
                              options +
                              "; bootefi 0x41000000 $fdtcontroladdr; echo back in firmware: $?");
    }

    void add_bridge_with_generator() {
        setup.add_options({"-device", "pci-bridge,id=bridge,chassis_nr=1,addr=4", "-device",
                           "virtio-rng-pci,bus=bridge,addr=1"});
    }

    template <typename Number = uint32_t>
    Number chosen(const std::string& name) const {
        return tree_number<Number>(tree.data(), "/chosen", ("torva,uefi-" + name).c_str());
    }

    uint64_t to_physical(uint32_t pointer) const {
        for (const region& entry : map) {
            if (entry.is_runtime() && pointer - entry.virtual_start < entry.pages * page_size)
                return entry.physical + (pointer - entry.virtual_start);
        }
        return pointer;
    }

    bool has_type(uint64_t address, uint64_t size, uint32_t type) const {
        return std::ranges::any_of(map, [&](const region& entry) {
            return entry.type == type && entry.physical <= address &&
                   address + size <= entry.physical + entry.pages * page_size;
        });
    }

    void read_what_the_kernel_finds() {
        tree = machine.read(state.r2, fdt32_to_cpu(machine.word(state.r2 + 4)));
        for (uint32_t offset = 0; offset < chosen("mmap-size"); offset += chosen("mmap-desc-size"))
            map.push_back(number_at<region>(
                machine.read(chosen<uint64_t>("mmap-start") + offset, sizeof(region)), 0));

        const bytes system_table = machine.read(chosen<uint64_t>("system-table"), 72);
        ASSERT_EQ(number_at<uint64_t>(system_table, 0), 0x5453595320494249U);
        for (uint32_t index = 0; index < number_at(system_table, 64); ++index) {
            const bytes entry =
                machine.read(to_physical(number_at(system_table, 68)) + 20 * index, 20);
            tables[guid_text(entry)] = number_at(entry, 16);
        }
    }

    void expect_memory_map() const {
        const uint32_t record = tables.at(memory_map_guid);
        EXPECT_EQ(record + 24, chosen<uint64_t>("mmap-start"));
        EXPECT_EQ(machine.read(record, 12), join(chosen("mmap-size"), chosen("mmap-desc-size"), 1));
        EXPECT_EQ(chosen("mmap-desc-ver"), 1U);
        EXPECT_TRUE(has_type(record, 24 + chosen("mmap-size"), acpi_reclaim));
        EXPECT_TRUE(has_type(state.pc - 0x5000, 32 << 20, loader_data));
        EXPECT_TRUE(has_type(state.r2, 2 << 20, loader_data));

        uint64_t ram = 0;
        for (const region& entry : map)
            ram += entry.physical >= setup.ram_start ? entry.pages * page_size : 0;
        EXPECT_EQ(ram, uint64_t{setup.ram_mib} << 20);
    }

    void expect_virtual_addresses(bool assigned) const {
        uint64_t next_free = 0x20000000;
        ASSERT_TRUE(std::ranges::any_of(map, &region::is_runtime));
        for (const region& entry : map) {
            if (entry.is_runtime() && assigned) {
                EXPECT_LT(entry.virtual_start - next_free, 4U << 20);
                EXPECT_EQ(entry.virtual_start & 0xffff, entry.physical & 0xffff);
                next_free = entry.virtual_start + entry.pages * page_size;
            } else if (entry.is_runtime()) {
                EXPECT_EQ(entry.virtual_start, entry.physical);
            }
        }
        // The firmware converts its own pointers when it accepts the addresses.
        const uint32_t runtime_services = machine.word(chosen<uint64_t>("system-table") + 56);
        EXPECT_EQ(runtime_services != to_physical(runtime_services), assigned);
    }

    void expect_processor(uint32_t mode) const {
        EXPECT_EQ(state.cpsr & 0x1f, mode);
        EXPECT_EQ((mode == hyp_mode ? state.hsctlr : state.sctlr) & 5, 0U);
        const bytes record = machine.read(tables.at(cpu_state_guid), 16);
        for (const size_t moment : {0U, 8U}) {
            EXPECT_EQ(number_at(record, moment) & 0x1f, mode);
            EXPECT_EQ(number_at(record, moment + 4) & 1, 1U) << "the firmware's MMU is on";
        }
    }

    // Boots, and checks what must hold after every boot.
    void boot(uint32_t mode = svc_mode) {
        state = machine.boot(setup);
        EXPECT_EQ(state.r0, 0U);
        EXPECT_EQ(state.r1, 0xffffffff);
        EXPECT_EQ(state.pc % (2 << 20), 0x8000U);
        EXPECT_TRUE(machine.read(state.pc, image.kernel.size()) == image.kernel);
        read_what_the_kernel_finds();
        expect_memory_map();
        expect_processor(mode);
        EXPECT_EQ(machine.read(tables.at(memreserve_guid), 16), bytes(16));
    }

    void expect_ram_disk(const bytes& content) const {
        const uint32_t base = machine.word(tables.at(initrd_guid));
        EXPECT_TRUE(machine.read(base, machine.word(tables.at(initrd_guid) + 4)) == content);
        EXPECT_TRUE(has_type(base, content.size(), loader_data));
        EXPECT_LE(base + content.size(), (state.pc & ~0x3fffffU) + (512 << 20));
    }

    std::optional<std::string> command_line() const {
        return tree_text(tree.data(), "/chosen", "bootargs");
    }
};

TEST_F(RealFirmware, Edk2InSvc) {
    add_bridge_with_generator();
    start_from_edk2("console=ttyAMA0 root=\"a b\"");
    boot();
    expect_virtual_addresses(true);
    EXPECT_EQ(command_line(), "console=ttyAMA0 root=\"a b\"");
    EXPECT_GE(fdt_path_offset(tree.data(), "/memory"), 0);
    EXPECT_THAT(machine.console, HasSubstr("EFI stub: Booting Torva Kernel...\r\n"));
    EXPECT_NE(state.peeked & bus_master_enable, 0U);
}

TEST_F(RealFirmware, UBootInSvcQuietAndWithoutVirtualAddresses) {
    start_from_u_boot("efi=novamap quiet");
    boot();
    expect_virtual_addresses(false);
    EXPECT_EQ(command_line(), "efi=novamap quiet");
    EXPECT_THAT(machine.console, Not(HasSubstr("EFI stub:")));
}

TEST_F(RealFirmware, UBootInHypWithFilesFromTheImagesVolume) {
    const bytes first = pattern(70'001, 1);
    const bytes second = pattern(9'000, 2);
    setup.start_in_hyp_mode();
    start_from_u_boot("initrd=/first dtb=board.dtb initrd=second",
                      {{"first", first},
                       {"second", second},
                       {"board.dtb", compile_tree("model = \"from a file\";")}});
    boot(hyp_mode);
    expect_virtual_addresses(true);
    expect_ram_disk(join(first, second));
    EXPECT_EQ(tree_text(tree.data(), "/", "model"), "from a file");
    EXPECT_THAT(machine.console, HasSubstr("Entering in HYP mode with MMU enabled"));
}

TEST_F(RealFirmware, Edk2WithAFileOnAnotherVolumeByItsDevicePath) {
    const bytes near = pattern(5'000, 1);
    const bytes far = pattern(6'000, 2);
    add_volume(
        1,
        {{"torva.efi", image.file},
         {"disk", near},
         {"startup.nsh",
          to_bytes(
              "fs0:torva.efi initrd=PciRoot(0x0)/Pci(0x2,0x0)/disk initrd=disk\r\nreset -s\r\n")}});
    add_volume(2, {{"disk", far}});
    setup.start_in_edk2();
    boot();
    expect_ram_disk(join(far, near));
}

TEST_F(RealFirmware, Edk2WithRamDiskTpmGeneratorDisplayAndBridge) {
    const bytes disk = pattern(100'000, 1);
    const software_tpm tpm(machine.folder);
    setup.ram_mib = 1024;
    add_bridge_with_generator();
    setup.add_options({"-initrd", machine.folder.write("disk", disk), "-device", "ramfb",
                       "-chardev", "socket,id=tpm,path=tpm", "-tpmdev",
                       "emulator,id=tpm,chardev=tpm", "-device", "tpm-tis-device,tpmdev=tpm"});
    start_from_edk2("video=efifb:1024x768 efi=disable_early_pci_dma");
    boot();

    expect_ram_disk(disk);
    EXPECT_THAT(machine.console, HasSubstr("Measured initrd data into PCR 9"));
    EXPECT_THAT(machine.console, Not(ContainsRegex("ERROR|WARNING")));

    // The load options are the last thing measured before the log is copied.
    const uint32_t record = tables.at(tpm_log_guid);
    const bytes options_event = join(34, 0x8f3b22ed, 26, "LOADED_IMAGE::LoadOptions");
    EXPECT_EQ(machine.read(record + 8, 1), bytes{2});
    EXPECT_EQ(machine.read(record + 9 + 32, 16), join("Spec ID Event03"));
    EXPECT_EQ(machine.read(record + 9 + machine.word(record) - options_event.size(),
                           options_event.size()),
              options_event);

    const bytes seed = machine.read(tables.at(seed_guid) + 4, 32);
    EXPECT_EQ(machine.word(tables.at(seed_guid)), 32U);
    EXPECT_GT(std::set(seed.begin(), seed.end()).size(), 16U);

    const bytes screen = machine.read(tables.at(screen_guid), 64);
    EXPECT_EQ(bytes(&screen[0x12], &screen[0x18]),
              join(uint16_t{1024}, uint16_t{768}, uint16_t{32}));
    EXPECT_EQ(number_at(screen, 0x1c), 1024U * 768 * 4);
    EXPECT_LT(number_at(screen, 0x18) - setup.ram_start, setup.ram_mib << 20);

    EXPECT_EQ(state.peeked & bus_master_enable, 0U);
}

TEST_F(RealFirmware, MissingRamDiskIsReportedAndTheKernelStarts) {
    start_from_u_boot("initrd=no/disk");
    boot();
    EXPECT_THAT(machine.console, HasSubstr("ERROR: Failed to open file: no\\disk"));
    EXPECT_THAT(machine.console, HasSubstr("ERROR: Failed to load initrd: 0x8000000e"));
    EXPECT_FALSE(tables.contains(initrd_guid));
}

TEST_F(RealFirmware, MissingTreeFileReturnsToTheFirmware) {
    start_from_u_boot("dtb=none.dtb");
    EXPECT_FALSE(machine.try_boot(setup));
    EXPECT_THAT(machine.console, ContainsRegex("Failed to load device tree!.*back in firmware: 1"));
}

TEST_F(RealFirmware, SignedImageVerifiesAndStillBootsBothWays) {
    const scratch_folder& folder = machine.folder;
    folder.write("unsigned", image.file);
    run_command(folder, {"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj",
                         "/CN=test", "-keyout", "key", "-out", "cert"});
    EXPECT_THAT(run_command(folder, {"sbsign", "--key", "key", "--cert", "cert", "--output",
                                     "signed", "unsigned"}),
                Not(HasSubstr("warning")));
    run_command(folder, {"sbverify", "--cert", "cert", "signed"});
    image.file = read_file(folder / "signed");

    // The signature lies where the zero-filled data will be.
    machine_setup plain;
    plain.add_options({"-kernel", "signed"});
    EXPECT_TRUE(machine.read(machine.boot(plain).pc, image.kernel.size()) == image.kernel);

    start_from_edk2("signed");
    boot();
}

} // namespace
