// The length of a stream that does not state it, measured from its last
// frame through a ByteSource over the stand-in host's memory byte stream,
// and the open through the demuxer's entry point that measures it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "io/byte_source.h"
#include "demux/decore_context.h"
#include "demux/entry_points.h"
#include "format/stream_length.h"
#include "standin/ctformat/standin_format.h"
#include "tests/support/fixture_encoder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using fixture::stream_info_of;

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
        ByteSource source(&stream);
        source.seek(start_at, 0);
        const std::uint64_t before = standin_byte_bytes_read(&stream);
        standin_byte_operation_calls_reset();
        m.restored = measure_stream_length(source, make_stream_info(info), &m.total);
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

// The stream with STREAMINFO's largest frame size set to bytes.
Bytes with_max_frame_size(const fixture::Fixture& f, std::uint32_t bytes) {
    std::vector<fixture::RawBlock> blocks = fixture::metadata_blocks(f.bytes);
    for (fixture::RawBlock& b : blocks) {
        if (b.type == fixture::kBlockStreamInfo) {
            b.payload[7] = static_cast<std::uint8_t>(bytes >> 16);
            b.payload[8] = static_cast<std::uint8_t>(bytes >> 8);
            b.payload[9] = static_cast<std::uint8_t>(bytes);
        }
    }
    return fixture::with_metadata(f, blocks);
}

std::uint32_t frame_bytes(const fixture::Fixture& f, std::size_t k) {
    return static_cast<std::uint32_t>(fixture::frame_end(f, k) - f.frame_offsets[k]);
}

std::uint32_t largest_frame_bytes(const fixture::Fixture& f) {
    std::uint32_t largest = 0;
    for (std::size_t k = 0; k < f.frame_offsets.size(); ++k) {
        largest = std::max(largest, frame_bytes(f, k));
    }
    return largest;
}

// The bounds the measurement keeps: at most 1 MiB of frames, and 8 KiB of
// room for trailing tags read with them.
constexpr std::uint64_t kTailCap = 1 << 20;
constexpr std::uint64_t kTagRoom = 8192;

// Two of the largest frames STREAMINFO allows: its stated largest frame
// size, or else a verbatim frame of its largest block; at most kTailCap.
std::uint64_t tail_bytes(const FLAC__StreamMetadata_StreamInfo& info) {
    const std::uint64_t block = info.max_blocksize > 1 ? info.max_blocksize : 65536;
    const std::uint64_t frame = info.max_framesize > 0 ? info.max_framesize
                                                       : 16 + info.channels + block * info.channels * (info.bits_per_sample + 1) / 8 + 3;
    return std::min<std::uint64_t>(2 * frame, kTailCap);
}

// What the one read of the tail takes: the tail and the room for tags, or
// the whole of a shorter stream.
std::uint64_t one_read(const Bytes& bytes) {
    return std::min<std::uint64_t>(tail_bytes(stream_info_of(bytes)) + kTagRoom, bytes.size());
}

struct LengthCase {
    std::string what;
    Bytes bytes;
    std::uint64_t total;  // 0: unknown
    std::uint64_t bytes_read;
};

void expect_measured(const LengthCase& c) {
    const FLAC__StreamMetadata_StreamInfo info = stream_info_of(c.bytes);
    ASSERT_EQ(info.total_samples, 0u) << c.what;
    const std::int32_t start_at = 4 + 4 + 34 + 100;
    const Measured m = measure(c.bytes, info, start_at);
    EXPECT_TRUE(m.restored) << c.what;
    EXPECT_EQ(m.total, c.total) << c.what;
    EXPECT_EQ(m.position_after, start_at) << c.what;
    EXPECT_EQ(m.bytes_read, c.bytes_read) << c.what;
}

