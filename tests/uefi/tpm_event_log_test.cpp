#include "tests/uefi/simulated/devices.h"
#include "tests/uefi/simulated/tpm_logs.h"
#include "uefi/tpm_event_log.h"

namespace {

const bytes event = agile_entry(1, pattern(5, 1));
const bytes agile_start = join(spec_id_entry(), event);

bytes with_word(bytes record, size_t offset, uint32_t value) {
    memcpy(&record.at(offset), &value, sizeof value);
    return record;
}

bytes install_and_read(const simulated_firmware& machine) {
    install_tpm_event_log_table();
    return machine.record(TPM_EVENT_LOG_CONFIG_TABLE_GUID, EfiACPIReclaimMemory);
}

bytes expected_record(uint8_t format, const bytes& log, size_t to_skip = 0) {
    return join(uint32_t{log.size()}, uint32_t{to_skip}, format, log, bytes(3));
}

TEST(TpmEventLog, IsCopiedToTheEndOfItsLastUsableEntry) {
    const struct {
        const char* what;
        uint8_t format;
        bytes earlier, last;
        bool last_counts;
    } cases[] = {
        {"SHA-1", 1, sha1_entry(1, pattern(3, 1)), sha1_entry(2, pattern(9, 2)), true},
        {"crypto-agile", 2, agile_start, event, true},
        {"no data", 2, agile_start, agile_entry(1, {}), true},
        {"type 0", 2, agile_start, agile_entry(0, {1}), true},
        {"type 0 and no data", 2, agile_start, agile_entry(0, {}), false},
        {"unlisted algorithm", 2, agile_start, agile_entry(1, {1}, 0x0c), false},
        {"other digest count", 2, agile_start, with_word(event, 8, 1), false},
        {"first entry in PCR 1", 2, with_word(agile_start, 0, 1), event, false},
        {"first entry of another type", 2, with_word(agile_start, 4, 4), event, false},
        {"first entry with a digest", 2, with_word(agile_start, 24, 1), event, false},
        {"signature without its end", 2, with_word(agile_start, 44, 0x20333074), event, false},
        {"no algorithms", 2, with_word(agile_start, 56, 0), with_word(event, 8, 0), false},
    };
    for (const auto& test : cases) {
        const simulated_firmware machine;
        simulated_tpm tpm;
        tpm.set_log(1, {}, sha1_entry(1, {}));
        tpm.set_log(test.format, test.earlier, test.last);
        EXPECT_EQ(install_and_read(machine),
                  expected_record(test.format,
                                  test.last_counts ? join(test.earlier, test.last) : test.earlier))
            << test.what;
    }
}

TEST(TpmEventLog, CountsTheFinalEventsUpToTheFirstUnusable) {
    const bytes huge = with_word(event, event.size() - 9, 0xfffffff0);
    const struct {
        uint64_t count;
        bytes events;
        size_t to_skip;
    } cases[] = {
        {0, {}, 0},
        {2, join(event, event), 2 * event.size()},
        {0x100000001, join(event, event), event.size()},
        {0x80000001, event, 0},
        {0x7fffffff, join(event, agile_entry(0, {}), event), event.size()},
        {3, join(event, huge), event.size()},
    };
    for (const auto& test : cases) {
        simulated_firmware machine;
        simulated_tpm tpm;
        tpm.set_log(2, agile_start, {});
        machine.set_table(EFI_TCG2_FINAL_EVENTS_TABLE_GUID,
                          machine.memory.place(join(uint64_t{1}, test.count, test.events)));
        EXPECT_EQ(install_and_read(machine), expected_record(2, {}, test.to_skip));
    }
}

TEST(TpmEventLog, FallsBackToTheSha1LogAndThenToNone) {
    simulated_firmware machine;
    simulated_tpm tpm;
    tpm.logs = {{1, {0, 0}}, {2, {0, 0}}};
    EXPECT_EQ(install_and_read(machine), bytes());
    EXPECT_EQ(machine.console(), "");

    machine.set_table(EFI_TCG2_FINAL_EVENTS_TABLE_GUID,
                      machine.memory.place(join(uint64_t{1}, uint64_t{1}, event)));
    tpm.set_log(1, {}, spec_id_entry());
    EXPECT_EQ(install_and_read(machine), expected_record(1, spec_id_entry()));
}

TEST(TpmEventLog, SizeThatWrapsGivesNoTable) {
    const bytes first = sha1_entry(1, {});
    const struct {
        uint32_t format;
        bytes earlier, last;
        bool last_is_below_first = false;
    } cases[] = {
        {1, first, with_word(first, 28, 0xffffffe0)},
        {1, first, with_word(first, 28, UINT32_MAX - 64 - 11)},
        {2, agile_start, with_word(event, event.size() - 9, 0xfffffff0)},
        {1, sha1_entry(1, bytes(100)), sha1_entry(1, bytes(200)), true},
    };
    for (const auto& test : cases) {
        const simulated_firmware machine;
        simulated_tpm tpm;
        tpm.set_log(test.format, test.earlier, test.last);
        if (test.last_is_below_first)
            std::swap(tpm.logs[test.format].first, tpm.logs[test.format].last);
        EXPECT_EQ(install_and_read(machine), bytes());
        EXPECT_EQ(machine.console(), stub_says({"ERROR: Unable to allocate memory for event log"}));
    }
}

} // namespace
