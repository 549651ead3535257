// The TCG2 protocol and the entries of a TPM event log, under the TCG's published names. Entries
// lie at any alignment.
#pragma once

#include "efi/types.h"

constexpr uint8_t EFI_TCG2_EVENT_LOG_FORMAT_TCG_1_2 = 1;
constexpr uint8_t EFI_TCG2_EVENT_LOG_FORMAT_TCG_2 = 2;

constexpr uint32_t EV_NO_ACTION = 3;
constexpr uint32_t EV_EVENT_TAG = 6;

// EventSize bytes follow.
struct [[gnu::packed]] TCG_PCR_EVENT {
    uint32_t PCRIndex;
    uint32_t EventType;
    uint8_t Digest[20];
    uint32_t EventSize;
};
static_assert(sizeof(TCG_PCR_EVENT) == 32);

// The digests follow, each behind a 16-bit algorithm identifier; then a 32-bit EventSize and that
// many bytes.
struct [[gnu::packed]] TCG_PCR_EVENT2 {
    uint32_t PCRIndex;
    uint32_t EventType;
    uint32_t DigestCount;
};
static_assert(sizeof(TCG_PCR_EVENT2) == 12);

struct [[gnu::packed]] TCG_EfiSpecIdEventAlgorithmSize {
    uint16_t algorithmId;
    uint16_t digestSize;
};
static_assert(sizeof(TCG_EfiSpecIdEventAlgorithmSize) == 4);

// The data of the first entry of a crypto-agile log.
struct [[gnu::packed]] TCG_EfiSpecIdEvent {
    char signature[16];
    uint32_t platformClass;
    uint8_t specVersionMinor, specVersionMajor, specErrata, uintnSize;
    uint32_t numberOfAlgorithms;
    TCG_EfiSpecIdEventAlgorithmSize digestSizes[];
};
static_assert(offsetof(TCG_EfiSpecIdEvent, digestSizes) == 28);

struct [[gnu::packed]] TCG_PCClientTaggedEvent {
    uint32_t taggedEventID;
    uint32_t taggedEventDataSize;
    char taggedEventData[];
};
static_assert(sizeof(TCG_PCClientTaggedEvent) == 8);

constexpr uint16_t EFI_TCG2_EVENT_HEADER_VERSION = 1;

struct [[gnu::packed]] EFI_TCG2_EVENT_HEADER {
    uint32_t HeaderSize;
    uint16_t HeaderVersion;
    uint32_t PCRIndex;
    uint32_t EventType;
};
static_assert(sizeof(EFI_TCG2_EVENT_HEADER) == 14);

// The stub logs only tagged events.
struct [[gnu::packed]] EFI_TCG2_EVENT {
    uint32_t Size;
    EFI_TCG2_EVENT_HEADER Header;
    TCG_PCClientTaggedEvent Event;
};
static_assert(sizeof(EFI_TCG2_EVENT) == 26);

constexpr EFI_GUID EFI_TCG2_FINAL_EVENTS_TABLE_GUID =
    make_guid(0x1e2ed096, 0x30e2, 0x4254, 0xbd89, 0x863bbef82325);

struct [[gnu::packed]] EFI_TCG2_FINAL_EVENTS_TABLE {
    uint64_t Version;
    uint64_t NumberOfEvents;
    uint8_t Event[];
};
static_assert(offsetof(EFI_TCG2_FINAL_EVENTS_TABLE, Event) == 16);

constexpr EFI_GUID EFI_TCG2_PROTOCOL_GUID =
    make_guid(0x607f766c, 0x7455, 0x42be, 0x930b, 0xe4d76db2720f);

struct EFI_TCG2_PROTOCOL {
    static constexpr EFI_GUID guid = EFI_TCG2_PROTOCOL_GUID;

    using EFI_TCG2_GET_EVENT_LOG = EFI_STATUS (*)(EFI_TCG2_PROTOCOL* This, uint32_t EventLogFormat,
                                                  EFI_PHYSICAL_ADDRESS* EventLogLocation,
                                                  EFI_PHYSICAL_ADDRESS* EventLogLastEntry,
                                                  BOOLEAN* EventLogTruncated);
    using EFI_TCG2_HASH_LOG_EXTEND_EVENT = EFI_STATUS (*)(EFI_TCG2_PROTOCOL* This, UINT64 Flags,
                                                          EFI_PHYSICAL_ADDRESS DataToHash,
                                                          UINT64 DataToHashLen,
                                                          EFI_TCG2_EVENT* EfiTcgEvent);

    unused_service GetCapability;
    EFI_TCG2_GET_EVENT_LOG GetEventLog;
    EFI_TCG2_HASH_LOG_EXTEND_EVENT HashLogExtendEvent;
};
static_assert(offsetof(EFI_TCG2_PROTOCOL, HashLogExtendEvent) == 8);
