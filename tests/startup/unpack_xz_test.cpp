/*
 * Compresses a piece of U-Boot with the xz program and feeds the stream to unpack_payload_xz
 * whole, damaged, cut short or absent. The fixture points the heap's globals at a fresh block for
 * each call and turns the outcome into a text, which is empty on success and otherwise holds the
 * reported message. It also checks that the return value agrees with that text and that no heap
 * block stays live. The CRC32 routine gets a test of its own.
 */
#include "address.h"
#include "startup/heap.h"
#include "startup/unpack_xz.h"
#include "tests/support/commands.h"
#include "tests/support/raw_bytes.h"

#include <gtest/gtest.h>
#include <xz.h>

namespace {

const std::string corrupt = "XZ-compressed data is corrupt";
const std::string not_xz = "Input is not in the XZ format (wrong magic bytes)";
const std::string out_of_memory = "XZ decompressor ran out of memory";
const std::string unsupported =
    "Input was encoded with settings that are not supported by this XZ decoder";

// Outside the fixture because the callback in unpack captures nothing and can only reach names of
// static lifetime.
std::string reported;

struct UnpackXz : testing::Test {
    bytes kernel = read_file(u_boot_binary);
    bytes output = bytes(4 * MiB); // a damaged chunk header can announce 2 MiB

    UnpackXz() {
        kernel.resize(1001);
    }

    bytes compress(const std::string& check = "crc32", const std::string& filter = "--arm") const {
        const scratch_folder folder;
        folder.write("kernel", kernel);
        run_command(folder,
                    {"xz", "-T1", "--check=" + check, filter, "--lzma2=dict=32MiB", "kernel"});
        return read_file(folder / "kernel.xz");
    }

    // The message of a failure, or nothing.
    std::string unpack(const uint8_t* input, size_t size, size_t heap_size = 0x10000) {
        // Filled with a non-zero byte, so that code which expects fresh blocks to be zero shows
        // up.
        const bytes heap(heap_size, 0xa5);
        heap_start = address_of(heap.data());
        heap_end = heap_start + heap_size;
        heap_next = 0;
        heap_live_count = 0;
        reported.clear();
        const int result = unpack_payload_xz(input, size, output.data(), [](const char* message) {
            // The blocks must be freed before the message goes out, not just before the return.
            EXPECT_EQ(heap_live_count, 0);
            reported += message;
        });
        EXPECT_EQ(result, reported.empty() ? 0 : -1);
        EXPECT_EQ(heap_live_count, 0);
        return reported;
    }

    std::string unpack(const bytes& stream) {
        return unpack(stream.data(), stream.size());
    }
};

TEST_F(UnpackXz, DecodesAStreamWithTheSizeWordBehindIt) {
    EXPECT_EQ(unpack(join(compress(), 0xffffffffU)), "");
    // The output starts as zeros, so a zero at index 1001 shows that the size word was not copied
    // behind the 1001 bytes of kernel.
    EXPECT_EQ(bytes(output.begin(), output.begin() + 1002), join(kernel, uint8_t{0}));
}

TEST_F(UnpackXz, NeverPassesDamageOn) {
    const bytes stream = compress();
    for (size_t offset = 0; offset < stream.size(); ++offset) {
        bytes damaged = stream;
        // Flips one bit per round. The first six bytes are the magic number, hence the other
        // message for them.
        damaged[offset] ^= 0x10;
        const std::string message = unpack(damaged);
        // The range coder ignores a few of its bits.
        if (message.empty())
            ASSERT_TRUE(std::equal(kernel.begin(), kernel.end(), output.begin()))
                << "at " << offset;
        else
            ASSERT_EQ(message, offset < 6 ? not_xz : corrupt) << "at " << offset;
    }
}

TEST_F(UnpackXz, NoticesAStreamCutAnywhere) {
    const bytes stream = compress();
    // Tries lengths from 1 to one byte short of the whole, so even a missing last byte must count.
    for (auto end = stream.begin() + 1; end != stream.end(); ++end)
        ASSERT_EQ(unpack(bytes(stream.begin(), end)), corrupt) << "at " << end - stream.begin();
}

TEST_F(UnpackXz, RefusesOtherChecksAndFilters) {
    EXPECT_EQ(unpack(compress("sha256")), unsupported);
    EXPECT_EQ(unpack(compress("crc32", "--x86")), unsupported);
}

TEST_F(UnpackXz, ReportsAHeapTooSmallForAnyOfItsBlocks) {
    const bytes stream = compress();
    for (const size_t heap_size : {100U, 1200U, 29000U})
        EXPECT_EQ(unpack(stream.data(), stream.size(), heap_size), out_of_memory);
}

TEST_F(UnpackXz, TakesNullInputAsAnEmptyStream) {
    // With the default heap the empty stream is noticed. With 31000 bytes an allocation fails
    // before that.
    EXPECT_EQ(unpack(nullptr, 100), corrupt);
    EXPECT_EQ(unpack(nullptr, 100, 31000), out_of_memory);
}

// The sanitizer objects to a word that is loaded from an odd address, as a board would.
TEST(Crc32, GivesTheCheckValueAtAnyAlignment) {
    xz_crc32_init();
    for (size_t offset = 0; offset < 4; ++offset) {
        // The 0 to 3 bytes in front shift the text through the four positions within a word.
        const bytes text = join(bytes(offset), to_bytes("123456789"));
        EXPECT_EQ(xz_crc32(&text[offset], 9, 0), 0xcbf43926);
    }
}

} // namespace