TEST(StreamLength, MeasuredFromTheLastFrame) {
    const fixture::Fixture stereo = fixture::make(unstated(16, 2, 4096, 44100 * 2 + 123));
    const fixture::Fixture mono24 = fixture::make(unstated(24, 1, 4608, 4608 * 10 + 77));
    const fixture::Fixture whole_frames = fixture::make(unstated(16, 2, 1152, 1152 * 40));
    const fixture::Fixture big_blocks = fixture::make_verbatim(unstated(16, 2, 65536, 65536 * 2 + 1000));
    // Two verbatim frames of 6 channels would be 1.6 MB: the tail is cut to
    // 1 MiB, which still holds the last frame, a whole one of 786 KB.
    const fixture::Fixture six_channels = fixture::make_verbatim(unstated(16, 6, 65536, 65536 * 3));
    const fixture::Fixture by_sample = fixture::make_verbatim(unstated(8, 1, 1152, 1152 * 30 + 5), true);
    const fixture::Fixture short_stream = fixture::make(unstated(16, 1, 4096, 1000));
    // Verbatim samples whose bytes, 128 from the end, read "TA" but no
    // "TAG": the last frame's second channel, 63 samples before its end.
    fixture::StreamShape ta_shape = unstated(16, 2, 1152, 1152 * 9 + 100);
    ta_shape.pcm = fixture::music_like_signal(16, 2, ta_shape.samples, 1);
    ta_shape.pcm[2 * (ta_shape.samples - 63) + 1] = 0x5441;
    ta_shape.pcm[2 * (ta_shape.samples - 62) + 1] = 0;
    const fixture::Fixture ta = fixture::make_verbatim(ta_shape);
    ASSERT_EQ(ta.bytes[ta.bytes.size() - 128], 'T');
    ASSERT_EQ(ta.bytes[ta.bytes.size() - 127], 'A');
    const std::uint64_t tail = tail_bytes(stream_info_of(stereo.bytes));
    const Bytes with_id3v1 = fixture::joined(stereo.bytes, fixture::id3v1_tag());
    const Bytes with_apev2 = fixture::joined(stereo.bytes, fixture::apev2_tag(300));
    const Bytes with_both = fixture::joined(with_apev2, fixture::id3v1_tag());
    const Bytes with_big_apev2 = fixture::joined(stereo.bytes, fixture::apev2_tag(200 * 1024));
    const LengthCase cases[] = {
        {"16-bit stereo, short last frame", stereo.bytes, 44100 * 2 + 123, one_read(stereo.bytes)},
        {"24-bit mono, short last frame", mono24.bytes, 4608 * 10 + 77, one_read(mono24.bytes)},
        {"whole frames only", whole_frames.bytes, 1152 * 40, one_read(whole_frames.bytes)},
        {"65,536-sample blocks, STREAMINFO's block sizes reading 0", big_blocks.bytes, 65536 * 2 + 1000,
         one_read(big_blocks.bytes)},
        {"6 channels of 65,536-sample blocks, the tail cut to 1 MiB", six_channels.bytes, 65536 * 3,
         kTailCap + kTagRoom},
        {"frames numbered by sample", by_sample.bytes, 1152 * 30 + 5, one_read(by_sample.bytes)},
        {"a stream shorter than the tail", short_stream.bytes, 1000, short_stream.bytes.size()},
        {"an ID3v1 tag after the audio", with_id3v1, 44100 * 2 + 123, one_read(with_id3v1)},
        {"an APEv2 tag after the audio", with_apev2, 44100 * 2 + 123, one_read(with_apev2)},
        {"an APEv2 tag, then an ID3v1 tag", with_both, 44100 * 2 + 123, one_read(with_both)},
        // The second read is the tail alone, up to where the tag begins.
        {"an APEv2 tag of 200 KiB: a second read", with_big_apev2, 44100 * 2 + 123, one_read(with_big_apev2) + tail},
        {"audio whose last 128 bytes begin with \"TA\"", ta.bytes, 1152 * 9 + 100, one_read(ta.bytes)},
    };
    for (const LengthCase& c : cases) {
        expect_measured(c);
    }
}

TEST(StreamLength, AStatedLargestFrameSizeBoundsTheTailRead) {
    // Two frames of the stated size and the room for tags, up to 1 MiB of
    // frames however large the stated size; every frame fits it here.
    const fixture::Fixture stereo = fixture::make(unstated(16, 2, 4096, 44100 * 2 + 123));
    const fixture::Fixture big_blocks = fixture::make_verbatim(unstated(16, 2, 65536, 65536 * 5 + 1000));
    const std::uint32_t largest = largest_frame_bytes(stereo);
    const LengthCase cases[] = {
        {"the largest frame's size", with_max_frame_size(stereo, largest), 44100 * 2 + 123, 2 * largest + kTagRoom},
        {"three times that", with_max_frame_size(stereo, 3 * largest), 44100 * 2 + 123, 6 * largest + kTagRoom},
        // More than a verbatim frame of the largest block, which the read
        // then is not bounded by either.
        {"600,000 bytes", with_max_frame_size(big_blocks, 600000), 65536 * 5 + 1000, kTailCap + kTagRoom},
    };
    for (const LengthCase& c : cases) {
        expect_measured(c);
    }
}

