// The CRC-32 that the XZ decoder asks its user to supply.

#include "address.h"

#include <bit>
#include <xz.h>

uint32_t crc32_table[256];

namespace {

constexpr uint32_t reflected_polynomial = 0xedb88320;

// Takes in the low byte of crc, to which a data byte has been added.
uint32_t advance(uint32_t crc) {
    return crc32_table[crc & 0xff] ^ (crc >> 8);
}

} // namespace

void xz_crc32_init() {
    for (uint32_t byte = 0; byte < 256; ++byte) {
        uint32_t crc = byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ ((crc & 1) != 0 ? reflected_polynomial : 0);
        crc32_table[byte] = crc;
    }
}

// This runs over the whole kernel, so it loads a word at a time wherever that is aligned.
uint32_t xz_crc32(const uint8_t* buf, size_t size, uint32_t crc) {
    static_assert(std::endian::native == std::endian::little);
    using aliasing_word [[gnu::may_alias]] = uint32_t;

    crc = ~crc;
    if (address_of(buf) % 4 == 0) {
        for (; size >= 4; size -= 4, buf += 4) {
            crc ^= *reinterpret_cast<const aliasing_word*>(buf);
            crc = advance(advance(advance(advance(crc))));
        }
    }
    for (; size != 0; --size)
        crc = advance(crc ^ *buf++);
    return ~crc;
}
