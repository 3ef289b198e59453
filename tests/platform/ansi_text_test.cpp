// The stand-in WideCharToMultiByte: Windows-1252 as the ANSI code page.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/ansi_text.h"

namespace {

std::string convert(const std::u16string& text) {
    char out[64];
    std::memset(out, 'X', sizeof out);
    const int n = WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<const WCHAR*>(text.c_str()), -1, out,
                                      sizeof out, nullptr, nullptr);
    EXPECT_EQ(n, static_cast<int>(text.size()) + 1);
    return std::string(out);
}

TEST(AnsiText, MapsByTheCodePageTable) {
    struct Case {
        std::u16string text;
        std::string bytes;
    };
    const Case cases[] = {
        {u"plain", "plain"},
        {u"\u00E9t\u00E9", "\xE9t\xE9"},
        {u"\u20AC", "\x80"},
        {u"\u201Cq\u201D \u2014 \u0152\u0178\u2122", "\x93q\x94 \x97 \x8C\x9F\x99"},
        {u"\u00A0\u00FF", "\xA0\xFF"},
        {u"\u65E5\u672C", "??"},       // CJK
        {u"\u0100", "?"},              // Latin Extended-A outside the page
        {u"\u0081\u008D\u009D", "???"},  // the page's undefined bytes
    };
    for (const Case& c : cases) {
        EXPECT_EQ(convert(c.text), c.bytes);
    }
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
