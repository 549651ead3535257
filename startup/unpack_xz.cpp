/*
 * Decodes a whole XZ stream in one call and turns the decoder's result into 0, or into a message
 * and -1. unpack_payload_xz describes the buffers, decode holds the decoder state from xz_dec_init
 * to xz_dec_end, and run_decoder makes the call between the two. The CRC32 table is filled first,
 * since the decoder checks data against it.
 */
#include "startup/unpack_xz.h"

#include "startup/heap.h"

#include <xz.h>

namespace {

constexpr int32_t input_buffer_size = 4096;

const char* failure_message(xz_ret result) {
    switch (result) {
    case XZ_MEM_ERROR:
        return "XZ decompressor ran out of memory";
    case XZ_FORMAT_ERROR:
        return "Input is not in the XZ format (wrong magic bytes)";
    case XZ_OPTIONS_ERROR:
        return "Input was encoded with settings that are not supported by this XZ decoder";
    // With the output size given as UINT32_MAX, running out of room is a sign of bad data too.
    case XZ_DATA_ERROR:
    case XZ_BUF_ERROR:
        return "XZ-compressed data is corrupt";
    default:
        return "Bug in the XZ decompressor";
    }
}

xz_ret run_decoder(xz_dec* decoder, xz_buf buffers) {
    if (buffers.in != nullptr)
        return xz_dec_run(decoder, &buffers);

    // Without input the decoder gets a buffer that nothing fills: a stream cut short at byte 0.
    void* const input_buffer = heap_alloc(input_buffer_size);
    if (input_buffer == nullptr)
        return XZ_MEM_ERROR;
    buffers.in = static_cast<const uint8_t*>(input_buffer);
    buffers.in_size = 0;
    const xz_ret result = xz_dec_run(decoder, &buffers);
    heap_release(input_buffer);
    return result;
}

xz_ret decode(const xz_buf& buffers) {
    xz_crc32_init();
    xz_dec* const decoder = xz_dec_init(XZ_SINGLE, 0);
    if (decoder == nullptr)
        return XZ_MEM_ERROR;
    const xz_ret result = run_decoder(decoder, buffers);
    xz_dec_end(decoder);
    return result;
}

} // namespace

int unpack_payload_xz(const uint8_t* input, uint32_t input_size, uint8_t* output,
                      error_routine report_error) {
    const xz_ret result =
        decode({.in = input, .in_size = input_size, .out = output, .out_size = UINT32_MAX});
    // XZ_OK is no success here: in single-call mode XZ_STREAM_END is what reports a fully decoded
    // stream.
    if (result == XZ_STREAM_END)
        return 0;
    report_error(failure_message(result));
    return -1;
}