TEST(StreamLength, AStatedLargestFrameSizeBelowTheLastFrameFindsItOnlyWithinTwiceThatSize) {
    // STREAMINFO that states too small a largest frame: the tail read trusts
    // it, so the last frame is found while two stated frames hold it, and
    // below that the length stays unknown, never wrong.
    const fixture::Fixture f = fixture::make(unstated(16, 2, 1152, 1152 * 40));
    const std::uint32_t last = frame_bytes(f, f.frame_offsets.size() - 1);
    const std::uint32_t half = (last + 1) / 2;  // two of these hold the last frame
    struct Case {
        const char* what;
        std::uint32_t stated;
        std::uint64_t total;
    };
    const Case cases[] = {
        {"one byte less than the last frame", last - 1, 1152 * 40},
        {"half the last frame, rounded up", half, 1152 * 40},
        {"one byte less than that", half - 1, 0},
        {"a tenth of the last frame", last / 10, 0},
    };
    for (const Case& c : cases) {
        expect_measured({c.what, with_max_frame_size(f, c.stated), c.total, 2 * std::uint64_t{c.stated} + kTagRoom});
    }
}

TEST(StreamLength, FramesNumberedBySampleUnderDifferingStreamInfoBlockSizes) {
    // A stream of variable block size, as far as STREAMINFO can tell: each
    // frame's number is its first sample, the tail is two verbatim frames of
    // the largest block, and that block bounds the last frame.
    const fixture::Fixture f = fixture::make_verbatim(unstated(8, 1, 1152, 1152 * 30 + 700), true);
    struct Case {
        const char* what;
        std::uint16_t min, max;
        std::uint64_t total;
    };
    const Case cases[] = {
        {"smallest 16, largest the block size", 16, 1152, 1152 * 30 + 700},
        {"smallest 16, largest above every block", 16, 4608, 1152 * 30 + 700},
        {"smallest 16, largest below the last frame's 700", 16, 600, 0},
    };
    for (const Case& c : cases) {
        const Bytes bytes = fixture::with_stream_info_block_sizes(f.bytes, c.min, c.max);
        expect_measured({c.what, bytes, c.total, one_read(bytes)});
    }
}

