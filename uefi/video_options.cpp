#include "uefi/video_options.h"

#include "efi/graphics_output.h"
#include "uefi/numbers.h"
#include "uefi/text.h"

video_request video_options;

namespace {

// The read_ functions move the cursor and write to the request even when they fail.

template <typename Number>
bool read_decimal(const char*& cursor, Number& number) {
    const bool has_digit = is_decimal_digit(*cursor);
    number = static_cast<Number>(parse_ull(cursor, &cursor, 10));
    return has_digit;
}

bool read_resolution(const char*& cursor, video_request& request) {
    request = {
        .kind = video_request_kind::resolution, .format = any_pixel_format, .depth = any_depth};
    if (!read_decimal(cursor, request.mode_or_width) || !skip_byte(cursor, 'x') ||
        !read_decimal(cursor, request.height))
        return false;

    if (skip_prefix(cursor, "-rgb"))
        request.format = PixelRedGreenBlueReserved8BitPerColor;
    else if (skip_prefix(cursor, "-bgr"))
        request.format = PixelBlueGreenRedReserved8BitPerColor;
    else if (skip_byte(cursor, '-'))
        return read_decimal(cursor, request.depth);
    return true;
}

bool read_item(const char*& cursor, video_request& request) {
    if (skip_prefix(cursor, "mode=")) {
        request.kind = video_request_kind::mode_number;
        request.mode_or_width = static_cast<uint32_t>(parse_ull(cursor, &cursor, 0));
    } else if (skip_prefix(cursor, "auto")) {
        request.kind = video_request_kind::largest;
    } else if (skip_prefix(cursor, "list")) {
        request.kind = video_request_kind::list;
    } else {
        return read_resolution(cursor, request);
    }
    return true;
}

} // namespace

void parse_efifb_options(const char* list) {
    for (const char* cursor = list; *cursor != '\0'; cursor = next_item(cursor)) {
        video_request request = video_options;
        if (read_item(cursor, request) && at_item_end(cursor))
            video_options = request;
    }
}
