#include "uefi/screen_info.h"

#include "uefi/firmware.h"
#include "uefi/pixel_format.h"

namespace {

EFI_PIXEL_BITMASK masks_of(const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION& info) {
    switch (info.PixelFormat) {
    case PixelBitMask:
        return info.PixelInformation;
    case PixelRedGreenBlueReserved8BitPerColor:
        return {
            .RedMask = 0xff, .GreenMask = 0xff00, .BlueMask = 0xff0000, .ReservedMask = 0xff000000};
    default:
        return {
            .RedMask = 0xff0000, .GreenMask = 0xff00, .BlueMask = 0xff, .ReservedMask = 0xff000000};
    }
}

void describe_pixels(screen_info_record& record, const EFI_PIXEL_BITMASK& masks) {
    mask_position_and_size(masks.RedMask, record.red_position, record.red_size);
    mask_position_and_size(masks.GreenMask, record.green_position, record.green_size);
    mask_position_and_size(masks.BlueMask, record.blue_position, record.blue_size);
    mask_position_and_size(masks.ReservedMask, record.reserved_position, record.reserved_size);
    record.screen_depth = static_cast<uint16_t>(record.red_size + record.green_size +
                                                record.blue_size + record.reserved_size);
}

} // namespace

screen_info_record* allocate_screen_info_table() {
    screen_info_record* record = nullptr;
    if (allocate_pool(EfiACPIReclaimMemory, sizeof(screen_info_record), record) != EFI_SUCCESS)
        return nullptr;
    *record = {};
    return install_or_free_record(SCREEN_INFO_CONFIG_TABLE_GUID, record) == EFI_SUCCESS ? record
                                                                                        : nullptr;
}

void free_screen_info_table(screen_info_record* record) {
    if (record != nullptr)
        remove_and_free_record(SCREEN_INFO_CONFIG_TABLE_GUID, record);
}

void fill_screen_info(screen_info_record& record, const EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE& mode) {
    const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION& info = *mode.Info;
    record.always_0x70 = 0x70;
    record.always_1 = 1;

    record.screen_width = static_cast<uint16_t>(info.HorizontalResolution);
    record.screen_height = static_cast<uint16_t>(info.VerticalResolution);
    describe_pixels(record, masks_of(info));
    record.line_length = static_cast<uint16_t>(info.PixelsPerScanLine * record.screen_depth / 8);

    record.frame_buffer_base_low = static_cast<uint32_t>(mode.FrameBufferBase);
    record.frame_buffer_base_high = static_cast<uint32_t>(mode.FrameBufferBase >> 32);
    record.frame_buffer_size = uint32_t{record.line_length} * record.screen_height;
    record.frame_buffer_flags = frame_buffer_described;
    if (record.frame_buffer_base_high != 0)
        record.frame_buffer_flags |= frame_buffer_above_4gib;
}