TEST(StreamLength, UnknownWithoutAnIntactFrameAtTheEnd) {
    const fixture::Fixture f = fixture::make(unstated(16, 2, 4096, 44100 * 2 + 123));
    const std::size_t last = f.frame_offsets.back();
    Bytes header_hit = f.bytes;
    fixture::flip_byte(header_hit, last + 2);
    Bytes garbage_after = f.bytes;
    garbage_after.insert(garbage_after.end(), 100, 0x5A);
    // The last frame's header, rate code and CRC-8 rewritten consistently
    // would need a new CRC-16 too; a frame from another stream is simpler.
    // Of the same length, so that only its rate or channels differ.
    const auto with_last_frame_of = [&](fixture::StreamShape other) {
        other.samples = f.shape.samples;
        const fixture::Fixture o = fixture::make(other);
        Bytes bytes = fixture::cut(f.bytes, last);
        bytes.insert(bytes.end(), o.bytes.begin() + static_cast<long>(o.frame_offsets.back()), o.bytes.end());
        return bytes;
    };
    fixture::StreamShape at_48k = f.shape;
    at_48k.sample_rate = 48000;
    fixture::StreamShape mono = f.shape;
    mono.channels = 1;
    // A verbatim last frame (frame 9) has its CRC-8 at byte 7: 4 bytes, a
    // 1-byte frame number, 2 bytes of block size.
    const fixture::Fixture verbatim = fixture::make_verbatim(unstated(16, 2, 1152, 1152 * 9 + 100));
    const std::size_t verbatim_last = verbatim.frame_offsets.back();
    Bytes bad_crc8 = verbatim.bytes;
    fixture::flip_byte(bad_crc8, verbatim_last + 7);
    fixture::restamp_frame_crc16(bad_crc8, verbatim_last, bad_crc8.size());
    // The reserved bit after the sample size, set, with both CRCs made to hold.
    Bytes reserved_bit = verbatim.bytes;
    reserved_bit[verbatim_last + 3] |= 0x01;
    fixture::restamp_frame_header_crc8(reserved_bit, verbatim_last, verbatim_last + 7);
    fixture::restamp_frame_crc16(reserved_bit, verbatim_last, reserved_bit.size());
    const Bytes crc16_hit = fixture::damage_frame_crc(f, f.frame_offsets.size() - 1);
    const Bytes cut = fixture::cut(f.bytes, f.bytes.size() - 10);
    const Bytes other_rate = with_last_frame_of(at_48k);
    const Bytes mono_last = with_last_frame_of(mono);
    // An APEv2 footer claiming more bytes than the stream holds.
    Bytes huge_ape = fixture::joined(f.bytes, fixture::apev2_tag(10));
    for (int i = 0; i < 4; ++i) {
        huge_ape[huge_ape.size() - 32 + 12 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(0x7FFFFFF0u >> (8 * i));
    }
    // The last intact frame does not end where the audio ends, so a damaged
    // last frame leaves the length unknown rather than one frame short.
    const LengthCase cases[] = {
        {"the last frame's CRC-16 fails", crc16_hit, 0, one_read(crc16_hit)},
        {"the last frame's header is damaged", header_hit, 0, one_read(header_hit)},
        {"the last frame is cut", cut, 0, one_read(cut)},
        {"the last frame's header CRC-8 fails, its CRC-16 holds", bad_crc8, 0, one_read(bad_crc8)},
        {"the last frame's reserved header bit is set", reserved_bit, 0, one_read(reserved_bit)},
        {"garbage after the last frame", garbage_after, 0, one_read(garbage_after)},
        {"the last frame is of another rate", other_rate, 0, one_read(other_rate)},
        {"the last frame is mono in a stereo stream", mono_last, 0, one_read(mono_last)},
        {"an APEv2 footer claiming more than the stream", huge_ape, 0, one_read(huge_ape)},
    };
    for (const LengthCase& c : cases) {
        expect_measured(c);
    }
}

TEST(StreamLength, HostCallsAreBoundedAndThePositionPutBack) {
    // Tags of text alone after the audio fit the room read with the tail;
    // only a larger APEv2 tag costs a second read.
    const fixture::Fixture f = fixture::make(unstated(16, 2, 4096, 44100 * 2 + 123));
    const FLAC__StreamMetadata_StreamInfo info = stream_info_of(f.bytes);
    struct Case {
        const char* what;
        Bytes bytes;
        int reads, seeks;
    };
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

TEST(StreamLength, AnyFailedHostCallFailsTheMeasurement) {
    // Each host call of the measurement failing: the measurement fails, so
    // that the open does, and a failing host is never taken for a stream of
    // unknown length. The total is what was found before the failure.
    const fixture::Fixture f = fixture::make(unstated(16, 2, 4096, 44100 * 2 + 123));
    const FLAC__StreamMetadata_StreamInfo info = stream_info_of(f.bytes);
    struct Case {
        const char* what;
        void (*arm)();
        std::uint64_t total;
    };
    const Case cases[] = {
        {"tell", [] { standin_fail_byte_tell_at(1); }, 0},
        {"size", [] { standin_fail_handle_size_at(1); }, 0},
        {"the seek to the tail", [] { standin_fail_byte_seek_at(1); }, 0},
        {"the seek back", [] { standin_fail_byte_seek_at(2); }, 44100 * 2 + 123},
        {"the read", [] { standin_fail_byte_read_at(1, -1); }, 0},
        {"a read that stores nothing", [] { standin_fail_byte_read_at(1, 0); }, 0},
    };
    for (const Case& c : cases) {
        HostByteStream stream{};
        standin_byte_open_memory(&stream, f.bytes.data(), f.bytes.size());
        {
            ByteSource source(&stream);
            source.seek(1000, 0);
            c.arm();
            std::uint64_t total = 1;
            EXPECT_FALSE(measure_stream_length(source, make_stream_info(info), &total)) << c.what;
            EXPECT_EQ(total, c.total) << c.what;
            standin_fail_byte_tell_at(0);
            standin_fail_handle_size_at(0);
            standin_fail_byte_seek_at(0);
            standin_fail_byte_read_at(0, 0);
        }
    }
}

// Opens the stream through the demuxer's entry point on a stand-in host
// context, as a host does, with the n-th host seek from there on failing (0:
// none); the open's answer, and the seeks it made.
int open_through_the_demuxer(const Bytes& bytes, int failing_seek, int* seeks) {
    HostFormatContext* ctx = standin_context_new(static_cast<std::int32_t>(sizeof(DecoreContext)));
    standin_byte_open_memory(&ctx->byte_stream, bytes.data(), bytes.size());
    standin_byte_operation_calls_reset();
    standin_fail_byte_seek_at(failing_seek);
    const int result = flac_decore_read_header(ctx, nullptr);
    standin_fail_byte_seek_at(0);
    *seeks = standin_byte_operation_calls(STANDIN_BYTE_SEEK);
    EXPECT_EQ(flac_decore_read_close(ctx), 0);
    EXPECT_EQ(standin_byte_release_count(&ctx->byte_stream), 1);
    EXPECT_EQ(standin_byte_misuse_count(&ctx->byte_stream), 0);
    standin_context_free(ctx);
    return result;
}

TEST(StreamLength, EveryFailedSeekOfTheMeasurementFailsItAndTheOpen) {
    // A failed host seek ends decoding for good wherever it comes: the
    // measurement answers false at each of its seeks, and the open fails.
    const fixture::Fixture unstated_stream = fixture::make(unstated(16, 2, 4096, 44100 * 2 + 123));
    const fixture::Fixture stated_stream = fixture::make(fixture::shaped(16, 2, 4096, 44100 * 2 + 123));
    const Bytes big_apev2 = fixture::apev2_tag(200 * 1024);
    struct Case {
        const char* what;
        Bytes unstated, stated;
        int seeks;
    };
    const Case cases[] = {
        // To the tail, and back.
        {"one read of the tail", unstated_stream.bytes, stated_stream.bytes, 2},
        // To the tail, to the tail before the tag, and back.
        {"a second read before a 200 KiB APEv2 tag", fixture::joined(unstated_stream.bytes, big_apev2),
         fixture::joined(stated_stream.bytes, big_apev2), 3},
    };
    for (const Case& c : cases) {
        const FLAC__StreamMetadata_StreamInfo info = stream_info_of(c.unstated);
        ASSERT_EQ(measure(c.unstated, info, 1000).seeks, c.seeks) << c.what;
        // The open's other seeks are those of the same stream stating its
        // length, which is never measured; the measurement's come after them.
        int others = 0;
        int all = 0;
        ASSERT_EQ(open_through_the_demuxer(c.stated, 0, &others), 0) << c.what;
        ASSERT_EQ(open_through_the_demuxer(c.unstated, 0, &all), 0) << c.what;
        ASSERT_EQ(all, others + c.seeks) << c.what;
        for (int n = 1; n <= c.seeks; ++n) {
            HostByteStream stream{};
            standin_byte_open_memory(&stream, c.unstated.data(), c.unstated.size());
            {
                ByteSource source(&stream);
                source.seek(1000, 0);
                standin_fail_byte_seek_at(n);
                std::uint64_t total = 0;
                EXPECT_FALSE(measure_stream_length(source, make_stream_info(info), &total)) << c.what << ", seek " << n;
                standin_fail_byte_seek_at(0);
            }
            int seeks = 0;
            EXPECT_EQ(open_through_the_demuxer(c.unstated, others + n, &seeks), -1) << c.what << ", seek " << n;
        }
    }
}

TEST(StreamLength, ShortHostReadsAreReadOn) {
    const fixture::Fixture f = fixture::make(unstated(16, 2, 4096, 44100 * 2 + 123));
    HostByteStream stream{};
    standin_byte_open_memory(&stream, f.bytes.data(), f.bytes.size());
    standin_byte_limit_reads(&stream, 1000);
    ByteSource source(&stream);
    std::uint64_t total = 0;
    EXPECT_TRUE(measure_stream_length(source, make_stream_info(stream_info_of(f.bytes)), &total));
    EXPECT_EQ(total, 44100u * 2 + 123);
}

#if defined(FLAC_COMMAND)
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
        expect_measured({c.what, bytes, c.samples, one_read(bytes)});
    }
}
#endif

}  // namespace
