// The tags of a whole file through the built module, as the context's fields
// hold them after the system's text conversion to the ANSI code page
// (Windows-1252 in the test environment, on Linux and under Wine alike).
#include <gtest/gtest.h>

#include <string>

#include "tests/support/fixture_encoder.h"
#include "tests/support/plugin_session.h"

namespace {

TEST(EndToEndTags, FieldsHoldTheAnsiCodePage) {
    fixture::StreamShape shape;
    shape.samples = 4000;
    shape.comments = {
        "TITLE=Caf\xC3\xA9 \xE2\x82\xAC",                // é and the euro sign
        "ARTIST=\xC3\x86r\xC3\xB8 & Dvo\xC5\x99\xC3\xA1k",  // Ærø & Dvořák: ř best fits 'r'
        "ALBUM=\xE6\x97\xA5 day",                        // a character the code page lacks
        "COMMENT=\xE2\x80\x9Cquoted\xE2\x80\x9D",        // curly quotes, 0x93 and 0x94
        "DATE=1987-06-05",
        "TRACKNUMBER=9/10",
        "GENRE=Ambient",
    };
    const fixture::Fixture f = fixture::make(shape);
    fixture::load_plugin();
    standin::MediaFile file;
    ASSERT_EQ(file.open_memory(f.bytes.data(), f.bytes.size()), standin::OpenStatus::kOk);
    const HostFormatContext& ctx = *file.context();
    EXPECT_EQ(std::string(ctx.title), "Caf\xE9 \x80");
    EXPECT_EQ(std::string(ctx.artist), "\xC6r\xF8 & Dvor\xE1k");
    EXPECT_EQ(std::string(ctx.album), "? day");
    EXPECT_EQ(std::string(ctx.comment), "\x93quoted\x94");
    EXPECT_EQ(ctx.year, 1987);
    EXPECT_EQ(ctx.track, 9);
    EXPECT_EQ(std::string(ctx.genre), "Ambient");
}

}  // namespace
