// Entries of TPM event logs.
#pragma once

#include "tests/support/raw_bytes.h"

constexpr uint16_t sha1 = 0x04;
constexpr uint16_t sha256 = 0x0b;

inline bytes sha1_entry(uint32_t type, const bytes& data) {
    return join(0, type, bytes(20), uint32_t{data.size()}, data);
}

inline bytes spec_id_entry() {
    return sha1_entry(
        3, join("Spec ID Event03", 0, 0, 2, sha1, uint16_t{20}, sha256, uint16_t{32}, uint8_t{0}));
}

// The digests come in another order than the Spec ID entry lists them.
inline bytes agile_entry(uint32_t type, const bytes& data, uint16_t second_algorithm = sha1) {
    return join(7, type, 2, sha256, pattern(32, 1), second_algorithm, pattern(20, 2),
                uint32_t{data.size()}, data);
}
