#include "tests/uefi/simulated/firmware.h"
#include "uefi/console.h"

namespace {

TEST(Console, ShowsAMessageBelowTheLogLevel) {
    const struct {
        int32_t level;
        const char* fmt;
        std::string shown;
        int32_t result;
    } cases[] = {
        {7, LEVEL_INFO "n=%d\n", "EFI stub: n=42\n", 5},
        {7, LEVEL_DEBUG "n=%d\n", "", 0},
        {8, LEVEL_DEBUG "x", "EFI stub: x", 1},
        {4, LEVEL_WARNING "x", "", 0},
        {4, LEVEL_ERROR "x", "EFI stub: x", 1},
        {0, "\0010x", "", 0},
        {1, "\0010x", "EFI stub: x", 1},
        {0, "plain", "plain", 5},
        {-1, "plain", "", 0},
        {0, "\001cmore\n", "more\n", 5},
        {0, "\0018x", "\0018x", 3},
        {0, "\001", "\001", 1},
        {7, LEVEL_INFO, "EFI stub: ", 0},
        {7, "%255d", std::string(253, ' ') + "42", 255},
        {7, "%256d", std::string(254, ' ') + "4[Message truncated]\n", -1},
    };
    for (const auto& test : cases) {
        const simulated_firmware machine;
        log_level = test.level;
        EXPECT_EQ(console_printf(test.fmt, 42), test.result) << test.fmt;
        EXPECT_EQ(machine.console(), test.shown);
    }
}

TEST(Console, ConvertsUtf8InChunksThatSplitNoCharacter) {
    const std::string x125(125, 'x');
    const std::u16string wide125(125, 'x');
    const struct {
        std::string text;
        std::vector<std::u16string> writes;
    } cases[] = {
        {"", {}},
        {"a\nb", {u"a\r\nb"}},
        {"é€😀", {u"é€😀"}},
        {"\uffff\U00010000", {u"\uffff\U00010000"}},
        {"\xc3", {u"\xc3"}},
        {"\xc3\x28", {u"\xc3\x28"}},
        {"\xe2\x82", {u"\xe2\x82"}},
        {"\xc0\x80", {u"\xc0\x80"}},
        {"\xed\xa0\x80", {u"\xed\xa0\x80"}},
        {"\xf4\x90\x80\x80", {u"\xf4\x90\x80\x80"}},
        {"\x80\xff\xfe", {u"\x80\xff\xfe"}},
        {x125 + "x", {wide125 + u"x"}},
        {x125 + "xy", {wide125 + u"x", u"y"}},
        {x125 + "\ny", {wide125 + u"\r\n", u"y"}},
        {x125 + "😀", {wide125 + u"😀"}},
    };
    for (const auto& test : cases) {
        const simulated_firmware machine;
        console_puts(test.text.c_str());
        EXPECT_EQ(machine.console_writes, test.writes) << test.text;
    }
}

} // namespace
