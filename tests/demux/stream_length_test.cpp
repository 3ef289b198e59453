// The length of a stream that does not state it, measured from its last
// frame through a ByteSource over the stand-in host's memory byte stream.
#include <gtest/gtest.h>

#include <memory>

#include "demux/byte_source.h"
#include "demux/stream_length.h"
#include "standin/ctformat/standin_format.h"
#include "tests/support/fixture_encoder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Walks the metadata blocks to STREAMINFO and unpacks its big-endian, bit-packed fields by hand,
// so the tests take the stream's properties from the bytes themselves. At 44,100 Hz (0xAC44),
// 16-bit stereo, p[10] to p[13] are 0A C4 42 F0: the rate takes 20 bits, then come 3 bits of
// channels less one and 5 bits of sample size less one.
FLAC__StreamMetadata_StreamInfo stream_info_of(const Bytes& bytes) {
    for (const fixture::RawBlock& b : fixture::metadata_blocks(bytes)) {
        if (b.type != fixture::kBlockStreamInfo) {
            continue;
        }
        const std::uint8_t* p = b.payload.data();
        FLAC__StreamMetadata_StreamInfo info{};
        info.min_blocksize = (p[0] << 8) | p[1];
        info.max_blocksize = (p[2] << 8) | p[3];
        info.min_framesize = (p[4] << 16) | (p[5] << 8) | p[6];
        info.max_framesize = (p[7] << 16) | (p[8] << 8) | p[9];
        info.sample_rate = (p[10] << 12) | (p[11] << 4) | (p[12] >> 4);
        info.channels = ((p[12] >> 1) & 7) + 1;
        info.bits_per_sample = (((p[12] & 1) << 4) | (p[13] >> 4)) + 1;
        // The total is 36 bits wide, its top 4 in the low half of p[13]. The bytes are widened to
        // 64 bits first, as a shift by 32 would be undefined on a 32-bit operand.
        info.total_samples = (std::uint64_t{p[13] & 0x0Fu} << 32) | (std::uint64_t{p[14]} << 24) |
                             (std::uint64_t{p[15]} << 16) | (std::uint64_t{p[16]} << 8) | p[17];
        return info;
    }
    // A fatal assertion cannot be used in a function that returns a value, so this records the
    // failure and the caller goes on with a zeroed struct.
    ADD_FAILURE() << "no STREAMINFO";
    return {};
}

// What one measurement returned and what it cost the host. The counts and bytes_read cover the
// measuring call alone, not the seek that sets up the position before it.
struct Measured {
    bool restored;
    std::uint64_t total;
    std::int32_t position_after;
    std::uint64_t bytes_read;
    int reads, seeks, tells, sizes;
};

// Measures the stream with the source standing at start_at, as libFLAC leaves
// it after the metadata.
Measured measure(const Bytes& bytes, const FLAC__StreamMetadata_StreamInfo& info, std::int32_t start_at) {
    HostByteStream stream{};
    standin_byte_open_memory(&stream, bytes.data(), bytes.size());
    Measured m{};
    {
        // The source lives in a block of its own so that its destructor has run before the release
        // count is checked below.
        ByteSource source(&stream);
        source.seek(start_at, 0);
        const std::uint64_t before = standin_byte_bytes_read(&stream);
        // Reset after the seek to start_at, so that this seek is not counted as one of the
        // measurement's.
        standin_byte_operation_calls_reset();
        m.restored = measure_stream_length(source, make_stream_info(info), &m.total);
        // The four counts are copied out before source.tell() is called, which could otherwise add
        // to the number of tells.
        m.reads = standin_byte_operation_calls(STANDIN_BYTE_READ);
        m.seeks = standin_byte_operation_calls(STANDIN_BYTE_SEEK);
        m.tells = standin_byte_operation_calls(STANDIN_BYTE_TELL);
        m.sizes = standin_byte_operation_calls(STANDIN_BYTE_SIZE);
        m.bytes_read = standin_byte_bytes_read(&stream) - before;
        m.position_after = source.tell();
    }
    EXPECT_EQ(standin_byte_release_count(&stream), 1);
    return m;
}

