// plghost's reading of Windows-1252 (code_page_1252_char) against the
// stand-in conversion's writing of it (best_fit_1252_byte), so that the two
// tables of the page's 0x80..0x9F row cannot drift apart. The Windows build
// holds the writing table against the system's own conversion
// (ansi_code_page_test.cpp), so there this ties the reading to Windows too.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/best_fit_1252.h"
#include "platform/code_page_1252.h"

namespace {

bool undefined_in_the_page(int byte) {
    return byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D;
}

TEST(CodePage1252, EveryByteOfTheHighRowReadsAsTheCharacterThatWritesBackToIt) {
    int defined = 0;
    for (int byte = 0x80; byte <= 0x9F; ++byte) {
        const char16_t c = code_page_1252_char(static_cast<std::uint8_t>(byte));
        if (undefined_in_the_page(byte)) {
            // No character, which plghost shows as '?'. Only the writing
            // gives these bytes a meaning, as Windows does: the C1 control
            // of the same number.
            EXPECT_EQ(c, 0) << std::hex << "byte 0x" << byte;
            EXPECT_EQ(best_fit_1252_byte(static_cast<char16_t>(byte)), byte) << std::hex << "U+" << byte;
            continue;
        }
        ++defined;
        // A character of its own beyond Latin-1: the C1 controls are not the
        // page's characters.
        EXPECT_GE(c, 0x100) << std::hex << "byte 0x" << byte << " reads as U+" << static_cast<unsigned>(c);
        EXPECT_EQ(best_fit_1252_byte(c), byte)
            << std::hex << "byte 0x" << byte << " reads as U+" << static_cast<unsigned>(c);
    }
    EXPECT_EQ(defined, 27);
}

TEST(CodePage1252, EveryOtherByteIsTheCharacterOfItsNumberBothWays) {
    for (int byte = 0; byte <= 0xFF; ++byte) {
        if (byte >= 0x80 && byte <= 0x9F) {
            continue;
        }
        const char16_t c = code_page_1252_char(static_cast<std::uint8_t>(byte));
        EXPECT_EQ(c, byte) << std::hex << "byte 0x" << byte;
        EXPECT_EQ(best_fit_1252_byte(c), byte) << std::hex << "byte 0x" << byte;
    }
}

}  // namespace
