#include "tests/uefi/simulated/devices.h"
#include "uefi/command_line.h"

namespace {

using namespace std::string_literals;

std::u16string letters(size_t count) {
    return std::u16string(count, 'a');
}

TEST(CommandLine, IsTheFirstLineOfTheLoadOptionsInWholeWords) {
    const std::u16string high(1, 0xd83d);
    const struct {
        std::u16string options;
        std::string line;
        std::optional<int> cut = {};
        uint32_t unused = 0;
    } cases[] = {
        {u"", ""},
        {u"a \"b c\"", "a \"b c\""},
        {u"a\0b"s, "a"},
        {u"a\r\nb", "a\r"},
        {u"é€😀", "é€😀"},
        {u"a" + high, "a"},
        {high + u"a", "\ufffda"},
        {u"a" + high + u"\n", "a", {}, 3},
        {letters(1023), std::string(1023, 'a')},
        {letters(1024), "", 0},
        {u"a " + letters(1020) + u"é", "a", 1},
        {letters(600) + u" " + letters(299) + u"\t" + letters(1100),
         std::string(600, 'a') + " " + std::string(299, 'a'), 900},
        {letters(1023) + u" a", std::string(1023, 'a'), 1023},
        {u"a \"b " + letters(1100), "a", 1},
        {u"a\u00a0" + letters(1100), "", 0},
    };
    for (const auto& test : cases) {
        simulated_firmware machine;
        machine.set_load_options(test.options);
        uint32_t size = 0;
        EXPECT_EQ(load_options_to_command_line(machine.image, size), test.line);
        EXPECT_EQ(size, test.line.size() + 1 + test.unused);
        EXPECT_EQ(machine.console(),
                  test.cut ? stub_says({"ERROR: Command line is too long: truncated to " +
                                        std::to_string(*test.cut) + " bytes"})
                           : "");
    }
}

TEST(CommandLine, MeasuresEveryByteOfTheLoadOptions) {
    simulated_firmware machine;
    const simulated_tpm tpm;
    uint32_t size = 0;
    machine.image.LoadOptionsSize = 10;
    EXPECT_STREQ(load_options_to_command_line(machine.image, size), "");
    EXPECT_TRUE(tpm.measurements.empty());

    const bytes options = {'a', 0, '\n', 0, 'b', 0, 'c'};
    machine.image.LoadOptions = machine.memory.place(options);
    machine.image.LoadOptionsSize = options.size();
    EXPECT_STREQ(load_options_to_command_line(machine.image, size), "a");
    ASSERT_EQ(tpm.measurements.size(), 1U);
    EXPECT_EQ(tpm.measurements[0].data, options);
    EXPECT_EQ(tpm.measurements[0].event,
              join(52, 14, uint16_t{1}, 9, 6, 0x8f3b22ed, 26, "LOADED_IMAGE::LoadOptions"));
}

} // namespace
