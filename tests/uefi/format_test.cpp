#include "uefi/format.h"

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

// Checks the text and the result, and that a buffer of exactly the right size is enough.
template <typename... Values>
void expect_format(const std::string& expected, const char* fmt, Values... values) {
    std::vector<char> buffer(expected.size() + 1, '?');
    EXPECT_EQ(format_bounded(buffer.data(), buffer.size(), fmt, values...), expected.size()) << fmt;
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), expected + '\0') << fmt;
}

TEST(Format, SignsWidthsAndPrecisions) {
    expect_format("[   42][42   ][+42][ 42][+42]", "[%5d][%-5i][%+d][% d][% +d]", 42, 42, 42, 42,
                  42);
    expect_format("[-0042][+0042][42   ][  042]", "[%05d][%+05d][%-05d][%05.3d]", -42, 42, 42, 42);
    expect_format("[   -0005][][+][][0]", "[%8.4d][%.0d][%+.0d][%.d][%#d]", -5, 0, 0, 0, 0);
    expect_format("[     1][2     ][0003]", "[%*d][%-*d][%.*d]", 6, 1, -6, 2, 4, 3);
    expect_format("[42   ][00042][   42]", "[%0*d][%05.*d][%05.0d]", -5, 42, -1, 42, 42);
    expect_format("[5][5][4294967295]", "[%+u][% x][%u]", 5, 5, -1);
}

TEST(Format, Lengths) {
    expect_format("[-1][255][-32768][32768]", "[%hhd][%hhu][%hd][%hu]", 0xff, 0x1ff, 0x18000,
                  0x18000);
    expect_format("[][24][-1]", "[%.0hhu][%.0hhu][%ld]", 0, 0x118, -1);
    expect_format("-9223372036854775808 18446744073709551615", "%lld %llu", INT64_MIN, UINT64_MAX);
    expect_format("1 2 3 1777777777777777777777", "%d %lld %d %llo", 1, 2LL, 3, UINT64_MAX);
}

TEST(Format, BasesAndPointers) {
    expect_format("[beef][BEEF][10]", "[%x][%X][%o]", 0xbeef, 0xbeef, 8);
    expect_format("[0x0][010][0XFF]", "[%#x][%#o][%#X]", 0, 8, 255);
    expect_format("[0][0][010]", "[%#o][%#.0o][%#.3o]", 0, 0, 8);
    expect_format("[][  0x1][0x001][0xff  ]", "[%#.0x][%#5x][%#05x][%#-6x]", 0, 1, 1, 255);
    expect_format("[123456789abcdef0][0X100000000]", "[%llx][%#llX]", 0x123456789abcdef0,
                  0x100000000);
    expect_format("[00001234][0x00001234][123456][  00001234][]", "[%p][%#p][%.4p][%10p][%.0p]",
                  0x1234, 0x1234, 0x123456, 0x1234, 0);
    expect_format("[00000011][34]", "[%llp][%d]", 0x11, 0x22);
}

TEST(Format, DecimalDigitsAreExactWithoutDivision) {
    uint64_t value = 1;
    for (uint32_t round = 0; round < 20'000; ++round) {
        value = value * 6364136223846793005 + 1442695040888963407;
        expect_format(std::to_string(value >> round % 64), "%llu", value >> round % 64);
    }
    for (uint64_t power = 1; power <= UINT64_MAX / 10; power *= 10)
        expect_format(std::to_string(power * 10 - 1) + std::to_string(power * 10), "%llu%llu",
                      power * 10 - 1, power * 10);
}

TEST(Format, CharactersAndText) {
    const char* const null = nullptr;
    const char unterminated[] = {'a', 'b'};
    expect_format("[A][  A][A  ][  A][\0]"s, "[%c][%3c][%-3c][%03c][%c]", 'A', 'A', 'A', 'A', 0);
    expect_format("[hello][hel][  hello][hello  ][   ab]", "[%s][%.3s][%7s][%-7lls][%05.2s]",
                  "hello", "hello", "hello", "hello", unterminated);
    expect_format("[(null)][][(null)][  (null)][(null)]", "[%s][%.5s][%.6s][%8s][%ls]", null, null,
                  null, null, null);
}

TEST(Format, Utf16BecomesUtf8AndCountsInBytes) {
    const char16_t lone_high[] = {0xd800, 'a', 0};
    const char16_t lone_low[] = {0xdc00, 0};
    const char16_t unterminated_high[] = {'a', 0xd83d};
    expect_format("[héllo][h][hé][   é][€ ]", "[%ls][%.2ls][%.3ls][%5ls][%-4ls]", u"héllo",
                  u"héllo", u"héllo", u"é", u"€");
    expect_format("[😀][][😀]", "[%ls][%.3ls][%.4ls]", u"😀", u"😀", u"😀");
    expect_format("[\ufffda][\ufffd][a]", "[%ls][%ls][%.4ls]", lone_high, lone_low,
                  unterminated_high);
    expect_format("[é][][\ufffd][   ]", "[%.1lc][%lc][%lc][%3lc]", 0xe9, 0, 0xd800, 0);
}

TEST(Format, UnknownConversionEndsTheOutput) {
    expect_format("", "%5%x");
    expect_format("ab", "ab%qcd");
    expect_format("ab", "ab%lhd");
    expect_format("abc", "abc%");
    expect_format("[%]", "[%%]");
}

TEST(Format, SmallBufferCutsBetweenCharacters) {
    const struct {
        const char16_t* text;
        std::string buffer;
        uint32_t result;
    } cases[] = {
        {u"hello", "hel\0"s, 5}, {u"hello", "", 5},        {u"aé", "a\0\0"s, 3},
        {u"aé", "aé\0"s, 3},     {u"ab€c", "ab\0?\0"s, 6}, {u"abé", "a\0"s, 4},
    };
    for (const auto& test : cases) {
        std::vector<char> buffer(test.buffer.size(), '?');
        EXPECT_EQ(format_bounded(buffer.data(), buffer.size(), "%ls", test.text), test.result);
        EXPECT_EQ(std::string(buffer.begin(), buffer.end()), test.buffer);
    }
}

} // namespace
