// Where the stream marker stands behind ID3v2 tags, found through a
// ByteSource over the stand-in host's memory byte stream.
#include <gtest/gtest.h>

#include "io/byte_source.h"
#include "format/leading_tags.h"
#include "standin/ctformat/standin_format.h"
#include "tests/support/fixture_encoder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using fixture::id3v2_tag;
using fixture::joined;

TEST(LeadingTags, TheMarkerBehindTagsAndTheSourceLeftThere) {
    fixture::StreamShape shape;
    shape.samples = 5000;
    const Bytes flac = fixture::make(shape).bytes;
    const Bytes mp3 = {0xFF, 0xFB, 0x90, 0x64, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    const Bytes tag = id3v2_tag(3, 5000);
    const auto with_byte = [](Bytes bytes, std::size_t at, std::uint8_t value) {
        bytes[at] = value;
        return bytes;
    };
    struct Case {
        const char* what;
        Bytes bytes;
        std::int32_t offset;
    };
    const Case cases[] = {
        {"no tag", flac, 0},
        {"a v2.3 tag", joined(tag, flac), 5010},
        {"a v2.4 tag with a footer", joined(id3v2_tag(4, 300, true), flac), 320},
        {"two tags in a row", joined(joined(id3v2_tag(3, 100), id3v2_tag(4, 100 * 1024, true)), flac),
         110 + 100 * 1024 + 20},
        {"an empty tag", joined(id3v2_tag(4, 0), flac), 10},
        {"a tag before MP3 data", joined(tag, mp3), -1},
        {"a tag before nothing", tag, -1},
        {"a tag longer than the file", Bytes(tag.begin(), tag.begin() + 4000), -1},
        {"the marker 1 byte late", joined(Bytes{0}, flac), -1},
        {"a bad tag version", with_byte(joined(tag, flac), 3, 5), -1},
        // Bytes that only begin like the marker or a tag.
        {"\"fLaX\" before the stream", joined({'f', 'L', 'a', 'X'}, flac), -1},
        {"the marker's last byte wrong", with_byte(flac, 3, 'c'), -1},
        {"a tag header beginning \"ID4\"", with_byte(joined(tag, flac), 2, '4'), -1},
        {"a tag header beginning \"IE3\"", with_byte(joined(tag, flac), 1, 'E'), -1},
    };
    for (const Case& c : cases) {
        for (std::int32_t limit : {0, 3}) {  // whole reads, and a host storing 3 bytes a read
            HostByteStream stream{};
            standin_byte_open_memory(&stream, c.bytes.data(), c.bytes.size());
            standin_byte_limit_reads(&stream, limit);
            ByteSource source(&stream);
            EXPECT_EQ(stream_marker_offset(source), c.offset) << c.what << ", reads of " << limit;
            if (c.offset >= 0) {
                EXPECT_EQ(source.tell(), c.offset) << c.what;
            }
        }
    }
}

TEST(LeadingTags, FailedHostCallsFindNoMarker) {
    fixture::StreamShape shape;
    shape.samples = 5000;
    const Bytes bytes = joined(id3v2_tag(3, 100), fixture::make(shape).bytes);
    struct Case {
        const char* what;
        void (*arm)(int);
        int at;
    };
    const Case cases[] = {
        {"the first read", [](int n) { standin_fail_byte_read_at(n, -1); }, 1},
        {"the first read, storing nothing", [](int n) { standin_fail_byte_read_at(n, 0); }, 1},
        {"the read behind the tag", [](int n) { standin_fail_byte_read_at(n, -1); }, 2},
        {"the seek past the tag", [](int n) { standin_fail_byte_seek_at(n); }, 1},
        {"the seek back to the marker", [](int n) { standin_fail_byte_seek_at(n); }, 2},
    };
    for (const Case& c : cases) {
        HostByteStream stream{};
        standin_byte_open_memory(&stream, bytes.data(), bytes.size());
        ByteSource source(&stream);
        c.arm(c.at);
        EXPECT_EQ(stream_marker_offset(source), -1) << c.what;
        standin_fail_byte_read_at(0, 0);
        standin_fail_byte_seek_at(0);
    }
}

}  // namespace
