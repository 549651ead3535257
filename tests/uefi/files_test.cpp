#include "tests/uefi/simulated/devices.h"
#include "uefi/files.h"

namespace {

using namespace std::string_literals;

constexpr uint32_t untouched = 0xdeadbeef;
const bytes a = pattern(4000, 1);
const bytes b = pattern(200, 2);
const bytes c = pattern(96, 3);

// Odd in length, so that the node behind it is unaligned.
const bytes disk_path = {1, 1, 7, 0, 1, 2, 3};

struct file_bench {
    simulated_firmware machine;
    simulated_volume own{{{u"a", a}, {u"b", b}, {u"dir\\c", c}, {u"empty", {}}}};
    simulated_volume disk{{{u"\\x\\y", b}}, disk_path};
    simulated_path_converter converter;
    uint32_t address = untouched;
    uint32_t size = untouched;

    EFI_STATUS load(const std::u16string& options, uint32_t soft = UINT32_MAX,
                    uint32_t hard = UINT32_MAX) {
        machine.set_load_options(options);
        return load_files_from_command_line(machine.image, u"f=", 4, soft, hard, &address, &size);
    }

    void expect_block(const bytes& content) const {
        EXPECT_EQ(bytes_at(address, size), content);
        ASSERT_EQ(machine.memory.stub_blocks().size(), 1U);
        EXPECT_EQ(machine.memory.stub_blocks().at(address).size, round_up(size, 4096));
    }

