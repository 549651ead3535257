#include "tests/uefi/simulated/devices.h"
#include "uefi/boot_options.h"
#include "uefi/initrd.h"

namespace {

const bytes offered = pattern(10'000, 1);
const bytes on_file = pattern(500, 2);
const std::string from_producer = "Loaded initrd from TORVA_EFI_INITRD_MEDIA_GUID device path";
const std::string from_file = "Loaded initrd from command line option";
const std::string measured = "Measured initrd data into PCR 9";
const std::string load_error = "ERROR: Failed to load initrd: 0x80000001";
const std::string device_error = "ERROR: Failed to load initrd: 0x80000007";

struct initrd_bench {
    simulated_firmware machine;
    simulated_volume volume{{{u"disk", on_file}}};
    simulated_initrd_producer producer{offered};
    simulated_tpm tpm;
    const uint32_t limit = machine.memory.base + 16 * MiB;

    initrd_bench() {
        machine.set_load_options(u"initrd=disk");
    }

    EFI_STATUS load() {
        const initrd_record* record = nullptr;
        const EFI_STATUS status = load_initial_ramdisk(&machine.image, UINT32_MAX, limit, &record);
        EXPECT_EQ(record, machine.table(TORVA_EFI_INITRD_MEDIA_GUID));
        EXPECT_EQ(machine.memory.stub_blocks().size(), record != nullptr ? 2U : 0U);
        return status;
    }

    std::optional<bytes> published() const {
        const bytes record = machine.record(TORVA_EFI_INITRD_MEDIA_GUID, EfiLoaderData);
        if (record.empty())
            return std::nullopt;
        EXPECT_LE(number_at(record, 0) + number_at(record, 4), limit);
        return bytes_at(number_at(record, 0), number_at(record, 4));
    }
};

TEST(Initrd, ProducerComesFirstAndIsMeasured) {
    initrd_bench bench;
    EXPECT_EQ(bench.load(), EFI_SUCCESS);
    EXPECT_EQ(bench.published(), offered);
    EXPECT_EQ(bench.machine.console(), stub_says({from_producer, measured}));
    ASSERT_EQ(bench.tpm.measurements.size(), 1U);
    EXPECT_EQ(bench.tpm.measurements[0].data, offered);
    EXPECT_EQ(bench.tpm.measurements[0].event,
              join(39, 14, uint16_t{1}, 9, 6, 0x8f3b22ec, 13, "Torva initrd"));
}

TEST(Initrd, OnlyNotFoundFallsBackToTheCommandLine) {
    const struct {
        std::string service;
        EFI_STATUS injected, result;
        std::optional<bytes> disk;
        std::vector<std::string> messages;
    } cases[] = {
        {"LocateDevicePath", EFI_NOT_FOUND, EFI_SUCCESS, on_file, {from_file}},
        {"HandleProtocol", EFI_NOT_FOUND, EFI_SUCCESS, on_file, {from_file}},
        {"AllocatePages", EFI_NOT_FOUND, EFI_SUCCESS, on_file, {from_file}},
        {"LocateDevicePath", EFI_DEVICE_ERROR, EFI_DEVICE_ERROR, {}, {device_error}},
        {"AllocatePages", EFI_DEVICE_ERROR, EFI_DEVICE_ERROR, {}, {device_error}},
        {"LoadFile", EFI_NOT_FOUND, EFI_LOAD_ERROR, {}, {load_error}},
        {"HashLogExtendEvent",
         EFI_UNSUPPORTED,
         EFI_SUCCESS,
         offered,
         {from_producer, "WARNING: Failed to measure data for event 0: 0x80000003"}},
        {"LocateProtocol", EFI_NOT_FOUND, EFI_SUCCESS, offered, {from_producer}},
        {"InstallConfigurationTable",
         EFI_DEVICE_ERROR,
         EFI_DEVICE_ERROR,
         {},
         {from_producer, measured, device_error}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.service);
        initrd_bench bench;
        bench.machine.fail(test.service, test.injected);
        EXPECT_EQ(bench.load(), test.result);
        EXPECT_EQ(bench.published(), test.disk);
        EXPECT_EQ(bench.machine.console(), stub_says(test.messages));
    }
}

TEST(Initrd, WhatWasAllocatedIsFreedWhateverSizeTheProducerReports) {
    const struct {
        uint32_t reported;
        std::string failing;
        int nth;
        EFI_STATUS result;
    } cases[] = {
        {100'000, "LoadFile", 2, EFI_LOAD_ERROR},
        {1, "LoadFile", 2, EFI_LOAD_ERROR},
        {10'001, "none", 1, EFI_LOAD_ERROR},
        {1, "InstallConfigurationTable", 1, EFI_DEVICE_ERROR},
        {0, "AllocatePool", 1, EFI_DEVICE_ERROR},
    };
    for (const auto& test : cases) {
        initrd_bench bench;
        bench.producer.reported_size = test.reported;
        bench.machine.fail(test.failing, EFI_DEVICE_ERROR, test.nth);
        EXPECT_EQ(bench.load(), test.result);
    }
}

TEST(Initrd, EmptyDiskIsPublishedButNotMeasured) {
    initrd_bench bench;
    bench.producer.reported_size = 0;
    EXPECT_EQ(bench.load(), EFI_SUCCESS);
    EXPECT_EQ(bench.published(), bytes());
    EXPECT_TRUE(bench.tpm.measurements.empty());
}

TEST(Initrd, NothingToLoadIsASuccess) {
    simulated_firmware machine;
    EXPECT_EQ(load_initial_ramdisk(nullptr, UINT32_MAX, UINT32_MAX, nullptr), EFI_SUCCESS);
    EXPECT_EQ(load_initial_ramdisk(&machine.image, UINT32_MAX, UINT32_MAX, nullptr), EFI_SUCCESS);
    machine.set_load_options(u"initrd=disk");
    EXPECT_EQ(load_initial_ramdisk(&machine.image, UINT32_MAX, UINT32_MAX, nullptr), EFI_SUCCESS);

    const simulated_initrd_producer producer(offered);
    boot_option_flags.noinitrd_flag = true;
    EXPECT_EQ(load_initial_ramdisk(&machine.image, UINT32_MAX, UINT32_MAX, nullptr), EFI_SUCCESS);
    EXPECT_EQ(machine.console(), stub_says({"ERROR: Failed to handle fs_proto"}));
    EXPECT_TRUE(machine.tables.empty());
}

} // namespace
