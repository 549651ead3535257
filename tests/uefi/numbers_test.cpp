#include "uefi/numbers.h"

#include <gtest/gtest.h>

namespace {

TEST(Numbers, BaseFollowsTheTextAndOverflowWraps) {
    const struct {
        const char* text;
        uint32_t base;
        uint64_t value;
        const char* rest;
    } cases[] = {
        {"123a", 0, 123, "a"},  {"0X1fg", 0, 31, "g"},
        {"0178", 0, 15, "8"},   {"0xg", 0, 0, "xg"},
        {"0xg", 16, 0, "g"},    {"Ff", 16, 255, ""},
        {"0x10", 10, 0, "x10"}, {" 1", 0, 0, " 1"},
        {"-1", 0, 0, "-1"},     {"18446744073709551617", 0, 1, ""},
    };
    for (const auto& test : cases) {
        const char* end = nullptr;
        EXPECT_EQ(parse_ull(test.text, &end, test.base), test.value) << test.text;
        EXPECT_STREQ(end, test.rest);
    }
    EXPECT_EQ(parse_long("-0x10", nullptr, 0), -16);
    EXPECT_EQ(parse_long("-2147483648", nullptr, 0), INT32_MIN);
    EXPECT_EQ(parse_long("4294967298", nullptr, 0), 2);
}

TEST(Numbers, ItemSaysWhatFollowsIt) {
    const struct {
        const char* text;
        int32_t result, value;
        const char* rest;
    } cases[] = {
        {nullptr, 0, 99, nullptr}, {"", 0, 99, ""},    {"x", 0, 0, "x"},    {"-x", 0, 0, "x"},
        {"-5x", 1, -5, "x"},       {"5,6", 2, 5, "6"}, {"5-6", 3, 5, "-6"},
    };
    for (const auto& test : cases) {
        const char* cursor = test.text;
        int32_t value = 99;
        EXPECT_EQ(parse_int_item(cursor, &value), test.result);
        EXPECT_EQ(value, test.value);
        EXPECT_STREQ(cursor, test.rest);
        cursor = test.text;
        EXPECT_EQ(parse_int_item(cursor, nullptr), test.result);
    }
}

TEST(Numbers, ListExpandsRangesAsFarAsItHasRoom) {
    const struct {
        const char* text;
        uint32_t nints;
        std::vector<int32_t> count_and_values;
        const char* rest;
    } cases[] = {
        {"1-3,5 x", 10, {4, 1, 2, 3, 5}, " x"},
        {"5-5", 10, {1, 5}, ""},
        {"-2--1", 10, {2, -2, -1}, ""},
        {"1,5-3", 10, {1, 1}, "3"},
        {"1-5", 3, {2, 1, 2}, "5"},
        {"1,2,3", 3, {2, 1, 2}, "3"},
        {"1", 1, {0}, "1"},
        {"1-3,7,9-10", 0, {6}, ""},
        {"-2147483648-2147483647", 3, {2, INT32_MIN, INT32_MIN + 1}, "2147483647"},
    };
    for (const auto& test : cases) {
        std::vector<int32_t> ints(std::max(test.nints, 1U));
        EXPECT_STREQ(parse_int_list(test.text, test.nints, ints.data()), test.rest) << test.text;
        ints.resize(test.count_and_values.size());
        EXPECT_EQ(ints, test.count_and_values) << test.text;
    }
}

TEST(Numbers, SizeTakesOneSuffix) {
    const struct {
        const char* text;
        uint64_t size;
        const char* rest;
    } cases[] = {
        {"3", 3, ""},
        {"3kB", 3 << 10, "B"},
        {"3M", 3 << 20, ""},
        {"3g", 3ULL << 30, ""},
        {"3T", 3ULL << 40, ""},
        {"3p", 3ULL << 50, ""},
        {"17e", 1ULL << 60, ""},
        {"0x1e", 30, ""},
        {"3x", 3, "x"},
    };
    for (const auto& test : cases) {
        const char* end = nullptr;
        EXPECT_EQ(parse_size_with_suffix(test.text, &end), test.size) << test.text;
        EXPECT_STREQ(end, test.rest);
    }
}

} // namespace
