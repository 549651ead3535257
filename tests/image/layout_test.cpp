// The file as boot loaders and firmware see it.

#include "tests/support/packed_image.h"
#include "tests/support/raw_bytes.h"

#include <gtest/gtest.h>
#include <map>
#include <regex>

namespace {

constexpr uint32_t kernel_size = 70'001;
constexpr uint32_t bss_size = 233'224;

// The values of the image's symbols double as offsets into the file, so image[name] can go
// straight into slice and expect_bytes.
struct Layout : testing::Test {
    const packed_image image = pack(make_kernel(kernel_size), bss_size);
    const uint32_t file_size = static_cast<uint32_t>(image.file.size());

    // at() throws on an offset outside the file. The end is found as one past the last byte, so a
    // slice that runs up to the end of the file still passes.
    bytes slice(uint32_t offset, size_t size) const {
        return {&image.file.at(offset), &image.file.at(offset + size - 1) + 1};
    }

    void expect_bytes(uint32_t offset, const bytes& expected) const {
        EXPECT_EQ(slice(offset, expected.size()), expected) << "at 0x" << hex(offset);
    }
};

TEST_F(Layout, EntryWordsHeaderWordsAndLoaderTable) {
    constexpr uint32_t eor = 0xe2255a4d;
    constexpr uint32_t mov = 0xe1a00000;
    const uint32_t table = image["loader_info_table"];
    const uint32_t size_word = image["decompressed_size_word"];
    // Nine words fill 0 to 0x23, so the next check goes on at 0x24. Stored little-endian, the
    // first word starts with the bytes 4d 5a, the MZ that a PE file needs, and the second eor
    // undoes the first.
    expect_bytes(0, join(eor, eor, mov, mov, mov, mov, mov, mov, 0xea0003f6));
    // Seven words from 0x24 put the last one at 0x3c, where a PE loader looks for the offset of
    // the PE header, here 0x40.
    expect_bytes(0x24, join(0x016f2818, 0, file_size, 0x04030201, 0x45454545, table, 0x40));
    // The table holds the offset of the word with the unpacked size, not the size itself.
    expect_bytes(table, join(6, to_bytes("QVTB"), size_word, bss_size, 0x8000, 0x10000, 0));
    EXPECT_EQ(file_size % 512, 0U);
}

TEST_F(Layout, PeHeadersCoverTheFileAndTheWholeHeap) {
    using u16 = uint16_t;
    const uint32_t data = image["global_offset_table"];
    const uint32_t text_size = data - 0x1000;
    // Rounds the end of the heap up to whole pages: a stack top of 0xd230 gives 0x1d230, then
    // 0x1e000.
    const uint32_t image_size = (image["startup_stack_top"] + 0x10000 + 0xfff) & ~0xfffU;
    const uint32_t data_size = image_size - data;
    EXPECT_EQ(data % 0x1000, 0U);

    expect_bytes(0x40, join("PE\0", u16{0x1c2}, u16{2}, 0, 0, 0, u16{0x90}, u16{0x306}));
    expect_bytes(0x58, join(u16{0x10b}, u16{0x1402}, text_size, data_size, 0,
                            image["uefi_image_entry"], 0x1000, data));
    // The 6 announces six directory entries of 8 bytes, the 48 zero bytes behind it. The header
    // ends at 0xe8, which is 0x58 plus the 0x90 stated above.
    expect_bytes(0x74, join(0, 0x1000, 0x200, 0, 3, 0, 0, image_size, 0x1000, 0, 10, bytes(20), 6,
                            bytes(48)));
    expect_bytes(0xe8,
                 join(".text\0\0", text_size, 0x1000, text_size, 0x1000, bytes(12), 0x60000020));
    expect_bytes(0x110,
                 join(".data\0\0", data_size, data, file_size - data, data, bytes(12), 0xc0000040));
    expect_bytes(0x138, join(0xe320f000, 0xe320f000, bytes(0x1000 - 0x140)));
}

TEST_F(Layout, PayloadIsOneXzBlockAndTheSizeWord) {
    const uint32_t start = image["payload_start"];
    const uint32_t size_word = image["decompressed_size_word"];
    EXPECT_EQ(start % 4, 0U);
    expect_bytes(start, {0xfd, '7', 'z', 'X', 'Z', 0, 0, 1});
    expect_bytes(start + 12, {0x02, 0x01, 0x07, 0x00, 0x21, 0x01, 0x1a, 0x00});
    // The stream ends in YZ right before the size word, so payload and size lie back to back, and
    // zeros fill the rest up to the address table.
    expect_bytes(size_word - 4, join(bytes{0, 1, 'Y', 'Z'}, kernel_size,
                                     bytes(image["global_offset_table"] - size_word - 4)));

    const scratch_folder folder;
    folder.write("kernel.xz", slice(start, size_word - start));
    run_command(folder, {"xz", "--decompress", "kernel.xz"});
    EXPECT_TRUE(read_file(folder / "kernel") == image.kernel);
}

TEST_F(Layout, AddressTableHoldsItsTenAddresses) {
    // A multiset, since names may share an address and the order in the table does not matter.
    std::multiset<uint32_t> expected;
    for (const char* name :
         {"payload_start", "payload_end", "heap_start", "heap_end", "heap_next", "heap_live_count",
          "crc32_table", "halt_with_message", "kernel_address", "machine_number"})
        expected.insert(image[name]);
    std::multiset<uint32_t> stored;
    for (uint32_t word = image["global_offset_table"]; word < image["global_offset_table_end"];
         word += 4)
        stored.insert(number_at(image.file, word));
    EXPECT_EQ(stored, expected);
}

void expect_plain_a32(const packed_image& image) {
    const scratch_folder folder;
    folder.write("image.elf", image.elf.content);
    // $t is the mapping symbol with which ARM ELF files mark the start of Thumb code.
    for (const elf_symbol& symbol : image.elf.symbols)
        EXPECT_FALSE(symbol.name.starts_with("$t"))
            << "Thumb code at " << hex(symbol.entry.st_value);

    const std::string attributes =
        run_command(folder, {"arm-none-eabi-readelf", "-A", "image.elf"});
    EXPECT_FALSE(std::regex_search(attributes, std::regex("unaligned_access: v6|FP_arch|SIMD")))
        << attributes;

    std::istringstream code(
        run_command(folder, {"arm-none-eabi-objdump", "-d", "--no-show-raw-insn", "image.elf"}));
    const std::regex forbidden(":\t(v[a-z]|[su]div)");
    int lines = 0;
    for (std::string line; std::getline(code, line); ++lines)
        EXPECT_FALSE(std::regex_search(line, forbidden)) << line;
    // An empty disassembly would pass the loop without a single check.
    EXPECT_GT(lines, 5000);
}

// With the routines that nothing calls, and so with all that they would bring in.
packed_image pack_every_routine() {
    // --whole-archive and --no-gc-sections keep even code that nothing refers to, and -fno-lto
    // stops the optimiser from dropping it first.
    return pack(make_kernel(1024), 0,
                {"-fno-lto", "-Wl,--no-gc-sections,--whole-archive", target_library("uefi"),
                 "-Wl,--no-whole-archive"});
}

TEST(InstructionSet, IsA32WithoutFloatingPointDivisionOrUnalignedAccess) {
    expect_plain_a32(pack(make_kernel(1024)));
    expect_plain_a32(pack_every_routine());
}

// A wrong level would hide an error under "quiet", or show a remark there.
TEST(Messages, StartWithTheWordOfTheirLevel) {
    const packed_image image = pack_every_routine();
    const std::string constants(&image.file.at(image["loader_info_table"]),
                                &image.file.at(image["payload_start"]));
    const std::map<std::string, std::string> words = {
        {"3", "ERROR: "}, {"4", "WARNING: "}, {"6", ""}, {"7", "DEBUG: "}};
    const std::regex message("\x01([0-7])([A-Z]+: )?[A-Za-z][ -~]{10,}");
    std::string all;
    for (std::sregex_iterator match(constants.begin(), constants.end(), message), end; match != end;
         ++match) {
        EXPECT_EQ(match->str(2), words.at(match->str(1))) << match->str();
        all += match->str();
    }
    // Shows that the scan met a known message; with no match at all the loop would check nothing.
    EXPECT_NE(all.find("Failed to remap code region read-only"), std::string::npos);
}

} // namespace