fixture::StreamShape unstated(unsigned bits, unsigned channels, unsigned blocksize, std::uint64_t samples) {
    return fixture::shaped(bits, channels, blocksize, samples, false);
}

// One stream and what measuring it must give. An unknown length is still a successful call:
// expect_measured wants restored to be true and the position put back even where total is 0.
struct LengthCase {
    std::string what;
    Bytes bytes;
    std::uint64_t total;  // 0: unknown
    std::uint64_t most_bytes_read;
};

void expect_measured(const LengthCase& c) {
    const FLAC__StreamMetadata_StreamInfo info = stream_info_of(c.bytes);
    // A stated total would make the case pointless. The assertion leaves this helper alone, so the
    // caller's loop still runs its remaining cases.
    ASSERT_EQ(info.total_samples, 0u) << c.what;
    // Byte 142: the marker, a block header, the 34 bytes of STREAMINFO and 100 bytes more. The
    // measurement has to come back to exactly this place.
    const std::int32_t start_at = 4 + 4 + 34 + 100;
    const Measured m = measure(c.bytes, info, start_at);
    EXPECT_TRUE(m.restored) << c.what;
    EXPECT_EQ(m.total, c.total) << c.what;
    EXPECT_EQ(m.position_after, start_at) << c.what;
    EXPECT_LE(m.bytes_read, c.most_bytes_read) << c.what;
    // A length given without reading anything would not have been measured from the last frame.
    EXPECT_GT(m.bytes_read, 0u) << c.what;
}

// Two verbatim frames of the largest block, and 8 KiB of room for trailing tags.
std::uint64_t tail_bound(const FLAC__StreamMetadata_StreamInfo& info) {
    // A block of 65,536 samples does not fit STREAMINFO's 16-bit field, which then reads 0; the
    // largest block is assumed for it.
    const std::uint64_t block = info.max_blocksize > 1 ? info.max_blocksize : 65536;
    // The sample size is raised by one bit because a stereo difference channel needs it. For
    // 16-bit stereo in blocks of 4,096 this gives 16 + 2 + 4096 * 2 * 17 / 8 + 3 = 17,429 bytes.
    const std::uint64_t frame = info.max_framesize > 0 ? info.max_framesize
                                                       : 16 + info.channels + block * info.channels * (info.bits_per_sample + 1) / 8 + 3;
    // The cap applies to the two frames alone; the room for tags is added after it and is never
    // cut.
    return std::min<std::uint64_t>(2 * frame, kLengthTailCapBytes) + 8192;
}

// The stream with STREAMINFO's largest frame size and total rewritten;
// STREAMINFO must be the first block.
Bytes with_stream_info_sizes(Bytes bytes, std::uint32_t max_framesize, std::uint64_t total) {
    const std::size_t at = 8;  // the marker and the block header
    // The largest frame size is 24 bits, big-endian, at bytes 7 to 9 of the block, where
    // stream_info_of reads it.
    for (int i = 0; i < 3; ++i) {
        bytes[at + 7 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(max_framesize >> (16 - 8 * i));
    }
    // The upper half of this byte holds the low 4 bits of the sample size and must survive; the
    // lower half takes bits 32 to 35 of the total.
    bytes[at + 13] = static_cast<std::uint8_t>((bytes[at + 13] & 0xF0) | ((total >> 32) & 0x0F));
    for (int i = 0; i < 4; ++i) {
        bytes[at + 14 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(total >> (24 - 8 * i));
    }
    return bytes;
}

// A frame header's CRC-8 (x^8 + x^2 + x + 1), to make a rewritten header hold.
std::uint8_t header_crc8(const std::uint8_t* p, std::size_t n) {
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int bit = 0; bit < 8; ++bit) {
            // Highest bit first, starting from 0 and with no final inversion. A single byte 0x01
            // shifts up to 0x80 in seven steps, and the eighth drops that bit and leaves 0x07.
            crc = (crc & 0x80) != 0 ? ((crc << 1) ^ 0x07) & 0xFF : (crc << 1) & 0xFF;
        }
    }
    return static_cast<std::uint8_t>(crc);
}