    void expect_failure(const std::vector<std::string>& messages) const {
        EXPECT_EQ(machine.console(), stub_says(messages));
        EXPECT_TRUE(address == untouched && size == untouched && machine.stub_holds_no_memory());
    }
};

TEST(Files, AreFoundInTheRawOptionsAndJoinedInOrder) {
    const std::u16string long_name(255, 'n');
    const struct {
        std::u16string options;
        bytes content;
        int allocations;
    } cases[] = {
        {u"f=b f=a", join(b, a), 2}, {u"f=a f=empty f=dir/c", join(a, c), 1},
        {u"myf=//\\a\nF=b", a, 1},   {u"x\0f=b\0\"f=b f="s, join(b, b), 1},
        {u"f=\"q\t", c, 1},          {u"f=" + long_name + u"nnf=b", join(c, b), 1},
    };
    for (const auto& test : cases) {
        file_bench bench;
        bench.own.files[u"\"q\t"] = bench.own.files[long_name] = c;
        ASSERT_EQ(bench.load(test.options), EFI_SUCCESS) << bench.machine.console();
        bench.expect_block(test.content);
        EXPECT_EQ(bench.machine.count("AllocatePages"), test.allocations);
        EXPECT_EQ(bench.machine.count("LocateProtocol"), 1);
    }
}

TEST(Files, NothingToLoadIsNotReady) {
    for (const std::u16string options : {u"", u"g=a", u"x f=", u"f=empty f=empty"}) {
        file_bench bench;
        EXPECT_EQ(bench.load(options), EFI_NOT_READY);
        EXPECT_TRUE(bench.address == 0 && bench.size == 0 && bench.machine.stub_holds_no_memory());
        EXPECT_EQ(bench.machine.calls.empty(), !options.ends_with(u"empty"));
    }
    const file_bench bench;
    uint32_t output = 0;
    EXPECT_EQ(load_files_from_command_line(bench.machine.image, u"f=", 4, 0, 0, nullptr, &output),
              EFI_INVALID_PARAMETER);
    EXPECT_EQ(load_files_from_command_line(bench.machine.image, u"f=", 4, 0, 0, &output, nullptr),
              EFI_INVALID_PARAMETER);
}

TEST(Files, SoftLimitIsTriedFirstAndOnlyWhenLower) {
    const uint32_t low = simulated_memory().base + MiB - 1;
    const uint32_t high = low + MiB;
    const struct {
        uint32_t soft, hard;
        EFI_STATUS first_answer;
        std::vector<uint64_t> ceilings;
    } cases[] = {
        {low, high, EFI_SUCCESS, {low}},         {low, high, EFI_OUT_OF_RESOURCES, {low, high}},
        {low, high, EFI_NOT_FOUND, {low}},       {high, low, EFI_OUT_OF_RESOURCES, {low}},
        {low, low, EFI_OUT_OF_RESOURCES, {low}},
    };
    for (const auto& test : cases) {
        file_bench bench;
        bench.machine.fail("AllocatePages", test.first_answer);
        bench.load(u"f=a", test.soft, test.hard);
        EXPECT_EQ(bench.machine.allocation_addresses, test.ceilings);
    }
}

TEST(Files, TextDevicePathLeadsToItsOwnVolume) {
    file_bench bench;
    const std::u16string longest(255, 'n');
    bench.disk.files[longest] = c;
    bench.converter.paths = {
        {u"Disk/x", join(disk_path, file_path_node(u"/x/y"), end_node)},
        {u"Disk/n", join(disk_path, file_path_node(longest), end_node)},
        {u"a", {}},
    };
    ASSERT_EQ(bench.load(u"f=Disk/x f=Disk/n f=a"), EFI_SUCCESS) << bench.machine.console();
    bench.expect_block(join(b, c, a));
}

TEST(Files, OwnVolumeServesWhenTheTextPathWayDoesNotApply) {
    for (const std::string service :
         {"LocateProtocol", "LocateDevicePath", "HandleProtocol", "OpenVolume"}) {
        file_bench bench;
        bench.converter.paths[u"b"] = join(disk_path, file_path_node(u"b"), end_node);
        bench.machine.fail(service, service == "OpenVolume" ? EFI_UNSUPPORTED : EFI_DEVICE_ERROR);
        ASSERT_EQ(bench.load(u"f=b"), EFI_SUCCESS) << service;
        bench.expect_block(b);
    }
}

TEST(Files, UnsoundFilePathNodeIsRefusedNeverCut) {
    const struct {
        bytes node;
        std::vector<std::string> messages;
    } cases[] = {
        {end_node, {"WARNING: Unexpected device path node type: (7f, ff)"}},
        {{4, 3, 6, 0, 0, 0}, {"WARNING: Unexpected device path node type: (4, 3)"}},
        {{3, 4, 6, 0, 0, 0}, {"WARNING: Unexpected device path node type: (3, 4)"}},
        {{4, 4, 3, 0}, {}},
        {{4, 4, 4, 0}, {}},
        {{4, 4, 6, 0, 'a', 0}, {}},
        {{4, 4, 7, 0, 'a', 0, 0}, {}},
        {file_path_node(std::u16string(256, 'n')), {}},
    };
    for (const auto& test : cases) {
        file_bench bench;
        bench.converter.paths[u"a"] = join(disk_path, test.node);
        EXPECT_EQ(bench.load(u"f=b f=a"), EFI_LOAD_ERROR);
        bench.expect_failure(test.messages);
    }
}

TEST(Files, FailureOnALaterFileLosesTheWholeBlock) {
    const struct {
        std::string service;
        int nth;
        std::string message;
    } cases[] = {
        {"HandleProtocol", 2, "ERROR: Failed to handle fs_proto"},
        {"OpenVolume", 2, "ERROR: Failed to open volume"},
        {"Open", 3, "ERROR: Failed to open file: dir\\c"},
        {"GetInfo", 2, "ERROR: Failed to get file info"},
        {"AllocatePages", 2, "ERROR: Failed to allocate memory for files"},
        {"Read", 3, "ERROR: Failed to read file"},
    };
    for (const auto& test : cases) {
        file_bench bench;
        bench.machine.fail(test.service, EFI_DEVICE_ERROR, test.nth);
        EXPECT_EQ(bench.load(u"f=b f=a f=dir/c"), EFI_DEVICE_ERROR);
        bench.expect_failure({test.message});
    }
}

TEST(Files, FolderIsRefusedUnread) {
    for (const std::u16string folder : {u"b", u"empty"}) {
        file_bench bench;
        bench.own.folders = {folder};
        EXPECT_EQ(bench.load(u"f=dir/c f=" + folder), EFI_LOAD_ERROR);
        EXPECT_EQ(bench.machine.count("Read"), 1);
        bench.expect_failure({"ERROR: Failed to read file"});
    }
}

TEST(Files, SizesThatCannotBeTrueAreFailures) {
    const std::string no_memory = "ERROR: Failed to allocate memory for files";
    const std::string no_read = "ERROR: Failed to read file";
    const struct {
        uint64_t claimed;
        uint32_t overstated_by;
        EFI_STATUS status;
        std::string message;
    } cases[] = {
        {201, 0, EFI_LOAD_ERROR, no_read},
        {200, 1, EFI_LOAD_ERROR, no_read},
        {0x100000000 + 200, 0, EFI_OUT_OF_RESOURCES, no_memory},
        {0x100000000 - 96, 0, EFI_OUT_OF_RESOURCES, no_memory},
        {0x100000000 - 97, 0, EFI_OUT_OF_RESOURCES, no_memory},
    };
    for (const auto& test : cases) {
        file_bench bench;
        bench.own.claimed_sizes[u"b"] = test.claimed;
        bench.own.overstated_by = test.overstated_by;
        EXPECT_EQ(bench.load(u"f=dir/c f=b"), test.status);
        bench.expect_failure({test.message});
    }
}

} // namespace
