// The length measurement at its edges: trailing tags just past the room
// read with the tail, APEv2 footers and last frames that only look right.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "format/stream_length.h"
#include "io/byte_source.h"
#include "standin/ctformat/standin_format.h"
#include "tests/support/fixture_encoder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The room for trailing tags the measurement reads with the tail.
constexpr std::size_t kTagRoom = 8192;

// What STREAMINFO says of a stream of this shape that states no length and
// no frame sizes.
StreamInfo unstated_info(const fixture::StreamShape& shape) {
    FLAC__StreamMetadata_StreamInfo block{};
    block.min_blocksize = shape.blocksize;
    block.max_blocksize = shape.blocksize;
    block.sample_rate = shape.sample_rate;
    block.channels = shape.channels;
    block.bits_per_sample = shape.bits;
    return make_stream_info(block);
}

struct Measured {
    bool ok = false;
    std::uint64_t total = 0;
    int reads = 0;
    std::int32_t moved = 0;  // where the source stands, less where it stood

    bool operator==(const Measured& o) const {
        return ok == o.ok && total == o.total && reads == o.reads && moved == o.moved;
    }
};

std::ostream& operator<<(std::ostream& out, const Measured& m) {
    return out << (m.ok ? "ok" : "failed") << ", total " << m.total << ", " << m.reads << " reads, position moved by "
               << m.moved;
}

Measured measure(const Bytes& bytes, const StreamInfo& info) {
    constexpr std::int32_t kStart = 1000;
    HostByteStream stream{};
    standin_byte_open_memory(&stream, bytes.data(), bytes.size());
    Measured m;
    {
        ByteSource source(&stream);
        source.seek(kStart, 0);
        standin_byte_operation_calls_reset();
        m.ok = measure_stream_length(source, info, &m.total);
        m.reads = standin_byte_operation_calls(STANDIN_BYTE_READ);
        m.moved = source.tell() - kStart;
    }
    EXPECT_EQ(standin_byte_release_count(&stream), 1);
    return m;
}

// An APEv2 footer alone, of this stated size and flags.
Bytes apev2_footer(std::uint32_t size, std::uint32_t flags) {
    Bytes footer = {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X'};
    for (const std::uint32_t v : {2000u, size, 0u, flags}) {
        for (int i = 0; i < 4; ++i) {
            footer.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        }
    }
    footer.resize(32, 0);
    return footer;
}

TEST(StreamLength, TagsOneByteLongerThanTheRoomReadWithTheTailCostASecondRead) {
    // An APEv2 and an ID3v1 tag that fill the room exactly, and one byte
    // more: the tail before them is then one byte short of the first read,
    // and read again whole.
    fixture::StreamShape shape = fixture::shaped(16, 2, 4096, 44100 * 2 + 123, false);
    const fixture::Fixture f = fixture::make(shape);
    const std::size_t ape_overhead = fixture::apev2_tag(0).size();
    const Bytes id3v1 = fixture::id3v1_tag();
    struct Case {
        std::size_t tag_bytes;
        int reads;
    };
    for (const Case& c : {Case{kTagRoom - 1, 1}, Case{kTagRoom, 1}, Case{kTagRoom + 1, 2}, Case{kTagRoom + 2, 2}}) {
        const Bytes tags = fixture::joined(fixture::apev2_tag(c.tag_bytes - id3v1.size() - ape_overhead), id3v1);
        ASSERT_EQ(tags.size(), c.tag_bytes);
        const Measured m = measure(fixture::joined(f.bytes, tags), unstated_info(shape));
        EXPECT_EQ(m, (Measured{true, shape.samples, c.reads, 0})) << c.tag_bytes << " bytes of tags";
    }
}

TEST(StreamLength, UnknownWhenTheApeFooterIsTooShortOrEitherCrcByteOfTheLastFrameIsWrong) {
    // A footer that states fewer bytes than its own 32 is no tag: its bytes
    // stay at the end of the audio, where no frame ends. A CRC-16 wrong in
    // either of its bytes fails the last frame.
    fixture::StreamShape shape = fixture::shaped(16, 2, 4096, 44100 * 2 + 123, false);
    const fixture::Fixture f = fixture::make(shape);
    constexpr std::uint32_t kHasHeader = 0x80000000u;
    Bytes first_crc_byte = f.bytes;
    fixture::flip_byte(first_crc_byte, f.bytes.size() - 2);
    struct Case {
        const char* what;
        Bytes bytes;
        std::uint64_t total;
    };
    const Case cases[] = {
        {"a footer of 32 bytes without a header", fixture::joined(f.bytes, apev2_footer(32, 0)), shape.samples},
        {"a footer stating 0 bytes and a header", fixture::joined(f.bytes, apev2_footer(0, kHasHeader)), 0},
        {"a footer stating 31 bytes", fixture::joined(f.bytes, apev2_footer(31, 0)), 0},
        {"the CRC-16's first byte wrong", first_crc_byte, 0},
        {"the CRC-16's second byte wrong", fixture::damage_frame_crc(f, f.frame_offsets.size() - 1), 0},
    };
    for (const Case& c : cases) {
        const Measured m = measure(c.bytes, unstated_info(shape));
        EXPECT_EQ(m, (Measured{true, c.total, 1, 0})) << c.what;
    }
}

}  // namespace