TEST(StreamLength, MeasuredFromTheLastFrame) {
    // 88,323 samples are 21 blocks of 4,096 and a last frame of 2,307. The last frame's number,
    // 21, has to be multiplied by the stream's block size and not by its own: 21 * 4096 + 2307.
    const fixture::Fixture stereo = fixture::make(unstated(16, 2, 4096, 44100 * 2 + 123));
    const fixture::Fixture mono24 = fixture::make(unstated(24, 1, 4608, 4608 * 10 + 77));
    const fixture::Fixture whole_frames = fixture::make(unstated(16, 2, 1152, 1152 * 40));
    const fixture::Fixture big_blocks = fixture::make_verbatim(unstated(16, 2, 65536, 65536 * 2 + 1000));
    // Here the last frame's header carries its first sample, 34,560, in place of a frame number,
    // so its 5 samples are added with no multiplication.
    const fixture::Fixture by_sample = fixture::make_verbatim(unstated(8, 1, 1152, 1152 * 30 + 5), true);
    const fixture::Fixture short_stream = fixture::make(unstated(16, 1, 4096, 1000));
    const std::uint64_t bound = tail_bound(stream_info_of(stereo.bytes));
    // Far larger than the 8 KiB of room, so the first read holds nothing but tag. The case's limit
    // of 2 * bound - 8192 allows one read with the room and a second of the tail without it.
    const Bytes big_ape = fixture::apev2_tag(200 * 1024);
    // STREAMINFO stating its largest frame but no total: the tail is two of
    // those frames, even when the last frame is larger than stated.
    const fixture::Fixture framed = fixture::make(fixture::shaped(16, 2, 4096, 44100 * 2 + 123));
    const std::uint32_t framed_largest = stream_info_of(framed.bytes).max_framesize;
    ASSERT_GT(framed_largest, 0u);
    // Nothing follows the audio in this fixture, so the last frame runs to the end of the bytes.
    const std::uint32_t last_frame_bytes = static_cast<std::uint32_t>(framed.bytes.size() - framed.frame_offsets.back());
    const Bytes largest_stated = with_stream_info_sizes(framed.bytes, framed_largest, 0);
    // Two thirds is small enough to understate the last frame and large enough that two such
    // frames, four thirds of it, still cover it whole. A last frame of 3,000 bytes would be stated
    // as 2,000, for a tail of 4,000.
    const Bytes largest_understated = with_stream_info_sizes(framed.bytes, last_frame_bytes * 2 / 3, 0);
    // Verbatim samples whose bytes, 128 from the end, read "TA" but no
    // "TAG": the last frame's second channel, 63 samples before its end.
    fixture::StreamShape ta_shape = unstated(16, 2, 1152, 1152 * 9 + 100);
    ta_shape.pcm = fixture::music_like_signal(16, 2, ta_shape.samples, 1);
    // Samples are interleaved here but stored channel after channel in the frame, so the second
    // channel comes last. Its final 63 samples take 126 bytes and the CRC-16 takes 2, which puts
    // this sample's big-endian bytes, 0x54 0x41, exactly 128 from the end. The zero after it keeps
    // a "G" from following.
    ta_shape.pcm[2 * (ta_shape.samples - 63) + 1] = 0x5441;
    ta_shape.pcm[2 * (ta_shape.samples - 62) + 1] = 0;
    const fixture::Fixture ta = fixture::make_verbatim(ta_shape);
    // Checks the layout worked out above; if the encoder placed the samples elsewhere, the case
    // would pass without testing anything.
    ASSERT_EQ(ta.bytes[ta.bytes.size() - 128], 'T');
    ASSERT_EQ(ta.bytes[ta.bytes.size() - 127], 'A');
    const LengthCase cases[] = {
        {"16-bit stereo, short last frame", stereo.bytes, 44100 * 2 + 123, bound},
        {"24-bit mono, short last frame", mono24.bytes, 4608 * 10 + 77, tail_bound(stream_info_of(mono24.bytes))},
        {"whole frames only", whole_frames.bytes, 1152 * 40, bound},
        {"65,536-sample blocks, STREAMINFO's block sizes reading 0", big_blocks.bytes, 65536 * 2 + 1000,
         tail_bound(stream_info_of(big_blocks.bytes))},
        {"frames numbered by sample", by_sample.bytes, 1152 * 30 + 5, tail_bound(stream_info_of(by_sample.bytes))},
        {"a stream shorter than the tail", short_stream.bytes, 1000, short_stream.bytes.size()},
        {"an ID3v1 tag after the audio", fixture::joined(stereo.bytes, fixture::id3v1_tag()), 44100 * 2 + 123, bound},
        {"an APEv2 tag after the audio", fixture::joined(stereo.bytes, fixture::apev2_tag(300)), 44100 * 2 + 123,
         bound},
        {"an APEv2 tag, then an ID3v1 tag",
         fixture::joined(fixture::joined(stereo.bytes, fixture::apev2_tag(300)), fixture::id3v1_tag()),
         44100 * 2 + 123, bound},
        {"an APEv2 tag of 200 KiB: a second read, of the tail alone", fixture::joined(stereo.bytes, big_ape),
         44100 * 2 + 123, 2 * bound - 8192},
        {"a largest frame stated, no total", largest_stated, 44100 * 2 + 123,
         tail_bound(stream_info_of(largest_stated))},
        {"a largest frame stated smaller than the last frame", largest_understated, 44100 * 2 + 123,
         tail_bound(stream_info_of(largest_understated))},
        {"audio whose last 128 bytes begin with \"TA\"", ta.bytes, 1152 * 9 + 100, tail_bound(stream_info_of(ta.bytes))},
    };
    for (const LengthCase& c : cases) {
        expect_measured(c);
    }
}

