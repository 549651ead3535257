#include "tests/uefi/simulated/firmware.h"
#include "uefi/boot_options.h"
#include "uefi/console.h"
#include "uefi/text.h"
#include "uefi/video_options.h"

namespace {

// What differs from the settings at load.
std::string changed_settings() {
    std::string text;
    text += log_level != 7 ? "level=" + std::to_string(log_level) + " " : "";
    text += boot_option_flags.noinitrd_flag ? "noinitrd " : "";
    text += boot_option_flags.nochunk_flag ? "nochunk " : "";
    text += boot_option_flags.novamap_flag ? "novamap " : "";
    text += boot_option_flags.disable_early_pci_dma_flag ? "nodma " : "";
    text += video_options.kind != video_request_kind::none ? "video " : "";
    return text;
}

TEST(BootOptions, ApplyFromLeftToRight) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"quiet efi=debug", "level=10 "},
        {" efi=debug\tquiet=0", "level=4 "},
        {"nokaslr\xa0noinitrd", "noinitrd "},
        {"efi=nochunk efi=novamap", "novamap "},
        {"efi=novamap efi=,,nochunk", "nochunk novamap "},
        {"efi=nochunk efi=", ""},
        {"efi=no_disable_early_pci_dma,disable_early_pci_dma", ""},
        {"efi=no_disable_early_pci_dma efi=disable_early_pci_dma", "nodma "},
        {"efi=\"novamap, debug\"", "novamap "},
        {"Quiet efi=Debug,novamapx,xnovamap efi video", ""},
        {"-- quiet", ""},
        {"--=1 quiet", "level=4 "},
        {"\"quiet\" video=efifb:auto", "level=4 video "},
        {"video=other:auto video=auto", ""},
        {std::string(1017, 'x') + " quietly", "level=4 "},
    };
    for (const auto& [line, settings] : cases) {
        const simulated_firmware machine;
        EXPECT_EQ(parse_boot_options(line.c_str()), EFI_SUCCESS);
        EXPECT_EQ(changed_settings(), settings) << line;
        EXPECT_TRUE(boot_option_flags.nokaslr_flag && machine.stub_holds_no_memory());
    }
}

TEST(BootOptions, EveryEfiWordClearsTheFlag) {
    const simulated_firmware machine;
    boot_option_flags.efi_cleared_flag = true;
    EXPECT_EQ(parse_boot_options(nullptr), EFI_SUCCESS);
    EXPECT_FALSE(efi_flag_is_clear());
    parse_boot_options("efi=");
    EXPECT_TRUE(efi_flag_is_clear());
}

TEST(BootOptions, WordsSplitAtTheFirstEqualsSignAndLoseTheirOuterQuotes) {
    const struct {
        std::string text;
        const char *name, *value, *next;
    } cases[] = {
        {"a=b  c", "a", "b", "c"},
        {R"(x="q r" t)", "x", "q r", "t"},
        {R"("a b" c)", "a b", nullptr, "c"},
        {R"("a=b c" d)", "a", "b c", "d"},
        {R"("a b"=x)", R"(a b")", "x", ""},
        {"k=v=w", "k", "v=w", ""},
        {"=a=b", "=a", "b", ""},
        {"a=", "a", "", ""},
        {R"(a=")", "a", "", ""},
        {R"(a="b"c")", "a", R"(b"c)", ""},
        {R"(a="b c"d e)", "a", R"(b c"d)", "e"},
        {R"(a"b c"d e)", R"(a"b c"d)", nullptr, "e"},
        {R"("abc)", "abc", nullptr, ""},
        {R"(abc")", R"(abc")", nullptr, ""},
        {R"(")", "", nullptr, ""},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.text);
        std::vector<char> text(test.text.c_str(), test.text.c_str() + test.text.size() + 1);
        char* name = nullptr;
        char* value = nullptr;
        EXPECT_STREQ(split_next_argument(text.data(), name, value), test.next);
        EXPECT_STREQ(name, test.name);
        EXPECT_STREQ(value, test.value);
    }
}

TEST(CharClassTable, ClassifiesIso8859) {
    // Each class holds from its byte up to the next one listed.
    const std::map<size_t, uint8_t> runs = {
        {0x00, 0x08}, {0x09, 0x28}, {0x0e, 0x08}, {0x20, 0xa0}, {0x21, 0x10}, {0x30, 0x04},
        {0x3a, 0x10}, {0x41, 0x41}, {0x47, 0x01}, {0x5b, 0x10}, {0x61, 0x42}, {0x67, 0x02},
        {0x7b, 0x10}, {0x7f, 0x08}, {0x80, 0x00}, {0xa0, 0xa0}, {0xa1, 0x10}, {0xc0, 0x01},
        {0xd7, 0x10}, {0xd8, 0x01}, {0xdf, 0x02}, {0xf7, 0x10}, {0xf8, 0x02},
    };
    for (size_t byte = 0; byte < 256; ++byte)
        EXPECT_EQ(char_class_table[byte], std::prev(runs.upper_bound(byte))->second) << byte;
}

} // namespace
