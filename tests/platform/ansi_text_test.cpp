// The stand-in WideCharToMultiByte, where only it runs: its code page against
// glibc's table, and its arguments. What it converts to, the same as Windows,
// is pinned in ansi_code_page_test.cpp for every build.
#include <gtest/gtest.h>

#include <iconv.h>

#include <cstring>
#include <string>

#include "platform/ansi_text.h"

namespace {

TEST(AnsiText, EveryCharacterOfTheCodePageAsGlibcHasIt) {
    // glibc's own table of Windows-1252, the independent source: each of the
    // 256 bytes that it decodes must come back from its character, and every
    // byte it does not know (0x81, 0x8D, 0x8F, 0x90, 0x9D) is no character.
    iconv_t to_utf16 = iconv_open("UTF-16LE", "CP1252");
    ASSERT_NE(to_utf16, reinterpret_cast<iconv_t>(-1));
    int defined = 0;
    for (int b = 1; b < 256; ++b) {
        char in = static_cast<char>(b);
        char out[4] = {};
        char* in_at = &in;
        char* out_at = out;
        std::size_t in_left = 1;
        std::size_t out_left = sizeof out;
        if (iconv(to_utf16, &in_at, &in_left, &out_at, &out_left) == static_cast<std::size_t>(-1)) {
            continue;  // no character in glibc's table
        }
        ++defined;
        const WCHAR units[] = {static_cast<WCHAR>(static_cast<std::uint8_t>(out[0]) |
                                                  (static_cast<std::uint8_t>(out[1]) << 8)),
                               0};
        char bytes[4] = {};
        BOOL used = 7;
        EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, units, -1, bytes, sizeof bytes, nullptr, &used), 2) << b;
        EXPECT_EQ(static_cast<std::uint8_t>(bytes[0]), b) << "U+" << std::hex << units[0];
        EXPECT_EQ(used, 0) << b;
    }
    iconv_close(to_utf16);
    EXPECT_EQ(defined, 250);  // 255 bytes less the five undefined ones
}

TEST(AnsiText, MeasuresAndReportsATooSmallDestination) {
    const std::u16string text = u"abc\u00E9";
    const auto* units = reinterpret_cast<const WCHAR*>(text.c_str());
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, units, -1, nullptr, 0, nullptr, nullptr), 5);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, units, 2, nullptr, 0, nullptr, nullptr), 2);
    char small[4];
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, units, -1, small, sizeof small, nullptr, nullptr), 0);
    char out[8];
    BOOL used = 7;
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, units, 3, out, sizeof out, nullptr, &used), 3);
    EXPECT_EQ(used, 0);
    EXPECT_EQ(std::string(out, 3), "abc");
}

TEST(AnsiText, RefusesWhatItDoesNotKnow) {
    const WCHAR units[] = {'a', 0};
    char out[4];
    EXPECT_EQ(WideCharToMultiByte(65001, 0, units, -1, out, 4, nullptr, nullptr), 0);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, units, 0, out, 4, nullptr, nullptr), 0);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, nullptr, -1, out, 4, nullptr, nullptr), 0);
}

}  // namespace
