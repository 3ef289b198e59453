// The conversion the tags go through, in every build: the system's own on
// Windows (run under Wine, whose ANSI code page is 1252 in the test
// locale), the stand-in elsewhere. One table of expected bytes serves both,
// so the Windows run shows that the stand-in converts as Windows does.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

#include "platform/ansi_text.h"
#include "platform/best_fit_1252.h"

namespace {

struct Converted {
    int result;
    std::string bytes;  // up to the terminator
    BOOL used;
};

Converted convert(const std::u16string& text, const char* default_char) {
    char out[64];
    std::memset(out, 'X', sizeof out);
    BOOL used = 7;
    const int result = WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<const WCHAR*>(text.c_str()), -1,
                                           out, sizeof out, default_char, &used);
    return {result, std::string(out, result > 0 ? static_cast<std::size_t>(result - 1) : 0), used};
}

TEST(AnsiCodePage, IsWindows1252) {
#if defined(_WIN32)
    ASSERT_EQ(GetACP(), 1252u) << "the tests expect an English (US) locale";
#endif
    EXPECT_EQ(convert(u"\u00E9\u20AC", nullptr).bytes, "\xE9\x80");
}

TEST(AnsiCodePage, ConvertsAsWindowsDoesWithoutFlags) {
    struct Case {
        std::u16string text;
        std::string bytes;
    };
    const Case cases[] = {
        {u"plain ~ text", "plain ~ text"},
        // The page's own characters, also those of 0x80..0x9F.
        {u"\u00A0\u00E9\u00FF", "\xA0\xE9\xFF"},
        {u"\u20AC \u201Eq\u201C \u2014 \u0152\u0178\u2122\u0160\u017D\u02C6",
         "\x80 \x84q\x93 \x97 \x8C\x9F\x99\x8A\x8E\x88"},
        // Best fit: the letter without its mark, or a look-alike.
        {u"Dvo\u0159\u00E1k", "Dvor\xE1k"},
        {u"\u0141\u00F3d\u017A", "L\xF3" "dz"},
        {u"\u0100\u0101\u0141\u0142\u221E", "AaLl8"},
        {u"\u0110\u0131\u01CD\u01DB\u0192", "\xD0iAU\x83"},
        {u"\u03B2\u03BC\u03A9\u03C0", "\xDF\xB5Op"},
        {u"\u2070\u2082\u2074\u2264\u226A\u226B", "\xB0" "24=\xAB\xBB"},
        {u"\u2010\u2032\u2044\u2212\u3000\u300A", "-'/- \xAB"},
        {u"\uFF21\uFF41\uFF10\uFF5E", "Aa0~"},
        // The page's five undefined bytes stand for the C1 controls of their
        // numbers; the other C1 controls have no byte.
        {u"\u0081\u008D\u008F\u0090\u009D", "\x81\x8D\x8F\x90\x9D"},
        {u"\u0080\u0082\u009F", "???"},
        // No byte, no best fit.
        {u"\u0132\u0149\u017F\u20A0\u2153", "?????"},
        {u"\u041F\u0440\u0438\u0432\u0435\u0442", "??????"},  // Cyrillic
        {u"\u05E9\u0644", "??"},                              // Hebrew, Arabic
        {u"\u65E5\u672C", "??"},                              // CJK
        {u"\uFF1F\uFFFD", "??"},
    };
    for (const Case& c : cases) {
        const Converted got = convert(c.text, nullptr);
        EXPECT_EQ(got.result, static_cast<int>(c.bytes.size()) + 1) << c.bytes;
        EXPECT_EQ(got.bytes, c.bytes);
    }
}

TEST(AnsiCodePage, TheDefaultCharacterAndItsFlag) {
    struct Case {
        std::u16string text;
        const char* default_char;  // null: the conversion's own '?'
        std::string bytes;
        BOOL used;
    };
    const Case cases[] = {
        {u"a\u65E5b", nullptr, "a?b", 1},
        {u"a\u65E5b", "#", "a#b", 1},
        {u"\u00E9\u20AC", "#", "\xE9\x80", 0},
        {u"", "#", "", 0},
        {u"?", "#", "?", 0},
        // A best fit is no default character.
        {u"\u0141\u221E", "#", "L8", 0},
        {u"\u0141\u4E00", "#", "L#", 1},
        // The fullwidth question mark fits the default character itself.
        {u"\uFF1F", "#", "#", 1},
    };
    for (const Case& c : cases) {
        const Converted got = convert(c.text, c.default_char);
        EXPECT_EQ(got.result, static_cast<int>(c.bytes.size()) + 1) << c.bytes;
        EXPECT_EQ(got.bytes, c.bytes);
        EXPECT_EQ(got.used, c.used) << c.bytes;
    }
}

#if defined(_WIN32)
// The stand-in's table, built into this Windows program beside the system's
// conversion, against that conversion for every unit.
TEST(AnsiCodePage, TheStandInTableIsWindowsForEveryUnit) {
    std::ostringstream differences;
    int count = 0;
    for (unsigned u = 0; u <= 0xFFFF; ++u) {
        const WCHAR unit = static_cast<WCHAR>(u);
        char byte = 0;
        BOOL used = 0;
        const int n = WideCharToMultiByte(1252, 0, &unit, 1, &byte, 1, nullptr, &used);
        const int windows = n == 1 && used == 0 ? static_cast<std::uint8_t>(byte) : -1;
        const int standin = best_fit_1252_byte(static_cast<char16_t>(u));
        if (standin != windows && ++count <= 20) {
            differences << std::hex << " U+" << u << ": " << standin << " against " << windows << ";";
        }
    }
    EXPECT_EQ(count, 0) << differences.str();
}
#endif

}  // namespace
