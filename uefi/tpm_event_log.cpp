#include "uefi/tpm_event_log.h"

#include "address.h"
#include "efi/tcg2.h"
#include "kernel_tables.h"
#include "uefi/console.h"
#include "uefi/firmware.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace {

struct event_log {
    uint8_t format;
    uint32_t location;
    uint32_t last_entry; // 0 when the log is empty
};

// Takes a number that may lie at any alignment.
template <typename Number>
Number take_number(uint32_t& address) {
    Number number;
    memcpy(&number, pointer_to(address), sizeof number);
    address += sizeof number;
    return number;
}

// The digest algorithms that the log's first entry lists; none unless it is a Spec ID event.
std::span<const TCG_EfiSpecIdEventAlgorithmSize> listed_algorithms(uint32_t first_entry) {
    constexpr uint8_t zero_digest[sizeof TCG_PCR_EVENT::Digest] = {};
    const auto& entry = *pointer_to<TCG_PCR_EVENT>(first_entry);
    const auto& spec_id = *pointer_to<TCG_EfiSpecIdEvent>(first_entry + sizeof entry);
    if (entry.PCRIndex != 0 || entry.EventType != EV_NO_ACTION ||
        memcmp(entry.Digest, zero_digest, sizeof zero_digest) != 0 ||
        memcmp(spec_id.signature, "Spec ID Event03", sizeof spec_id.signature) != 0)
        return {};
    return {spec_id.digestSizes, spec_id.numberOfAlgorithms};
}

// The length of a crypto-agile entry, or 0 when it is unusable.
uint64_t event_size(uint32_t event, uint32_t first_entry) {
    const auto algorithms = listed_algorithms(first_entry);
    const auto& header = *pointer_to<TCG_PCR_EVENT2>(event);
    if (algorithms.empty() || algorithms.size() != header.DigestCount)
        return 0;

    uint32_t cursor = event + sizeof header;
    for (uint32_t digest = 0; digest < header.DigestCount; ++digest) {
        const auto id = take_number<uint16_t>(cursor);
        const auto algorithm = std::ranges::find_if(
            algorithms, [id](const auto& listed) { return listed.algorithmId == id; });
        if (algorithm == algorithms.end())
            return 0;
        cursor += algorithm->digestSize;
    }

    const auto data_size = take_number<uint32_t>(cursor);
    if (header.EventType == 0 && data_size == 0)
        return 0;
    return uint64_t{cursor - event} + data_size;
}

bool get_event_log(EFI_TCG2_PROTOCOL& tcg2, uint8_t format, event_log& log) {
    EFI_PHYSICAL_ADDRESS location = 0;
    EFI_PHYSICAL_ADDRESS last_entry = 0;
    BOOLEAN truncated = FALSE;
    if (tcg2.GetEventLog(&tcg2, format, &location, &last_entry, &truncated) != EFI_SUCCESS)
        return false;
    log = {format, static_cast<uint32_t>(location), static_cast<uint32_t>(last_entry)};
    return log.location != 0;
}

uint64_t last_entry_size(const event_log& log) {
    if (log.format == EFI_TCG2_EVENT_LOG_FORMAT_TCG_2)
        return event_size(log.last_entry, log.location);
    return uint64_t{sizeof(TCG_PCR_EVENT)} + pointer_to<TCG_PCR_EVENT>(log.last_entry)->EventSize;
}

// False when the firmware's numbers give no size that a record could have.
bool compute_log_size(const event_log& log, uint32_t& size) {
    size = 0;
    if (log.last_entry == 0)
        return true;
    if (log.last_entry < log.location)
        return false;
    const uint64_t wide_size = log.last_entry - log.location + last_entry_size(log);
    size = static_cast<uint32_t>(wide_size);
    return wide_size <= UINT32_MAX - sizeof(tpm_event_log_record);
}

// The firmware logs every event from the first GetEventLog on in the final-events table as well.
// Those that are there by now are in the copy too, and the kernel must not count them twice.
uint32_t final_events_size(const event_log& log) {
    if (log.format != EFI_TCG2_EVENT_LOG_FORMAT_TCG_2)
        return 0;
    const auto* const table = static_cast<const EFI_TCG2_FINAL_EVENTS_TABLE*>(
        lookup_configuration_table(EFI_TCG2_FINAL_EVENTS_TABLE_GUID));
    if (table == nullptr)
        return 0;

    uint32_t event = address_of(table->Event);
    for (auto left = static_cast<int32_t>(table->NumberOfEvents); left > 0; --left) {
        const uint64_t size = event_size(event, log.location);
        if (size == 0 || size > UINT32_MAX - event)
            break;
        event += static_cast<uint32_t>(size);
    }
    return event - address_of(table->Event);
}

} // namespace

void install_tpm_event_log_table() {
    EFI_TCG2_PROTOCOL* tcg2 = nullptr;
    if (locate_protocol(tcg2) != EFI_SUCCESS)
        return;

    event_log log;
    if (!get_event_log(*tcg2, EFI_TCG2_EVENT_LOG_FORMAT_TCG_2, log) &&
        !get_event_log(*tcg2, EFI_TCG2_EVENT_LOG_FORMAT_TCG_1_2, log))
        return;

    uint32_t size = 0;
    tpm_event_log_record* record = nullptr;
    if (!compute_log_size(log, size) ||
        allocate_pool(EfiACPIReclaimMemory, sizeof *record + size, record) != EFI_SUCCESS) {
        console_printf(LEVEL_ERROR "ERROR: Unable to allocate memory for event log\n");
        return;
    }

    memset(record, 0, sizeof *record + size);
    record->size = size;
    record->final_events_to_skip = final_events_size(log);
    record->format = log.format;
    memcpy(record->log, pointer_to(log.location), size);
    install_or_free_record(TPM_EVENT_LOG_CONFIG_TABLE_GUID, record);
}
