// The tag extraction: directly on VORBIS_COMMENT blocks, and through streams
// opened by the demuxer. The context's fields are pre-filled with a marker so
// that "untouched" can be seen.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "demux/entry_points.h"
#include "demux/tags.h"
#include "standin/ctformat/standin_format.h"
#include "tests/support/fixture_encoder.h"

namespace {

constexpr char kMarker = '#';
// Negative and equal to no result these tests expect, so a year or track still holding it was not
// written. Zero would not do, because a value without digits is stored as 0.
constexpr std::int32_t kNumberMarker = -7777;

// A VORBIS_COMMENT block as libFLAC delivers it, built by hand so that
// entries libFLAC's own editing calls would refuse (invalid UTF-8) can be made.
// Each entry's bytes are followed by a NUL, as the library keeps them.
class CommentBlock {
public:
    // Pointers are taken only once the buffer behind them has stopped growing: storage_ gets all
    // its bytes and NULs first, then entries_ points into it, and block_ points at entries_ last.
    explicit CommentBlock(const std::vector<std::string>& entries) {
        for (const std::string& e : entries) {
            storage_.emplace_back(e.begin(), e.end());
            storage_.back().push_back(0);
        }
        for (auto& bytes : storage_) {
            FLAC__StreamMetadata_VorbisComment_Entry entry;
            // The added NUL is left out of the length: "TITLE=Song" is stored as 11 bytes with
            // length 10. An empty entry still has one byte, so its pointer is valid with length 0.
            entry.length = static_cast<FLAC__uint32>(bytes.size() - 1);
            entry.entry = bytes.data();
            entries_.push_back(entry);
        }
        std::memset(&block_, 0, sizeof block_);
        block_.type = FLAC__METADATA_TYPE_VORBIS_COMMENT;
        block_.data.vorbis_comment.num_comments = static_cast<FLAC__uint32>(entries_.size());
        block_.data.vorbis_comment.comments = entries_.data();
    }
    // A memberwise copy would leave block_ and entries_ pointing into the source's buffers, which
    // dangle once the source is gone.
    CommentBlock(const CommentBlock&) = delete;
    CommentBlock& operator=(const CommentBlock&) = delete;
    const FLAC__StreamMetadata* get() const { return &block_; }

private:
    std::vector<std::vector<FLAC__byte>> storage_;
    std::vector<FLAC__StreamMetadata_VorbisComment_Entry> entries_;
    FLAC__StreamMetadata block_;
};

// Returning the unnamed object needs C++17's guaranteed elision, since it can be neither copied
// nor moved. The temporary lives to the end of the full expression, so get() may be passed
// straight to extract_tags but not kept for a later statement.
CommentBlock comment_block(const std::vector<std::string>& entries) { return CommentBlock(entries); }

// A context whose seven fields hold the marker.
struct MarkedContext {
    MarkedContext() {
        // Fills the whole struct, not just the text fields, so its other members hold no usable
        // values. That suits direct calls to extract_tags; the stream tests take their context
        // from standin_context_new instead. The two numbers are set again below, as the fill
        // leaves them with a different value.
        std::memset(&ctx, kMarker, sizeof ctx);
        ctx.year = kNumberMarker;
        ctx.track = kNumberMarker;
    }
    // Checks capacity bytes from field on, so a caller can pass a field's tail: title + 5 with
    // sizeof title - 5 skips "Song" and its terminator.
    static bool untouched(const char* field, std::size_t capacity) {
        for (std::size_t i = 0; i < capacity; ++i) {
            if (field[i] != kMarker) {
                return false;
            }
        }
        return true;
    }
    bool all_untouched() const {
        return untouched(ctx.title, sizeof ctx.title) && untouched(ctx.artist, sizeof ctx.artist) &&
               untouched(ctx.album, sizeof ctx.album) && untouched(ctx.comment, sizeof ctx.comment) &&
               untouched(ctx.genre, sizeof ctx.genre) && ctx.year == kNumberMarker && ctx.track == kNumberMarker;
    }
    HostFormatContext ctx;
};

TEST(Tags, SevenFieldsReachTheirPlaces) {
    MarkedContext m;
    extract_tags(comment_block({"TITLE=Song", "ARTIST=Band", "ALBUM=Record", "COMMENT=Nice", "DATE=1999",
                                "TRACKNUMBER=12", "GENRE=Rock"})
                     .get(),
                 &m.ctx);
    EXPECT_STREQ(m.ctx.title, "Song");
    EXPECT_STREQ(m.ctx.artist, "Band");
    EXPECT_STREQ(m.ctx.album, "Record");
    EXPECT_STREQ(m.ctx.comment, "Nice");
    EXPECT_EQ(m.ctx.year, 1999);
    EXPECT_EQ(m.ctx.track, 12);
    EXPECT_STREQ(m.ctx.genre, "Rock");
    // Nothing past each text's terminator is written.
    EXPECT_TRUE(MarkedContext::untouched(m.ctx.title + 5, sizeof m.ctx.title - 5));
    EXPECT_TRUE(MarkedContext::untouched(m.ctx.genre + 5, sizeof m.ctx.genre - 5));
}

TEST(Tags, Matching) {
    struct Case {
        const char* what;
        // Held as std::string so that an entry can contain a NUL. The last case gives its length,
        // 10, because the literal would otherwise end there: 6 bytes of "TITLE=", 2 of "ab", the
        // NUL and 0xFF.
        std::vector<std::string> entries;
        // An empty string differs from null: "TITLE=" must store a lone terminator over the first
        // marker.
        const char* title;  // null: untouched
    };
    const Case cases[] = {
        {"any letter case", {"title=Song"}, "Song"},
        {"mixed case", {"TiTlE=Song"}, "Song"},
        {"a longer name", {"TITLEX=Song"}, nullptr},
        {"a shorter name", {"TITL=Song"}, nullptr},
        {"no equals sign", {"TITLE"}, nullptr},
        {"an empty entry", {""}, nullptr},
        {"the first of two", {"TITLE=One", "TITLE=Two"}, "One"},
        {"behind another field", {"ARTIST=x", "TITLE=Song"}, "Song"},
        {"an empty value", {"TITLE="}, ""},
        {"an equals sign in the value", {"TITLE=a=b"}, "a=b"},
        // What follows the NUL would be refused, were it read.
        {"a NUL inside the value", {std::string("TITLE=ab\0\xFF", 10)}, "ab"},
    };
    for (const Case& c : cases) {
        MarkedContext m;
        extract_tags(comment_block(c.entries).get(), &m.ctx);
        // An untouched field has no terminator, so it is compared by capacity; reading it as a C
        // string would run past its end.
        if (c.title == nullptr) {
            EXPECT_TRUE(MarkedContext::untouched(m.ctx.title, sizeof m.ctx.title)) << c.what;
        } else {
            EXPECT_STREQ(m.ctx.title, c.title) << c.what;
        }
    }
}

TEST(Tags, Numbers) {
    struct Case {
        // Parsing skips leading white space, takes one optional sign and stops at the first
        // non-digit, so "3/12" gives 3 while "- 5" and "+-5" give 0. Saturation depends on the
        // value and not on the digit count, as the case with many leading zeros shows.
        std::string value;
        std::int32_t number;
    };
    const Case cases[] = {
        {"2004-05-01", 2004}, {"3/12", 3}, {" 7", 7}, {"-1", -1}, {"", 0}, {"abc", 0}, {"+42x", 42},
        {"\xC3\xA9", 0}, {"\t\n\v\f\r 5", 5}, {"- 5", 0}, {"+-5", 0},
        // Past the int range: saturated, never wrapped.
        {"2147483647", INT_MAX}, {"2147483648", INT_MAX}, {"99999999999", INT_MAX},
        {"-2147483648", INT_MIN}, {"-2147483649", INT_MIN}, {"-99999999999", INT_MIN},
        {"00000000000000000042", 42},
    };
    for (const Case& c : cases) {
        MarkedContext m;
        // One value goes through both fields, so year and track must follow the same rules.
        extract_tags(comment_block({"DATE=" + c.value, "TRACKNUMBER=" + c.value}).get(), &m.ctx);
        EXPECT_EQ(m.ctx.year, c.number) << c.value;
        EXPECT_EQ(m.ctx.track, c.number) << c.value;
    }
}

TEST(Tags, NumbersWithoutTheirFieldsOrWithRefusedValuesStayAsTheHostHadThem) {
    // The first list lacks both fields; the second has them with bytes the UTF-8 conversion
    // refuses. Either way nothing is stored, unlike "abc", which converts and then counts as 0.
    for (const std::vector<std::string>& entries :
         {std::vector<std::string>{"TITLE=x"}, std::vector<std::string>{"DATE=\xF0\x9F\x8E\xB5", "TRACKNUMBER=\x80"}}) {
        MarkedContext m;
        extract_tags(comment_block(entries).get(), &m.ctx);
        EXPECT_EQ(m.ctx.year, kNumberMarker);
        EXPECT_EQ(m.ctx.track, kNumberMarker);
    }
}

TEST(Tags, Utf8ValuesInTheAnsiCodePage) {
    struct Case {
        std::string value;
        // Expected bytes are Windows-1252's: 0xE9 for e acute, 0x80 for the euro sign, "?" for a
        // character it lacks. C0 80 is an overlong form of NUL, so the text ends after "a". A
        // four-byte sequence, a stray continuation byte or a sequence broken off at the end
        // refuses the whole value; "ok" is not kept.
        const char* text;  // null: refused, untouched
    };
    const Case cases[] = {
        {"\xC3\xA9", "\xE9"},
        {"caf\xC3\xA9", "caf\xE9"},
        {"\xE2\x82\xAC", "\x80"},
        {"\xE6\x97\xA5", "?"},
        {"a\xC0\x80z", "a"},
        {"\xF0\x9F\x8E\xB5", nullptr},
        {"\xBF", nullptr},
        {"ok\xC3", nullptr},
        {"ok\xE2\x82", nullptr},
    };
    for (const Case& c : cases) {
        MarkedContext m;
        extract_tags(comment_block({"GENRE=" + c.value}).get(), &m.ctx);
        if (c.text == nullptr) {
            EXPECT_TRUE(MarkedContext::untouched(m.ctx.genre, sizeof m.ctx.genre)) << c.value;
        } else {
            EXPECT_STREQ(m.ctx.genre, c.text) << c.value;
        }
    }
}

TEST(Tags, LongValuesAreCutToAWholeTerminatedPrefix) {
    // 2,000 bytes of UTF-8 that become 1,000 characters of one byte each. The limit must apply to
    // the converted text: cutting the input at 255 bytes would leave 127 characters and half of
    // another.
    std::string thousand_e;
    for (int i = 0; i < 1000; ++i) {
        thousand_e += "\xC3\xA9";
    }
    MarkedContext m;
    extract_tags(comment_block({"TITLE=" + thousand_e, "GENRE=" + std::string(300, 'g'),
                                "DATE=" + std::string(400, '1'), "TRACKNUMBER=" + std::string(300, ' ') + "5"})
                     .get(),
                 &m.ctx);
    EXPECT_EQ(std::strlen(m.ctx.title), 255u);
    EXPECT_EQ(std::string(m.ctx.title), std::string(255, '\xE9'));
    EXPECT_TRUE(MarkedContext::untouched(m.ctx.title + 256, sizeof m.ctx.title - 256));
    // Built with an explicit length, so a missing terminator shows up in the next check and not as
    // a read past the field.
    EXPECT_EQ(std::string(m.ctx.genre, 255), std::string(255, 'g'));
    EXPECT_EQ(m.ctx.genre[255], '\0');
    EXPECT_EQ(m.ctx.year, INT_MAX);  // 255 digits
    EXPECT_EQ(m.ctx.track, 0);       // the number lay past the cut
}

// 255 characters and the terminator make 256 bytes, the largest value that loses nothing; an
// off-by-one in the limit would drop the last character.
TEST(Tags, ExactlyFittingValueIsNotCut) {
    MarkedContext m;
    extract_tags(comment_block({"ALBUM=" + std::string(255, 'a')}).get(), &m.ctx);
    EXPECT_EQ(std::string(m.ctx.album), std::string(255, 'a'));
}

// Through real streams, opened by the demuxer's read header.
class TaggedStream {
public:
    // The markers must be in place before flac_decore_read_header, which stores the tags. The
    // result is kept for the test to check, because ASSERT macros cannot be used in a constructor.
    explicit TaggedStream(const fixture::StreamShape& shape) : bytes_(fixture::make(shape).bytes) {
        ctx_ = standin_context_new(12);
        std::memset(ctx_->title, kMarker, sizeof ctx_->title);
        std::memset(ctx_->genre, kMarker, sizeof ctx_->genre);
        ctx_->year = kNumberMarker;
        ctx_->track = kNumberMarker;
        standin_byte_open_memory(&ctx_->byte_stream, bytes_.data(), bytes_.size());
        result_ = flac_decore_read_header(ctx_, nullptr);
    }
    // Closing needs the context, so it comes before the free. bytes_ is a member and is destroyed
    // after this body, so the memory given to the byte stream outlasts the close.
    ~TaggedStream() {
        flac_decore_read_close(ctx_);
        standin_context_free(ctx_);
    }
    int result() const { return result_; }
    HostFormatContext& ctx() { return *ctx_; }

private:
    std::vector<std::uint8_t> bytes_;
    HostFormatContext* ctx_;
    int result_;
};

TEST(TagsInStreams, ReadDuringTheOpen) {
    fixture::StreamShape shape;
    shape.samples = 4096;
    shape.comments = {"TITLE=\xC3\x89t\xC3\xA9", "DATE=2001", "GENRE=Jazz"};
    TaggedStream s(shape);
    // No frame has been asked for at this point, so the tags must already be there when the header
    // call returns.
    ASSERT_EQ(s.result(), 0);
    EXPECT_STREQ(s.ctx().title, "\xC9t\xE9");
    EXPECT_EQ(s.ctx().year, 2001);
    // The block has no TRACKNUMBER, so the host's value must survive although the other fields are
    // written.
    EXPECT_EQ(s.ctx().track, kNumberMarker);
    EXPECT_STREQ(s.ctx().genre, "Jazz");
}

TEST(TagsInStreams, NoCommentBlockLeavesEveryFieldAlone) {
    fixture::StreamShape shape;
    shape.samples = 4096;
    TaggedStream s(shape);
    ASSERT_EQ(s.result(), 0);
    EXPECT_TRUE(MarkedContext::untouched(s.ctx().title, sizeof s.ctx().title));
    EXPECT_TRUE(MarkedContext::untouched(s.ctx().genre, sizeof s.ctx().genre));
    EXPECT_EQ(s.ctx().year, kNumberMarker);
    EXPECT_EQ(s.ctx().track, kNumberMarker);
}

TEST(TagsInStreams, OnlyTheFirstCommentBlockIsRead) {
    // The format allows one VORBIS_COMMENT block; a second one, as some
    // taggers leave it, neither replaces nor adds to the first one's tags.
    fixture::StreamShape shape;
    shape.samples = 4096;
    shape.comments = {"TITLE=First", "GENRE=Pop", "DATE=1990"};
    // Repeats TITLE and adds ARTIST and TRACKNUMBER, which the first block lacks, so both
    // replacing and merging would be noticed.
    shape.extra_blocks = {fixture::vorbis_comment_block({"TITLE=Second", "ARTIST=Artist 2", "TRACKNUMBER=4"})};
    TaggedStream s(shape);
    ASSERT_EQ(s.result(), 0);
    EXPECT_STREQ(s.ctx().title, "First");
    // TaggedStream puts no marker in artist, so here the sign of an unwritten field is an empty
    // string.
    EXPECT_STREQ(s.ctx().artist, "");
    EXPECT_STREQ(s.ctx().genre, "Pop");
    EXPECT_EQ(s.ctx().year, 1990);
    EXPECT_EQ(s.ctx().track, kNumberMarker);
}

}  // namespace
