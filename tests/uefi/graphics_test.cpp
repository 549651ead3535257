// The video request, the choice of output and mode, and the screen record.

#include "tests/uefi/simulated/devices.h"
#include "uefi/video_options.h"

namespace {

constexpr EFI_PIXEL_BITMASK rgb565 = {0xf800, 0x07e0, 0x001f, 0};

// Returns the screen record of a boot, or nothing.
bytes boot_with(simulated_firmware& machine, const std::u16string& request) {
    machine.set_load_options(u"quiet video=efifb:" + request);
    EXPECT_TRUE(machine.boot().reached_kernel);
    return machine.record(SCREEN_INFO_CONFIG_TABLE_GUID, EfiACPIReclaimMemory);
}

TEST(VideoOptions, LastItemThatParsesHolds) {
    // kind, mode or width, height, format, depth
    const std::pair<const char*, std::array<int64_t, 5>> cases[] = {
        {"", {}},
        {"mode=0x1f", {1, 31}},
        {"mode=010", {1, 8}},
        {"mode=", {1, 0}},
        {"mode=08,mode=3x,mode=-1", {}},
        {"0800x600", {2, 800, 600, -1, 0}},
        {"800x600-rgb", {2, 800, 600, 0, 0}},
        {"800x600-bgr", {2, 800, 600, 1, 0}},
        {"800x600-32", {2, 800, 600, -1, 32}},
        {"1x1-rgb,4294968096x600-256", {2, 800, 600, -1, 0}},
        {"800X600,800x600-,800x600-rgbx,800x600-rgb-32,x600,800x,800", {}},
        {"auto,list", {4}},
        {",,list,autox,auto,,lists", {3}},
        {"800x600,mode=2,1x", {1, 2, 600, -1, 0}},
    };
    for (const auto& [list, expected] : cases) {
        video_options = {};
        parse_efifb_options(list);
        const std::array<int64_t, 5> parsed = {static_cast<int64_t>(video_options.kind),
                                               video_options.mode_or_width, video_options.height,
                                               video_options.format, video_options.depth};
        EXPECT_EQ(parsed, expected) << list;
    }
}

TEST(Graphics, RequestPicksAModeOrSaysWhyNot) {
    const std::vector<mode_info> modes = {
        graphics_mode(800, 600, 0),          graphics_mode(800, 600, 1),
        graphics_mode(800, 600, 2, rgb565),  graphics_mode(4000, 3000, 3),
        graphics_mode(1024, 768, 2, rgb565), graphics_mode(768, 1024, 0),
        graphics_mode(1024, 768, 1),
    };
    const struct {
        std::u16string request;
        uint32_t from, to;
        std::string message = {};
        std::string failing = "none";
    } cases[] = {
        {u"", 1, 1},
        {u"mode=2", 1, 2},
        {u"mode=1", 1, 1, "", "QueryMode"},
        {u"mode=7", 1, 1, "ERROR: Requested mode is invalid"},
        {u"mode=3", 1, 1, "ERROR: Invalid PixelFormat"},
        {u"mode=2", 1, 1, "ERROR: Couldn't get mode information", "QueryMode"},
        {u"mode=2", 1, 1, "ERROR: Failed to set requested mode", "SetMode"},
        {u"800x600", 1, 1},
        {u"800x600", 6, 0},
        {u"800x600", 6, 1, "", "QueryMode"},
        {u"800x600-rgb", 1, 0},
        {u"800x600-16", 1, 2},
        {u"1024x768-32", 1, 6},
        {u"800x768", 1, 1, "ERROR: Couldn't find requested mode"},
        {u"4000x3000", 1, 1, "ERROR: Couldn't find requested mode"},
        {u"auto", 1, 5},
        {u"auto", 4, 5},
        {u"auto", 6, 6},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(&test - cases);
        simulated_firmware machine;
        const simulated_display display(modes, test.from);
        machine.fail(test.failing);
        const bytes record = boot_with(machine, test.request);
        EXPECT_EQ(display.state.Mode, test.to);
        EXPECT_EQ(number_at<uint16_t>(record, 0x12), modes[test.to].HorizontalResolution);
        EXPECT_EQ(machine.count("SetMode"),
                  test.from != test.to || test.failing == "SetMode" ? 1 : 0);
        EXPECT_EQ(machine.console(), test.message.empty() ? "" : stub_says({test.message}));
    }
}

TEST(Graphics, RecordDescribesTheFrameBuffer) {
    using u16 = uint16_t;
    const struct {
        mode_info mode;
        uint64_t base;
        u16 width, depth, line_length;
        bytes colours;
        uint32_t flags;
    } cases[] = {
        {graphics_mode(800, 600, 0), 0x90000000, 800, 32, 3232, {8, 0, 8, 8, 8, 16, 8, 24}, 1},
        {graphics_mode(800, 600, 1),
         0x1234567890000000,
         800,
         32,
         3232,
         {8, 16, 8, 8, 8, 0, 8, 24},
         3},
        {graphics_mode(0x10320, 600, -1), 0x90000000, 800, 32, 3232, {8, 16, 8, 8, 8, 0, 8, 24}, 1},
        {graphics_mode(800, 600, 2, rgb565),
         0x90000000,
         800,
         16,
         1616,
         {5, 11, 6, 5, 5, 0, 0, 0},
         1},
        {graphics_mode(801, 600, 2, {0x500, 0x30, 0x1, 0x80000000}),
         0,
         801,
         7,
         707,
         {3, 8, 2, 4, 1, 0, 1, 31},
         1},
    };
    for (const auto& test : cases) {
        simulated_firmware machine;
        simulated_display display({test.mode});
        display.state.FrameBufferBase = test.base;
        EXPECT_EQ(boot_with(machine, u""),
                  join(bytes(15), bytes{0x70, 0, 0}, test.width, u16{600}, test.depth,
                       static_cast<uint32_t>(test.base), test.line_length * 600, 0,
                       test.line_length, test.colours, 0, u16{1}, u16{0}, test.flags,
                       static_cast<uint32_t>(test.base >> 32), u16{0}));
    }
}

TEST(Graphics, ConsoleScreenComesBeforeTheFirstUsableOne) {
    const struct {
        int32_t formats[3];
        size_t console;
        uint16_t chosen_width; // 0 for no record
    } cases[] = {{{1, 1, 1}, 2, 102}, {{3, 1, 1}, 0, 101}, {{3, 4, 3}, 0, 0}};
    for (const auto& test : cases) {
        simulated_firmware machine;
        std::list<simulated_display> displays;
        for (uint32_t index = 0; index < 3; ++index)
            displays.emplace_back(std::vector{graphics_mode(100 + index, 100, test.formats[index])},
                                  0, index == test.console);
        const bytes record = boot_with(machine, u"");
        EXPECT_EQ(record.empty() ? 0 : number_at<uint16_t>(record, 0x12), test.chosen_width);
    }
}

TEST(Graphics, ListingShowsEveryModeThatAnswers) {
    simulated_firmware machine;
    const simulated_display display(
        {graphics_mode(1, 1), graphics_mode(640, 480, 0), graphics_mode(800, 600, 1),
         graphics_mode(3, 4, 2, {0x500, 0x30}), graphics_mode(4, 5, 2), graphics_mode(5, 6, 3),
         graphics_mode(6, 7, 4), graphics_mode(7, 8, -1)},
        2);
    machine.fail("QueryMode");
    boot_with(machine, u"list");
    EXPECT_EQ(machine.console(), "Available graphics modes are 0-7\n"
                                 "  * = current mode\n"
                                 "  - = unusable mode\n"
                                 "Mode   1   : Resolution 640x480-rgb\n"
                                 "Mode   2 * : Resolution 800x600-bgr\n"
                                 "Mode   3   : Resolution 3x4-7\n"
                                 "Mode   4   : Resolution 4x5-\n"
                                 "Mode   5  -: Resolution 5x6-blt\n"
                                 "Mode   6  -: Resolution 6x7-xxx\n"
                                 "Mode   7   : Resolution 7x8-xxx\n"
                                 "\nPress any key to continue (or wait 10 seconds)\n");
    EXPECT_EQ(machine.timer_units, 100'000'000U);
    EXPECT_EQ(machine.count("ReadKeyStroke") + machine.count("Stall") + machine.count("SetMode"),
              0);
}

TEST(Graphics, ListingStallsWhenNoKeyCanBeRead) {
    for (const std::string trouble :
         {"none", "no keyboard", "CreateEvent", "SetTimer", "WaitForEvent", "ReadKeyStroke"}) {
        SCOPED_TRACE(trouble);
        simulated_firmware machine;
        const simulated_display display({graphics_mode(800, 600)});
        machine.key_is_pressed = true;
        machine.fail(trouble);
        if (trouble == "no keyboard")
            machine.system_table.ConIn = nullptr;
        boot_with(machine, u"list");

        const bool stalls = trouble != "none";
        EXPECT_EQ(machine.key_is_pressed, stalls);
        EXPECT_EQ(machine.stalled_microseconds, stalls ? 10'000'000U : 0U);
        EXPECT_EQ(machine.console().ends_with(
                      stub_says({"ERROR: Unable to read key, continuing in 10 seconds"})),
                  stalls);
    }
}

} // namespace
