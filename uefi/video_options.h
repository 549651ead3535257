// The display mode that "video=efifb:" asks for.
#pragma once

#include <cstdint>

enum class video_request_kind : uint32_t { none, mode_number, resolution, largest, list };

constexpr int32_t any_pixel_format = -1;
constexpr uint8_t any_depth = 0;

struct video_request {
    video_request_kind kind;
    uint32_t mode_or_width;
    // For a resolution only.
    uint32_t height;
    int32_t format;
    uint8_t depth;
};

extern video_request video_options;

// Takes the comma list behind "efifb:". The last item that it understands holds.
void parse_efifb_options(const char* list);
