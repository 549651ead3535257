// The configuration tables that the loader stub installs. The kernel reads them after boot
// services are gone, so every GUID and layout here is part of the boot protocol.
#pragma once

#include "efi/types.h"

constexpr EFI_GUID BOOT_MEMORY_MAP_CONFIG_TABLE_GUID =
    make_guid(0x800f683f, 0xd08b, 0x423a, 0xa293, 0x965c3c6fe2b4);

struct boot_memory_map {
    uint32_t map_size; // bytes of descriptors
    uint32_t desc_size;
    uint32_t desc_ver;
    uint32_t map_key;
    uint32_t buff_size; // room for descriptors
    uint32_t reserved;
    EFI_MEMORY_DESCRIPTOR descriptors[]; // desc_size bytes apart
};
static_assert(offsetof(boot_memory_map, descriptors) == 24 && sizeof(boot_memory_map) == 24);

constexpr EFI_GUID CPU_STATE_CONFIG_TABLE_GUID =
    make_guid(0xef79e4aa, 0x3c3d, 0x4989, 0xb902, 0x07a943e550d2);

// In Hyp mode the control register is HSCTLR.
struct cpu_state_record {
    uint32_t cpsr_at_entry;
    uint32_t sctlr_at_entry;
    uint32_t cpsr_at_exit;
    uint32_t sctlr_at_exit;
};
static_assert(sizeof(cpu_state_record) == 16);

constexpr EFI_GUID MEMRESERVE_CONFIG_TABLE_GUID =
    make_guid(0x888eb0c6, 0x8ede, 0x4ff5, 0xa8f0, 0x9aee5cb977c2);

// An empty memory-reservation entry: the stub writes all three as 0.
struct memreserve_record {
    uint32_t first_word;
    uint32_t second_word;
    UINT64 third_field;
};
static_assert(offsetof(memreserve_record, third_field) == 8 && sizeof(memreserve_record) == 16);

// Also the vendor GUID of the device path on which an earlier loader offers a RAM disk.
constexpr EFI_GUID TORVA_EFI_INITRD_MEDIA_GUID =
    make_guid(0x5568e427, 0x68fc, 0x4f3d, 0xac74, 0xca555231cc68);

struct initrd_record {
    uint32_t base;
    uint32_t size;
};
static_assert(sizeof(initrd_record) == 8);

// Also the vendor GUID of the variable "RandomSeed".
constexpr EFI_GUID RANDOM_SEED_CONFIG_TABLE_GUID =
    make_guid(0x1ce1e5bc, 0x7ceb, 0x42f2, 0x81e5, 0x8aadf180f57b);

struct random_seed_record {
    uint32_t size;
    uint8_t seed[];
};
static_assert(offsetof(random_seed_record, seed) == 4 && sizeof(random_seed_record) == 4);

constexpr EFI_GUID TPM_EVENT_LOG_CONFIG_TABLE_GUID =
    make_guid(0x4d0abf1c, 0x159d, 0x4a25, 0x97ee, 0x4364de15304c);

struct tpm_event_log_record {
    uint32_t size;
    uint32_t final_events_to_skip; // bytes of the final-events table that the log already holds
    uint8_t format;                // EFI_TCG2_EVENT_LOG_FORMAT_*
    uint8_t log[];
};
static_assert(offsetof(tpm_event_log_record, log) == 9 && sizeof(tpm_event_log_record) == 12);

constexpr EFI_GUID SCREEN_INFO_CONFIG_TABLE_GUID =
    make_guid(0xe03fc20a, 0x85dc, 0x406e, 0xb90e, 0x4ab502371d95);

constexpr uint32_t frame_buffer_described = 1 << 0;
constexpr uint32_t frame_buffer_above_4gib = 1 << 1;

struct [[gnu::packed]] screen_info_record {
    uint8_t zero_0[15];
    uint8_t always_0x70;
    uint8_t zero_1[2];
    uint16_t screen_width;
    uint16_t screen_height;
    uint16_t screen_depth;
    uint32_t frame_buffer_base_low;
    uint32_t frame_buffer_size;
    uint8_t zero_2[4];
    uint16_t line_length;
    uint8_t red_size, red_position;
    uint8_t green_size, green_position;
    uint8_t blue_size, blue_position;
    uint8_t reserved_size, reserved_position;
    uint8_t zero_3[4];
    uint16_t always_1;
    uint8_t zero_4[2];
    uint32_t frame_buffer_flags;
    uint32_t frame_buffer_base_high;
    uint8_t zero_5[2];
};
static_assert(offsetof(screen_info_record, always_0x70) == 0x0f);
static_assert(offsetof(screen_info_record, screen_width) == 0x12);
static_assert(offsetof(screen_info_record, frame_buffer_base_low) == 0x18);
static_assert(offsetof(screen_info_record, line_length) == 0x24);
static_assert(offsetof(screen_info_record, reserved_position) == 0x2d);
static_assert(offsetof(screen_info_record, always_1) == 0x32);
static_assert(offsetof(screen_info_record, frame_buffer_flags) == 0x36);
static_assert(sizeof(screen_info_record) == 64);
