#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "demux/utf8.h"

namespace {

std::vector<std::uint8_t> terminated(const std::string& text) {
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

TEST(Utf8, DecodesOneToThreeByteSequences) {
    struct Case {
        std::string bytes;
        std::vector<char16_t> units;  // without the final 0
    };
    const Case cases[] = {
        {"Song", {'S', 'o', 'n', 'g'}},
        {"", {}},
        {"\xC3\xA9", {0x00E9}},
        {"\xE2\x82\xAC", {0x20AC}},
        {"\xE6\x97\xA5\xE6\x9C\xAC", {0x65E5, 0x672C}},
        {"a\xC2\x80z", {'a', 0x0080, 'z'}},
        {"\xEF\xBF\xBF", {0xFFFF}},
        {"\xED\xA0\x80", {0xD800}},        // a surrogate, taken as its bits come
        {"\xE0\x80\xAF", {0x002F}},        // an overlong form, likewise
        {"\xC0\x80rest", {0, 'r', 'e', 's', 't'}},  // overlong NUL: the text ends there when converted
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> bytes = terminated(c.bytes);
        const std::unique_ptr<char16_t[]> units = utf8_to_ucs2(bytes.data(), bytes.size());
        ASSERT_TRUE(units) << c.bytes;
        for (std::size_t i = 0; i < c.units.size(); ++i) {
            EXPECT_EQ(static_cast<char16_t>(units[i]), c.units[i]) << c.bytes << " unit " << i;
        }
        EXPECT_EQ(units[c.units.size()], 0) << c.bytes;
    }
}

TEST(Utf8, TwoByteSequencesKeepAllFiveBitsOfTheLead) {
    // Leads 0xD0..0xDF carry bit 4 of the lead's five: without it these
    // scripts would come out as Latin and Greek letters.
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<char16_t> units;
    };
    const Case cases[] = {
        {"Cyrillic", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",
         {0x041F, 0x0440, 0x0438, 0x0432, 0x0435, 0x0442}},
        {"Hebrew", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", {0x05E9, 0x05DC, 0x05D5, 0x05DD}},
        {"Arabic", "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85", {0x0633, 0x0644, 0x0627, 0x0645}},
        {"Syriac and N'Ko, up to the last two-byte character", "\xDC\x90\xDF\x80\xDF\xBF",
         {0x0710, 0x07C0, 0x07FF}},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> bytes = terminated(c.bytes);
        const std::unique_ptr<char16_t[]> units = utf8_to_ucs2(bytes.data(), bytes.size());
        ASSERT_TRUE(units) << c.what;
        const std::vector<char16_t> got(units.get(), units.get() + c.units.size() + 1);
        std::vector<char16_t> expected = c.units;
        expected.push_back(0);
        EXPECT_EQ(got, expected) << c.what;
    }
}

TEST(Utf8, RefusesWhatTheRulesDoNotAccept) {
    const std::string refused[] = {
        "\xF0\x9F\x8E\xB5",  // four bytes
        "\xF0\x9F\x8E",      // a four-byte lead before two continuation bytes
        "\xF8\x88\x80\x80\x80",
        "\xFF",
        "\x80",              // a continuation byte where a character starts
        "ab\xBF",
        "\xC3",              // truncated by the terminator
        "\xC3z",
        "\xE2\x82",
        "\xE2z\xAC",
        "\xE2\x82z",
    };
    for (const std::string& r : refused) {
        const std::vector<std::uint8_t> bytes = terminated(r);
        EXPECT_FALSE(utf8_to_ucs2(bytes.data(), bytes.size())) << r;
    }
}

TEST(Utf8, RefusesBytesWithoutTheirTerminator) {
    const std::uint8_t bytes[] = {'a', 'b'};
    EXPECT_FALSE(utf8_to_ucs2(bytes, sizeof bytes));
    EXPECT_FALSE(utf8_to_ucs2(bytes, 0));
}

TEST(Utf8, DecodeCharReadsNoFurtherThanItNeeds) {
    // Each buffer ends where the rules must stop reading; ASan would see more.
    char16_t unit = 0x7777;
    const std::uint8_t one[] = {'x'};
    EXPECT_EQ(utf8_decode_char(one, &unit), 1);
    EXPECT_EQ(unit, 'x');
    const std::uint8_t stop_after_b1[] = {0xE2, 'z'};
    unit = 0x7777;
    EXPECT_EQ(utf8_decode_char(stop_after_b1, &unit), 0);
    EXPECT_EQ(unit, 0x7777);
    const std::uint8_t refused_lead[] = {0xF0};
    EXPECT_EQ(utf8_decode_char(refused_lead, &unit), 0);
    EXPECT_EQ(unit, 0x7777);
}

}  // namespace