// In these cases the call itself succeeds and puts the position back; just the total is 0. The
// reading limit still holds, so a damaged end must not set off a search back through the stream.
TEST(StreamLength, UnknownWithoutAnIntactFrameAtTheEnd) {
    const fixture::Fixture f = fixture::make(unstated(16, 2, 4096, 44100 * 2 + 123));
    const std::uint64_t bound = tail_bound(stream_info_of(f.bytes));
    const std::size_t last = f.frame_offsets.back();
    Bytes header_hit = f.bytes;
    // Byte 2 holds the block size and sample rate codes, so the header no longer agrees with its
    // CRC-8.
    fixture::flip_byte(header_hit, last + 2);
    Bytes garbage_after = f.bytes;
    // These bytes form no tag that could be stepped over, so the last frame's end no longer meets
    // the end of the audio.
    garbage_after.insert(garbage_after.end(), 100, 0x5A);
    Bytes other_rate = f.bytes;
    // The last frame's header, rate code and CRC-8 rewritten consistently
    // would need a new CRC-16 too; a frame from another stream is simpler.
    const fixture::Fixture at_48k = [] {
        fixture::StreamShape s = unstated(16, 2, 4096, 5000);
        s.sample_rate = 48000;
        return fixture::make(s);
    }();
    // The last frame is exchanged for one copied whole, with checksums that hold. STREAMINFO is
    // still the first stream's, so the mismatch has to be found by comparing the two.
    other_rate.resize(last);
    other_rate.insert(other_rate.end(), at_48k.bytes.begin() + static_cast<long>(at_48k.frame_offsets.back()),
                      at_48k.bytes.end());
    // A verbatim last frame (frame 9) has its CRC-8 at byte 7: 4 bytes, a
    // 1-byte frame number, 2 bytes of block size.
    const fixture::Fixture verbatim = fixture::make_verbatim(unstated(16, 2, 1152, 1152 * 9 + 100));
    Bytes bad_crc8 = verbatim.bytes;
    fixture::flip_byte(bad_crc8, verbatim.frame_offsets.back() + 7);
    // The CRC-16 covers the header too, so it is stamped again after the flip; otherwise it would
    // fail as well and the case would not single out the CRC-8.
    fixture::restamp_frame_crc16(bad_crc8, verbatim.frame_offsets.back(), bad_crc8.size());
    // Its reserved header bit set, both CRCs made to hold: libFLAC does not
    // decode such a frame.
    Bytes reserved_bit = verbatim.bytes;
    const std::size_t last_verbatim = verbatim.frame_offsets.back();
    reserved_bit[last_verbatim + 3] |= 0x01;
    // The order matters: the CRC-8 covers the 7 bytes before it, with the reserved bit already
    // set, and the CRC-16 then covers the new CRC-8.
    reserved_bit[last_verbatim + 7] = header_crc8(&reserved_bit[last_verbatim], 7);
    fixture::restamp_frame_crc16(reserved_bit, last_verbatim, reserved_bit.size());
    // An APEv2 footer claiming more bytes than the stream holds.
    Bytes huge_ape = fixture::joined(f.bytes, fixture::apev2_tag(10));
    for (int i = 0; i < 4; ++i) {
        // The footer is the last 32 bytes and holds the tag's size at offset 12, lowest byte
        // first: F0 FF FF 7F. Adding as little as 32 to that size passes the signed 32-bit
        // maximum.
        huge_ape[huge_ape.size() - 32 + 12 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(0x7FFFFFF0u >> (8 * i));
    }
    // The last intact frame does not end where the audio ends, so a damaged
    // last frame leaves the length unknown rather than one frame short.
    const LengthCase cases[] = {
        {"the last frame's CRC-16 fails", fixture::damage_frame_crc(f, f.frame_offsets.size() - 1), 0, bound},
        {"the last frame's header is damaged", header_hit, 0, bound},
        {"the last frame is cut", fixture::cut(f.bytes, f.bytes.size() - 10), 0, bound},
        {"the last frame's header CRC-8 fails, its CRC-16 holds", bad_crc8, 0,
         tail_bound(stream_info_of(verbatim.bytes))},
        {"garbage after the last frame", garbage_after, 0, bound},
        {"the last frame is of another rate", other_rate, 0, bound},
        {"the last frame's reserved header bit is set", reserved_bit, 0, tail_bound(stream_info_of(verbatim.bytes))},
        {"an APEv2 footer claiming more than the stream", huge_ape, 0, bound},
    };
    for (const LengthCase& c : cases) {
        expect_measured(c);
    }
}

TEST(StreamLength, HostCallsAreBoundedAndThePositionPutBack) {
    // Tags of text alone after the audio fit the room read with the tail;
    // only a larger APEv2 tag costs a second read.
    const fixture::Fixture f = fixture::make(unstated(16, 2, 4096, 44100 * 2 + 123));
    // Taken once from the untagged stream, since tags added at the end leave STREAMINFO as it is.
    const FLAC__StreamMetadata_StreamInfo info = stream_info_of(f.bytes);
    struct Case {
        const char* what;
        Bytes bytes;
        int reads, seeks;
    };
    // A 4 KiB tag and the 128 bytes of an ID3v1 tag stay within the 8 KiB of room. The 20 KiB tag
    // does not, and costs one more seek and one more read.
    const Case cases[] = {
        {"no tags", f.bytes, 1, 2},  // to the tail, and back
        {"an ID3v1 tag", fixture::joined(f.bytes, fixture::id3v1_tag()), 1, 2},
        {"an APEv2 tag of 4 KiB, then an ID3v1 tag",
         fixture::joined(fixture::joined(f.bytes, fixture::apev2_tag(4096)), fixture::id3v1_tag()), 1, 2},
        {"an APEv2 tag of 20 KiB", fixture::joined(f.bytes, fixture::apev2_tag(20 * 1024)), 2, 3},
    };
    for (const Case& c : cases) {
        const Measured m = measure(c.bytes, info, 1000);
        EXPECT_EQ(m.total, 44100u * 2 + 123) << c.what;
        EXPECT_EQ(m.tells, 1) << c.what;
        EXPECT_EQ(m.sizes, 1) << c.what;
        EXPECT_EQ(m.seeks, c.seeks) << c.what;
        EXPECT_EQ(m.reads, c.reads) << c.what;
        EXPECT_EQ(m.position_after, 1000) << c.what;
    }
}

// Fails one host call at a time. The result is false just where the position cannot be learned or
// put back; other failures leave the length unknown with the position intact. When the seek back
// fails, the length was already measured and is still handed over.
TEST(StreamLength, FailedHostCalls) {
    const fixture::Fixture f = fixture::make(unstated(16, 2, 4096, 44100 * 2 + 123));
    const FLAC__StreamMetadata_StreamInfo info = stream_info_of(f.bytes);
    struct Case {
        const char* what;
        void (*arm)();
        bool restored;
        std::uint64_t total;
    };
    const Case cases[] = {
        {"tell", [] { standin_fail_byte_tell_at(1); }, false, 0},
        {"size", [] { standin_fail_handle_size_at(1); }, true, 0},
        {"the seek to the tail", [] { standin_fail_byte_seek_at(1); }, true, 0},
        {"the seek back", [] { standin_fail_byte_seek_at(2); }, false, 44100 * 2 + 123},
        {"the read", [] { standin_fail_byte_read_at(1, -1); }, true, 0},
        {"a read that stores nothing", [] { standin_fail_byte_read_at(1, 0); }, true, 0},
    };
    for (const Case& c : cases) {
        HostByteStream stream{};
        standin_byte_open_memory(&stream, f.bytes.data(), f.bytes.size());
        {
            ByteSource source(&stream);
            source.seek(1000, 0);
            // Armed after the seek to 1000, so that seek 1 is the one to the tail and seek 2 the
            // one back.
            c.arm();
            // Starts at a value no case expects, so a failure that left total unwritten would
            // show.
            std::uint64_t total = 1;
            EXPECT_EQ(measure_stream_length(source, make_stream_info(info), &total), c.restored) << c.what;
            EXPECT_EQ(total, c.total) << c.what;
            // The failures are disarmed before the source is asked for its position and before the
            // next case begins.
            standin_fail_byte_tell_at(0);
            standin_fail_handle_size_at(0);
            standin_fail_byte_seek_at(0);
            standin_fail_byte_read_at(0, 0);
            if (c.restored) {
                EXPECT_EQ(source.tell(), 1000) << c.what;
            }
        }
    }
}

TEST(StreamLength, ShortHostReadsAreReadOn) {
    const fixture::Fixture f = fixture::make(unstated(16, 2, 4096, 44100 * 2 + 123));
    HostByteStream stream{};
    standin_byte_open_memory(&stream, f.bytes.data(), f.bytes.size());
    // With at most 1,000 bytes a call, the tail has to be put together from several reads. Taking
    // the first short one for the end of the stream would leave the last frame incomplete.
    standin_byte_limit_reads(&stream, 1000);
    ByteSource source(&stream);
    std::uint64_t total = 0;
    EXPECT_TRUE(measure_stream_length(source, make_stream_info(stream_info_of(f.bytes)), &total));
    EXPECT_EQ(total, 44100u * 2 + 123);
}

#if defined(FLAC_COMMAND)
// Checks the measurement against a real encoder's output. Writing to a pipe, it cannot go back to
// fill in the total, which expect_measured confirms by requiring 0 in STREAMINFO.
TEST(StreamLength, StreamsTheFlacCommandWroteToAPipe) {
    const std::string raw = std::string(TEST_SCRATCH_DIR) + "/StreamLength/piped.raw";
    struct Case {
        const char* what;
        unsigned bits, channels;
        std::uint64_t samples;
        bool id3v1;
    };
    for (const Case& c : {Case{"16-bit stereo", 16, 2, 44100 * 3 + 17, false},
                          Case{"24-bit mono, short last frame", 24, 1, 4096 * 7 + 1, false},
                          Case{"16-bit stereo with an ID3v1 tag", 16, 2, 44100 * 2, true}}) {
        const std::vector<std::int32_t> pcm = fixture::music_like_signal(c.bits, c.channels, c.samples, 3);
        Bytes bytes = fixture::flac_command_from_pipe(FLAC_COMMAND, pcm, c.bits, c.channels, 44100, raw);
        if (c.id3v1) {
            bytes = fixture::joined(bytes, fixture::id3v1_tag());
        }
        // The tag stands after the audio, so STREAMINFO, and the limit worked out from it, are the
        // same with or without it.
        expect_measured({c.what, bytes, c.samples, tail_bound(stream_info_of(bytes))});
    }
}
#endif

}  // namespace
