#include "uefi/graphics_modes.h"

#include "uefi/console.h"
#include "uefi/firmware.h"
#include "uefi/key_wait.h"
#include "uefi/pixel_format.h"
#include "uefi/video_options.h"

namespace {

using mode_info = EFI_GRAPHICS_OUTPUT_MODE_INFORMATION;

constexpr uint32_t listing_pause_microseconds = 10'000'000;

bool query_mode(EFI_GRAPHICS_OUTPUT_PROTOCOL& output, uint32_t mode, mode_info& info) {
    UINTN size = 0;
    mode_info* answer = nullptr;
    if (output.QueryMode(&output, mode, &size, &answer) != EFI_SUCCESS)
        return false;
    info = *answer;
    free_pool(answer);
    return true;
}

bool query_other_usable_mode(EFI_GRAPHICS_OUTPUT_PROTOCOL& output, uint32_t mode, mode_info& info) {
    return mode != output.Mode->Mode && query_mode(output, mode, info) && is_usable(info);
}

uint8_t depth_of(const mode_info& info) {
    return pixel_bits_per_pixel(info.PixelFormat, info.PixelInformation);
}

uint32_t choose_by_number(EFI_GRAPHICS_OUTPUT_PROTOCOL& output) {
    const uint32_t mode = video_options.mode_or_width;
    if (mode == output.Mode->Mode)
        return mode;

    mode_info info;
    if (mode >= output.Mode->MaxMode)
        console_printf(LEVEL_ERROR "ERROR: Requested mode is invalid\n");
    else if (!query_mode(output, mode, info))
        console_printf(LEVEL_ERROR "ERROR: Couldn't get mode information\n");
    else if (!is_usable(info))
        console_printf(LEVEL_ERROR "ERROR: Invalid PixelFormat\n");
    else
        return mode;
    return output.Mode->Mode;
}

bool has_requested_resolution(const mode_info& info) {
    return info.HorizontalResolution == video_options.mode_or_width &&
           info.VerticalResolution == video_options.height &&
           (video_options.format == any_pixel_format || video_options.format == info.PixelFormat) &&
           (video_options.depth == any_depth || video_options.depth == depth_of(info));
}

uint32_t choose_by_resolution(EFI_GRAPHICS_OUTPUT_PROTOCOL& output) {
    if (has_requested_resolution(*output.Mode->Info))
        return output.Mode->Mode;

    for (uint32_t mode = 0; mode < output.Mode->MaxMode; ++mode) {
        mode_info info;
        if (query_other_usable_mode(output, mode, info) && has_requested_resolution(info))
            return mode;
    }
    console_printf(LEVEL_ERROR "ERROR: Couldn't find requested mode\n");
    return output.Mode->Mode;
}

bool is_larger(const mode_info& mode, const mode_info& other) {
    const uint32_t area = mode.HorizontalResolution * mode.VerticalResolution;
    const uint32_t other_area = other.HorizontalResolution * other.VerticalResolution;
    return area != other_area ? area > other_area : depth_of(mode) > depth_of(other);
}

uint32_t choose_largest(EFI_GRAPHICS_OUTPUT_PROTOCOL& output) {
    uint32_t best_mode = output.Mode->Mode;
    mode_info best = *output.Mode->Info;
    for (uint32_t mode = 0; mode < output.Mode->MaxMode; ++mode) {
        mode_info info;
        if (query_other_usable_mode(output, mode, info) && is_larger(info, best)) {
            best_mode = mode;
            best = info;
        }
    }
    return best_mode;
}

const char* format_text(EFI_GRAPHICS_PIXEL_FORMAT format) {
    switch (format) {
    case PixelRedGreenBlueReserved8BitPerColor:
        return "rgb";
    case PixelBlueGreenRedReserved8BitPerColor:
        return "bgr";
    case PixelBitMask:
        return "";
    case PixelBltOnly:
        return "blt";
    default:
        return "xxx";
    }
}

// The user asked for this text, so it has no level.
void list_modes(EFI_GRAPHICS_OUTPUT_PROTOCOL& output) {
    console_printf("Available graphics modes are 0-%u\n", output.Mode->MaxMode - 1);
    console_puts("  * = current mode\n  - = unusable mode\n");
    for (uint32_t mode = 0; mode < output.Mode->MaxMode; ++mode) {
        mode_info info;
        if (!query_mode(output, mode, info))
            continue;
        // With precision 0, a depth of 0 prints nothing.
        console_printf("Mode %3u %c%c: Resolution %ux%u-%s%.0hhu\n", mode,
                       mode == output.Mode->Mode ? '*' : ' ', is_usable(info) ? ' ' : '-',
                       info.HorizontalResolution, info.VerticalResolution,
                       format_text(info.PixelFormat),
                       info.PixelFormat == PixelBitMask ? depth_of(info) : 0);
    }
}

void pause_for_reader() {
    console_puts("\nPress any key to continue (or wait 10 seconds)\n");
    EFI_INPUT_KEY key;
    const EFI_STATUS status = wait_for_key_or_timeout(listing_pause_microseconds, key);
    if (status != EFI_SUCCESS && status != EFI_TIMEOUT) {
        console_printf(LEVEL_ERROR "ERROR: Unable to read key, continuing in 10 seconds\n");
        boot_services().Stall(listing_pause_microseconds);
    }
}

} // namespace

uint32_t choose_graphics_mode(EFI_GRAPHICS_OUTPUT_PROTOCOL& output) {
    switch (video_options.kind) {
    case video_request_kind::mode_number:
        return choose_by_number(output);
    case video_request_kind::resolution:
        return choose_by_resolution(output);
    case video_request_kind::largest:
        return choose_largest(output);
    case video_request_kind::list:
        list_modes(output);
        pause_for_reader();
        break;
    case video_request_kind::none:
        break;
    }
    return output.Mode->Mode;
}
