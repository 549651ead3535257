#include "uefi/tpm_measurement.h"

#include "efi/tcg2.h"
#include "uefi/console.h"
#include "uefi/firmware.h"

#include <algorithm>
#include <cstring>

namespace {

struct event_entry {
    uint32_t pcr_index;
    uint32_t tagged_event_id;
    uint32_t description_size; // with the terminator
    char description[52];
};
static_assert(sizeof(event_entry) == 64);

template <size_t Size>
consteval event_entry make_entry(uint32_t pcr_index, uint32_t id, const char (&description)[Size]) {
    event_entry entry = {.pcr_index = pcr_index, .tagged_event_id = id, .description_size = Size};
    std::copy_n(description, Size, entry.description);
    return entry;
}

constexpr event_entry measurement_event_table[] = {
    make_entry(9, 0x8f3b22ec, "Torva initrd"),
    make_entry(9, 0x8f3b22ed, "LOADED_IMAGE::LoadOptions"),
};

EFI_STATUS hash_log_extend(EFI_TCG2_PROTOCOL& tcg2, uint32_t data, uint32_t size,
                           const event_entry& entry) {
    const uint32_t event_size = sizeof(EFI_TCG2_EVENT) + entry.description_size;
    EFI_TCG2_EVENT* event = nullptr;
    EFI_STATUS status = allocate_pool(EfiLoaderData, event_size, event);
    if (status != EFI_SUCCESS)
        return status;

    event->Size = event_size;
    event->Header = {
        .HeaderSize = sizeof(EFI_TCG2_EVENT_HEADER),
        .HeaderVersion = EFI_TCG2_EVENT_HEADER_VERSION,
        .PCRIndex = entry.pcr_index,
        .EventType = EV_EVENT_TAG,
    };
    event->Event.taggedEventID = entry.tagged_event_id;
    event->Event.taggedEventDataSize = entry.description_size;
    memcpy(event->Event.taggedEventData, entry.description, entry.description_size);

    status = tcg2.HashLogExtendEvent(&tcg2, 0, data, size, event);
    free_pool(event);
    return status;
}

} // namespace

EFI_STATUS extend_pcr_with_tagged_event(uint32_t data, uint32_t size,
                                        measurement_event event_index) {
    EFI_TCG2_PROTOCOL* tcg2 = nullptr;
    locate_protocol(tcg2);
    if (tcg2 == nullptr)
        return EFI_UNSUPPORTED;

    const EFI_STATUS status =
        hash_log_extend(*tcg2, data, size, measurement_event_table[event_index]);
    if (status != EFI_SUCCESS)
        console_printf(LEVEL_WARNING "WARNING: Failed to measure data for event %d: 0x%lx\n",
                       event_index, status);
    return status;
}
