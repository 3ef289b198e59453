// The frame finder through a ByteSource over the stand-in host's memory byte
// stream: where the scan for the next header lands and what it reads, and
// which header the search before a target settles on and how many probes
// that takes. The streams are verbatim ones of the fixture encoder whose
// samples hold no 0xFF byte, so that the only sync codes in them are the
// frames' own and those a case writes in.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "decoder/frame_finder.h"
#include "format/stream_info.h"
#include "io/byte_source.h"
#include "standin/ctformat/standin_format.h"
#include "tests/support/fixture_encoder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint64_t kNoBound = std::numeric_limits<std::uint64_t>::max();
// A scan reads 4,096 bytes at a time and a whole header's worth past them
// (the first read takes both).
constexpr std::uint64_t kScanStep = 4096;
constexpr std::uint64_t kOneRead = kScanStep + kMaxFrameHeaderBytes;
// A header found has its frame's body looked at before it is taken
// (format/frame_body.h): where the scan does not hold those bytes, a read of
// 64 bytes there, at a VERBATIM frame's second subframe and at its end.
constexpr std::uint64_t kBodyLookBytes = 2 * 64;
constexpr int kBodyLookReads = 2;

const char* said(FrameSearch result) {
    switch (result) {
        case FrameSearch::kFound:
            return "found";
        case FrameSearch::kNotFound:
            return "not found";
        case FrameSearch::kHostFailure:
            return "host failure";
        case FrameSearch::kStreamMarker:
            return "stream marker";
    }
    return "?";
}

// A verbatim stream of this shape whose samples run from 1 to 100.
fixture::Fixture calm(fixture::StreamShape shape) {
    shape.pcm.resize(shape.samples * shape.channels);
    for (std::size_t i = 0; i < shape.pcm.size(); ++i) {
        shape.pcm[i] = 1 + static_cast<std::int32_t>(i % 100);
    }
    return fixture::make_verbatim(shape);
}

StreamInfo info_of(const Bytes& bytes) { return make_stream_info(fixture::stream_info_of(bytes)); }

// The first 16 bytes of frame k: its header and what follows it.
Bytes header_of(const fixture::Fixture& f, std::size_t k) {
    const auto at = f.bytes.begin() + static_cast<long>(f.frame_offsets[k]);
    return Bytes(at, at + kMaxFrameHeaderBytes);
}

// A frame of the header's 16-bit stereo block that the search takes: a
// CONSTANT subframe for each channel and a CRC-16 (which only libFLAC
// checks).
Bytes with_constant_body(Bytes header) {
    for (const std::uint8_t b : {0x00, 0x00, 0x01, 0x00, 0x00, 0x01, 0xAB, 0xCD}) {
        header.push_back(b);
    }
    return header;
}

// Frame k's 8-byte header with such a body: 16 bytes.
Bytes frame_like(const fixture::Fixture& f, std::size_t k) {
    Bytes header = header_of(f, k);
    header.resize(8);
    return with_constant_body(header);
}

// The bytes with piece written over them from offset on.
Bytes written_at(Bytes bytes, std::size_t offset, const Bytes& piece) {
    std::copy(piece.begin(), piece.end(), bytes.begin() + static_cast<long>(offset));
    return bytes;
}

// The longest header there is, 16 bytes, of a 16-bit stereo frame at 44.1 kHz
// of this block: numbered by sample in a coded number of 7 bytes, its block
// size and its rate (in Hz) in 2 bytes each.
Bytes longest_header(std::uint64_t first_sample, std::uint32_t block) {
    Bytes h = {0xFF, 0xF9, 0x7D, 0x18, 0xFE};
    for (int i = 5; i >= 0; --i) {
        h.push_back(static_cast<std::uint8_t>(0x80 | ((first_sample >> (6 * i)) & 0x3F)));
    }
    const std::uint32_t rate = 44100;
    for (std::uint32_t v : {block - 1, rate}) {
        h.push_back(static_cast<std::uint8_t>(v >> 8));
        h.push_back(static_cast<std::uint8_t>(v));
    }
    h.push_back(0);
    fixture::restamp_frame_header_crc8(h, 0, h.size() - 1);
    return h;
}

FrameWanted wanting(std::uint32_t most_samples, std::uint64_t min_first_sample = 0,
                    std::uint64_t max_first_sample = kNoBound, std::uint64_t until = kNoBound) {
    FrameWanted w;
    w.most_samples = most_samples;
    w.min_first_sample = min_first_sample;
    w.max_first_sample = max_first_sample;
    w.until = until;
    return w;
}

FrameWanted after_damage(FrameWanted w) {
    w.follower.after_damage = true;
    return w;
}

void fail_size() { standin_fail_handle_size_at(1); }
void fail_seek() { standin_fail_byte_seek_at(1); }
void fail_first_read() { standin_fail_byte_read_at(1, -1); }
void fail_second_read() { standin_fail_byte_read_at(2, -1); }
void empty_first_read() { standin_fail_byte_read_at(1, 0); }
void disarm() {
    standin_fail_handle_size_at(0);
    standin_fail_byte_seek_at(0);
    standin_fail_byte_read_at(0, 0);
}

struct Searched {
    FrameSearch result = FrameSearch::kNotFound;
    FrameCandidate at;
    std::uint64_t bytes_read = 0;
    int reads = 0;
    int seeks = 0;  // one for each probe of the stream
};

// What search makes of a source over these bytes whose host reads store at
// most read_limit bytes each (0: no limit), with arm's failure set up.
template <typename Search>
Searched searched(const Bytes& bytes, std::int32_t read_limit, void (*arm)(), Search search) {
    HostByteStream stream{};
    standin_byte_open_memory(&stream, bytes.data(), bytes.size());
    standin_byte_limit_reads(&stream, read_limit);
    Searched s;
    {
        ByteSource source(&stream);
        const std::uint64_t before = standin_byte_bytes_read(&stream);
        standin_byte_operation_calls_reset();
        if (arm != nullptr) {
            arm();
        }
        s.result = search(source, &s.at);
        disarm();
        s.reads = standin_byte_operation_calls(STANDIN_BYTE_READ);
        s.seeks = standin_byte_operation_calls(STANDIN_BYTE_SEEK);
        s.bytes_read = standin_byte_bytes_read(&stream) - before;
    }
    EXPECT_EQ(standin_byte_release_count(&stream), 1);
    EXPECT_EQ(standin_byte_misuse_count(&stream), 0);
    return s;
}

struct NextCase {
    std::string what;
    Bytes bytes;
    FrameWanted wanted;
    std::uint64_t from;
    FrameSearch result;
    std::uint64_t offset, first_sample;  // where it lands; 0 when not found
    std::uint64_t most_read;
    void (*arm)() = nullptr;
};

// What the case's search does through a host storing at most read_limit
// bytes a read (0: no limit), held to the case.
Searched expect_next_through(const NextCase& c, std::int32_t read_limit) {
    const StreamInfo info = info_of(c.bytes);
    const std::string what = c.what + (read_limit == 0 ? "" : ", reads of " + std::to_string(read_limit));
    const Searched s = searched(c.bytes, read_limit, c.arm, [&](ByteSource& source, FrameCandidate* found) {
        return find_next_frame(source, info, c.wanted, c.from, found);
    });
    const bool found = s.result == FrameSearch::kFound;
    EXPECT_STREQ(said(s.result), said(c.result)) << what;
    EXPECT_EQ(found ? s.at.offset : 0, c.offset) << what;
    EXPECT_EQ(found ? s.at.header.first_sample : 0, c.first_sample) << what;
    EXPECT_LE(s.bytes_read, c.most_read + (found ? kBodyLookBytes : 0)) << what;
    return s;
}

void expect_next(const NextCase& c) {
    const Searched whole = expect_next_through(c, 0);
    // A read at a time of all it can hold: never byte by byte.
    EXPECT_LE(static_cast<std::uint64_t>(whole.reads), 1 + whole.bytes_read / kScanStep + kBodyLookReads) << c.what;
    expect_next_through(c, 1000);
}

// 16-bit stereo frames of 1,152 samples, 4,620 bytes each, and a last one of
// 300; every header is 8 bytes, its CRC-8 the last.
fixture::Fixture plain_stream() { return calm(fixture::shaped(16, 2, 1152, 1152 * 10 + 300)); }

TEST(FindNextFrame, LandsOnTheFirstHeaderItCouldTake) {
    const fixture::Fixture plain = plain_stream();
    const std::vector<std::size_t>& f = plain.frame_offsets;
    const std::uint64_t length = plain.bytes.size();
    const std::uint64_t samples_of_3 = f[3] + 8;  // past frame 3's header
    Bytes bad_crc = header_of(plain, 4);
    bad_crc[7] ^= 0x01;
    Bytes sync_rich = plain.bytes;
    for (std::size_t at = samples_of_3; at + 8 <= f[4] - 2; at += 8) {
        std::copy(bad_crc.begin(), bad_crc.begin() + 8, sync_rich.begin() + static_cast<long>(at));
    }
    // Frame 4's header as other streams of the same blocks write it.
    fixture::StreamShape at_48k = fixture::shaped(16, 2, 1152, 1152 * 5);
    at_48k.sample_rate = 48000;
    const Bytes rate_48k = header_of(calm(at_48k), 4);
    const Bytes mono = header_of(calm(fixture::shaped(16, 1, 1152, 1152 * 5)), 4);
    const Bytes depth_24 = header_of(calm(fixture::shaped(24, 2, 1152, 1152 * 5)), 4);
    const std::uint64_t in_3 = f[3] + 100;
    Bytes reserved_type = frame_like(plain, 4);
    reserved_type[8] = 0x04;
    const Bytes followed_copy =
        written_at(written_at(plain.bytes, in_3, frame_like(plain, 4)), in_3 + 16, header_of(plain, 5));
    const NextCase cases[] = {
        {"a header at the start offset", plain.bytes, wanting(1152), f[3], FrameSearch::kFound, f[3], 3 * 1152,
         kOneRead},
        {"from one byte into a header", plain.bytes, wanting(1152), f[3] + 1, FrameSearch::kFound, f[4], 4 * 1152,
         f[4] - f[3] - 1 + kOneRead},
        {"a copy of frame 4's header whose CRC-8 fails", written_at(plain.bytes, in_3, bad_crc), wanting(1152),
         samples_of_3, FrameSearch::kFound, f[4], 4 * 1152, f[4] - samples_of_3 + kOneRead},
        {"such copies all through frame 3", sync_rich, wanting(1152), samples_of_3, FrameSearch::kFound, f[4],
         4 * 1152, f[4] - samples_of_3 + kOneRead},
        {"a 0xFF right before a header", written_at(plain.bytes, f[4] - 1, {0xFF}), wanting(1152), samples_of_3,
         FrameSearch::kFound, f[4], 4 * 1152, f[4] - samples_of_3 + kOneRead},
        {"a copy of frame 4's header whose CRC-8 holds, with a body", written_at(plain.bytes, in_3, frame_like(plain, 4)),
         wanting(1152), samples_of_3, FrameSearch::kFound, in_3, 4 * 1152, kOneRead},
        // Its body shows it is none: a reserved subframe type, or, after
        // damage, a frame the format sizes with nothing that may follow a
        // frame at its end.
        {"such a copy whose first subframe type is reserved", written_at(plain.bytes, in_3, reserved_type),
         wanting(1152), samples_of_3, FrameSearch::kFound, f[4], 4 * 1152, f[4] - samples_of_3 + kOneRead},
        {"such a copy after damage, with nothing after it", written_at(plain.bytes, in_3, frame_like(plain, 4)),
         after_damage(wanting(1152)), samples_of_3, FrameSearch::kFound, f[4], 4 * 1152,
         f[4] - samples_of_3 + kOneRead},
        {"such a copy after damage, followed by a header", followed_copy, after_damage(wanting(1152)), samples_of_3,
         FrameSearch::kFound, in_3, 4 * 1152, kOneRead},
        {"a header of another rate", written_at(plain.bytes, in_3, rate_48k), wanting(1152), samples_of_3,
         FrameSearch::kFound, f[4], 4 * 1152, f[4] - samples_of_3 + kOneRead},
        {"a mono header", written_at(plain.bytes, in_3, mono), wanting(1152), samples_of_3, FrameSearch::kFound,
         f[4], 4 * 1152, f[4] - samples_of_3 + kOneRead},
        {"a header of another depth", written_at(plain.bytes, in_3, depth_24), wanting(1152), samples_of_3,
         FrameSearch::kFound, f[4], 4 * 1152, f[4] - samples_of_3 + kOneRead},
        {"blocks up to the frames' own", plain.bytes, wanting(1152), f[0], FrameSearch::kFound, f[0], 0, kOneRead},
        {"blocks below the frames' own: the short last frame", plain.bytes, wanting(1151), f[0],
         FrameSearch::kFound, f[10], 10 * 1152, length - f[0]},
        {"blocks below even the last frame's", plain.bytes, wanting(299), f[0], FrameSearch::kNotFound, 0, 0,
         length - f[0]},
        {"a first sample of at least frame 3's", plain.bytes, wanting(1152, 3 * 1152), f[0], FrameSearch::kFound,
         f[3], 3 * 1152, f[3] - f[0] + kOneRead},
        {"a first sample past frame 3's", plain.bytes, wanting(1152, 3 * 1152 + 1), f[0], FrameSearch::kFound, f[4],
         4 * 1152, f[4] - f[0] + kOneRead},
        {"a first sample of at most frame 2's", plain.bytes, wanting(1152, 0, 2 * 1152), f[2], FrameSearch::kFound,
         f[2], 2 * 1152, kOneRead},
        {"a first sample before frame 2's", plain.bytes, wanting(1152, 0, 2 * 1152 - 1), f[2],
         FrameSearch::kNotFound, 0, 0, length - f[2]},
    };
    for (const NextCase& c : cases) {
        expect_next(c);
    }
}

TEST(FindNextFrame, AHeaderAcrossTwoReadsIsSeenWhole) {
    // The longest header (16 bytes) written into frame 3's samples at each
    // place around the end of the first read's step and of the read itself;
    // then frame 4's header at each place around the second step's end,
    // frame 3's passed over there for its first sample.
    const fixture::Fixture plain = plain_stream();
    const std::vector<std::size_t>& f = plain.frame_offsets;
    const std::uint64_t from = f[3] + 8;
    const Bytes header = with_constant_body(longest_header(1234567, 1152));
    std::vector<NextCase> cases;
    for (std::uint64_t at : {kScanStep - 17, kScanStep - 16, kScanStep - 15, kScanStep - 1, kScanStep,
                             kScanStep + 1, kScanStep + 2, kScanStep + 8, kOneRead - 1, kOneRead, kOneRead + 1}) {
        cases.push_back({"the longest header " + std::to_string(at) + " bytes on",
                         written_at(plain.bytes, from + at, header), wanting(1152), from, FrameSearch::kFound,
                         from + at, 1234567, at + kOneRead});
    }
    for (std::uint64_t at : {2 * kScanStep - 8, 2 * kScanStep - 1, 2 * kScanStep, 2 * kScanStep + 4,
                             2 * kScanStep + kMaxFrameHeaderBytes - 1}) {
        cases.push_back({"frame 4's header " + std::to_string(at) + " bytes on", plain.bytes,
                         wanting(1152, 4 * 1152), f[4] - at, FrameSearch::kFound, f[4], 4 * 1152, at + kOneRead});
    }
    for (const NextCase& c : cases) {
        expect_next(c);
    }
}

TEST(FindNextFrame, UntilStopsTheScan) {
    const fixture::Fixture plain = plain_stream();
    const std::vector<std::size_t>& f = plain.frame_offsets;
    const std::uint64_t samples_of_3 = f[3] + 8;  // 4,612 bytes before frame 4's header
    const NextCase cases[] = {
        {"until the start offset: nothing read", plain.bytes, wanting(1152, 0, kNoBound, f[3]), f[3],
         FrameSearch::kNotFound, 0, 0, 0},
        {"until one byte past a header at the start", plain.bytes, wanting(1152, 0, kNoBound, f[3] + 1), f[3],
         FrameSearch::kFound, f[3], 3 * 1152, kOneRead},
        {"until a header, in the second read", plain.bytes, wanting(1152, 0, kNoBound, f[4]), samples_of_3,
         FrameSearch::kNotFound, 0, 0, kOneRead + kScanStep},
        {"until one byte past it", plain.bytes, wanting(1152, 0, kNoBound, f[4] + 1), samples_of_3,
         FrameSearch::kFound, f[4], 4 * 1152, kOneRead + kScanStep},
        // No 0xFF in the rest of the first read: it ends the scan.
        {"until within the first read", plain.bytes, wanting(1152, 0, kNoBound, samples_of_3 + 100), samples_of_3,
         FrameSearch::kNotFound, 0, 0, kOneRead},
    };
    for (const NextCase& c : cases) {
        expect_next(c);
    }
}

TEST(FindNextFrame, TheEndOfTheStream) {
    const fixture::Fixture plain = plain_stream();
    const std::vector<std::size_t>& f = plain.frame_offsets;
    const std::uint64_t length = plain.bytes.size();
    const std::uint64_t from = f[10] - 100;
    const Bytes header_last = fixture::cut(plain.bytes, f[10] + 8);
    const Bytes long_header_last =
        fixture::joined(fixture::cut(plain.bytes, f[10]), with_constant_body(longest_header(10 * 1152, 300)));
    const NextCase cases[] = {
        {"the last frame, in the last read", plain.bytes, wanting(1152), from, FrameSearch::kFound, f[10], 10 * 1152,
         length - from},
        // A frame the source's end cuts is none.
        {"a header in the last 8 bytes", header_last, wanting(1152), from, FrameSearch::kNotFound, 0, 0,
         header_last.size() - from},
        {"the longest header and a body in the last 24 bytes", long_header_last, wanting(1152), from,
         FrameSearch::kFound, f[10], 10 * 1152, long_header_last.size() - from},
        {"a header cut one byte short", fixture::cut(plain.bytes, f[10] + 7), wanting(1152), from,
         FrameSearch::kNotFound, 0, 0, f[10] + 7 - from},
        {"the longest header cut one byte short", fixture::cut(long_header_last, long_header_last.size() - 1),
         wanting(1152), from, FrameSearch::kNotFound, 0, 0, long_header_last.size() - 1 - from},
        {"a 0xFF as the last byte", fixture::cut(plain.bytes, f[10] + 1), wanting(1152), from, FrameSearch::kNotFound,
         0, 0, f[10] + 1 - from},
        {"from the end", plain.bytes, wanting(1152), length, FrameSearch::kNotFound, 0, 0, 0},
        {"from past the end", plain.bytes, wanting(1152), length + 10, FrameSearch::kNotFound, 0, 0, 0},
    };
    for (const NextCase& c : cases) {
        expect_next(c);
    }
}

TEST(FindNextFrame, AFailingHostFailsTheSearch) {
    const fixture::Fixture plain = plain_stream();
    const std::vector<std::size_t>& f = plain.frame_offsets;
    const std::uint64_t samples_of_3 = f[3] + 8;
    const NextCase cases[] = {
        {"a negative length", plain.bytes, wanting(1152), f[3], FrameSearch::kHostFailure, 0, 0, 0, fail_size},
        {"the seek", plain.bytes, wanting(1152), f[3], FrameSearch::kHostFailure, 0, 0, 0, fail_seek},
        {"the first read", plain.bytes, wanting(1152), f[3], FrameSearch::kHostFailure, 0, 0, 0, fail_first_read},
        {"a first read storing nothing", plain.bytes, wanting(1152), f[3], FrameSearch::kHostFailure, 0, 0, 0,
         empty_first_read},
        {"the second read, before the header", plain.bytes, wanting(1152), samples_of_3, FrameSearch::kHostFailure,
         0, 0, kOneRead, fail_second_read},
    };
    for (const NextCase& c : cases) {
        expect_next(c);
    }
}

struct BeforeCase {
    std::string what;
    const fixture::Fixture* stream;
    Bytes bytes;  // the stream's, or damaged
    std::size_t known;  // the frame known to begin at or before the target
    std::uint64_t target, total;
    FrameSearch result;
    std::size_t landing;  // the frame
    std::uint64_t most_read;
    int most_probes;
    void (*arm)() = nullptr;
    std::uint32_t most_samples = 0;  // 0: the stream's largest block
};

FrameCandidate frame_of(const fixture::Fixture& f, std::size_t k) {
    FrameCandidate c;
    c.offset = f.frame_offsets[k];
    c.header.first_sample = std::uint64_t{k} * f.shape.blocksize;
    c.header.block_size =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(f.shape.blocksize, f.shape.samples - c.header.first_sample));
    return c;
}

void expect_before(const BeforeCase& c) {
    const StreamInfo info = info_of(c.bytes);
    const FrameCandidate known = frame_of(*c.stream, c.known);
    const Searched s = searched(c.bytes, 0, c.arm, [&](ByteSource& source, FrameCandidate* at) {
        return find_frame_before(source, info, c.most_samples != 0 ? c.most_samples : info.largest_block, known,
                                 c.target, c.total, 0, at);
    });
    EXPECT_STREQ(said(s.result), said(c.result)) << c.what;
    const FrameCandidate landing = frame_of(*c.stream, c.landing);
    EXPECT_EQ(s.at.offset, landing.offset) << c.what;
    EXPECT_EQ(s.at.header.first_sample, landing.header.first_sample) << c.what;
    // Each probe seeks once, and looks at the end of the VERBATIM frame it
    // meets for a follower: there and back. A landing other than the known
    // frame is confirmed by a scan from it to the next frame's header (its
    // frame and a read), which looks at that header's frame too.
    const bool confirmed = c.landing != c.known;
    const std::uint64_t confirm_bytes =
        confirmed ? fixture::frame_end(*c.stream, c.landing) - c.stream->frame_offsets[c.landing] + kOneRead + kBodyLookBytes
                  : 0;
    EXPECT_LE(s.bytes_read, c.most_read + static_cast<std::uint64_t>(c.most_probes) * kBodyLookBytes + confirm_bytes)
        << c.what;
    EXPECT_LE(s.seeks, 3 * c.most_probes + (confirmed ? 3 : 0)) << c.what;
}

TEST(FindFrameBefore, LandsOnTheFrameHoldingTheTarget) {
    // 800 frames of 1,152 samples, 8-bit mono, 1,164 bytes each (1,163 for
    // the first 128, whose number takes a byte less): the longest frame the
    // stream allows, 1,316 bytes, is less than two of them, so that the
    // search goes on until it meets the target's own frame.
    const fixture::Fixture fixed = calm(fixture::shaped(8, 1, 1152, 1152 * 800));
    const std::uint64_t total = 1152 * 800;
    const std::uint64_t frame = 1164;
    Bytes without_sync_700 = fixed.bytes;
    without_sync_700[fixed.frame_offsets[700]] = 0;
    const BeforeCase cases[] = {
        {"a target far on", &fixed, fixed.bytes, 0, 1152 * 700 + 600, total, FrameSearch::kFound, 700,
         frame + kOneRead, 1},
        {"a target near the known frame", &fixed, fixed.bytes, 100, 1152 * 102 + 1, total, FrameSearch::kFound, 102,
         frame + kOneRead, 1},
        {"the known frame's first sample", &fixed, fixed.bytes, 5, 1152 * 5, total, FrameSearch::kFound, 5, 0, 0},
        {"the known frame's last sample", &fixed, fixed.bytes, 5, 1152 * 6 - 1, total, FrameSearch::kFound, 5, 0, 0},
        {"the sample after the known frame", &fixed, fixed.bytes, 5, 1152 * 6, total, FrameSearch::kFound, 6,
         frame + kOneRead, 1},
        {"the first sample", &fixed, fixed.bytes, 0, 0, total, FrameSearch::kFound, 0, 0, 0},
        {"the last frame's first sample", &fixed, fixed.bytes, 0, 1152 * 799, total, FrameSearch::kFound, 799,
         frame + kOneRead, 1},
        {"the last sample", &fixed, fixed.bytes, 0, total - 1, total, FrameSearch::kFound, 799, frame + kOneRead, 1},
        // Two frames to the end are more than the longest frame.
        {"the last sample, from the frame before the last", &fixed, fixed.bytes, 798, total - 1, total,
         FrameSearch::kFound, 799, 2 * frame, 1},
        // Nothing holds the target: it stops within reach of it (frame
        // 699, which nothing that may follow a frame follows, passed over).
        {"the target's frame without its sync code", &fixed, without_sync_700, 0, 1152 * 700 + 600, total,
         FrameSearch::kFound, 697, 4 * (frame + kOneRead), 4},
        // Every block too large: the search narrows down to the known frame,
        // halving the bytes at least every two probes, each reading its own;
        // after each probe that finds nothing, as after damage, probes look
        // above it, halving what lies above.
        {"no block the buffer holds", &fixed, fixed.bytes, 0, 1152 * 700 + 600, total, FrameSearch::kFound, 0,
         fixed.bytes.size() + 30 * kOneRead, 30, nullptr, 1151},
        // Halving first, with no samples on the far side to guess from.
        {"a target far on, no total", &fixed, fixed.bytes, 0, 1152 * 700 + 600, 0, FrameSearch::kFound, 700,
         5 * (frame + kOneRead), 5},
        // Every guess falls a tenth of the way to the target: the halving
        // steps between them find where the samples really end.
        {"a stated total ten times the stream's", &fixed, fixed.bytes, 0, 1152 * 700 + 600, 10 * total,
         FrameSearch::kFound, 700, 8 * (frame + kOneRead), 8},
    };
    for (const BeforeCase& c : cases) {
        expect_before(c);
    }
}

TEST(FindFrameBefore, ProbesThatMeetDamageLookAboveItForTheTargetsFrame) {
    // A MiB of bytes that begin no header before frame 700 of 800, or
    // after it: probes that find nothing there look on above it, so that a
    // target past the damage is landed on without reading through it, and
    // one before it still is.
    const fixture::Fixture fixed = calm(fixture::shaped(8, 1, 1152, 1152 * 800));
    const std::uint64_t total = 1152 * 800;
    const StreamInfo info = info_of(fixed.bytes);
    const std::size_t damage = 1u << 20;
    struct Case {
        const char* what;
        std::size_t damage_before;  // frame
        std::uint64_t target;
        std::size_t landing;  // frame
        bool forged = false;  // the damage: copies of frame 700's header with a body that may hold, every 64 bytes
    };
    const Case cases[] = {
        {"a target past the damage", 700, 1152 * 750 + 5, 750},
        {"copies of the target frame's header before it", 700, 1152 * 700 + 5, 700, true},
        {"copies of its header before a frame past it", 700, 1152 * 702 + 5, 702, true},
        {"a target right after it", 700, 1152 * 700, 700},
        {"a target before it", 700, 1152 * 650 + 5, 650},
        // Frame 699 is passed over: nothing that may follow a frame stands
        // at its end.
        {"a target right before it", 700, 1152 * 700 - 1, 698},
        {"damage near the start, a target far past it", 20, 1152 * 600 + 5, 600},
    };
    for (const Case& c : cases) {
        Bytes bytes = fixed.bytes;
        const std::size_t at = fixed.frame_offsets[c.damage_before];
        Bytes garbage(damage, 0x00);
        if (c.forged) {
            // A FIXED subframe of order 0 and a Rice residual: the body
            // checks cannot tell it from a frame.
            FrameHeader header;
            ASSERT_TRUE(read_frame_header(fixed.bytes.data() + fixed.frame_offsets[700], kMaxFrameHeaderBytes, info,
                                          &header));
            for (std::size_t p = 0; p + 64 <= damage; p += 64) {
                std::copy(fixed.bytes.begin() + static_cast<long>(fixed.frame_offsets[700]),
                          fixed.bytes.begin() + static_cast<long>(fixed.frame_offsets[700] + header.header_bytes),
                          garbage.begin() + static_cast<long>(p));
                garbage[p + header.header_bytes] = 0x10;
            }
        }
        bytes.insert(bytes.begin() + static_cast<long>(at), garbage.begin(), garbage.end());
        const std::size_t landing =
            fixed.frame_offsets[c.landing] + (c.landing >= c.damage_before ? damage : 0);
        const Searched s = searched(bytes, 0, nullptr, [&](ByteSource& source, FrameCandidate* found) {
            return find_frame_before(source, info, info.largest_block, frame_of(fixed, 0), c.target, total, 0, found);
        });
        EXPECT_STREQ(said(s.result), "found") << c.what;
        // The last copies stand within a frame of the frame after the
        // target's, which confirms them: decoding from one verifies it.
        EXPECT_LE(s.at.offset, landing) << c.what;
        EXPECT_LE(landing - s.at.offset, c.forged ? 2u * 64 : 0u) << c.what;
        EXPECT_LE(s.bytes_read, damage / 4) << c.what;
    }
}

TEST(FindFrameBefore, FalseHeadersNumberedOutsideTheSearchArePassedOver) {
    // A false header near the end of every frame's samples, wherever the
    // search looks: one numbering the sample at the total, one past it, or
    // one numbering a sample before the known frame's.
    const fixture::Fixture fixed = calm(fixture::shaped(8, 1, 1152, 1152 * 800));
    const std::uint64_t total = 1152 * 800;
    const std::uint64_t frame = 1164;
    // Frames 800 and 1000 of a stream of 16-sample blocks, which fixed reads
    // as numbering its samples 800 * 1,152 and 1000 * 1,152.
    const fixture::Fixture numbers = calm(fixture::shaped(8, 1, 16, 16 * 1001));
    const auto in_every_frame = [&](const Bytes& header) {
        Bytes bytes = fixed.bytes;
        for (std::size_t k = 1; k < fixed.frame_offsets.size(); ++k) {
            std::copy(header.begin(), header.end(),
                      bytes.begin() + static_cast<long>(fixture::frame_end(fixed, k) - 2 - header.size()));
        }
        return bytes;
    };
    const Bytes at_total = in_every_frame(header_of(numbers, 800));
    const Bytes past_total = in_every_frame(header_of(numbers, 1000));
    const Bytes before_known = in_every_frame(header_of(fixed, 3));
    const BeforeCase cases[] = {
        {"numbered at the total", &fixed, at_total, 0, 1152 * 700 + 600, total, FrameSearch::kFound, 700,
         frame + kOneRead, 1},
        {"numbered past the total", &fixed, past_total, 0, 1152 * 700 + 600, total, FrameSearch::kFound, 700,
         frame + kOneRead, 1},
        {"numbered at the total, a target near the known frame", &fixed, at_total, 100, 1152 * 102 + 1, total,
         FrameSearch::kFound, 102, frame + kOneRead, 1},
        {"numbered before the known frame", &fixed, before_known, 100, 1152 * 700 + 600, total, FrameSearch::kFound,
         700, frame + kOneRead, 1},
    };
    for (const BeforeCase& c : cases) {
        expect_before(c);
    }
}

TEST(FindFrameBefore, CountedFramesOf65536Samples) {
    // STREAMINFO's block sizes read 0 (or 1): each frame number counts
    // 65,536 samples. Frames of 65,547 bytes, the longest the stream
    // allows 73,748: the search meets the target's own frame.
    const fixture::Fixture counted = calm(fixture::shaped(8, 1, 65536, 65536 * 24 + 1000));
    const Bytes stated_1 = fixture::with_stream_info_block_sizes(counted.bytes, 1, 1);
    ASSERT_TRUE(info_of(counted.bytes).frames_counted);
    ASSERT_TRUE(info_of(stated_1).frames_counted);
    const std::uint64_t total = 65536 * 24 + 1000;
    const std::uint64_t frame = 65547;
    const BeforeCase cases[] = {
        {"a target far on", &counted, counted.bytes, 0, 65536 * 17 + 30000, total, FrameSearch::kFound, 17,
         frame + kOneRead, 1},
        {"a target far on, block size 1", &counted, stated_1, 0, 65536 * 17 + 30000, total, FrameSearch::kFound, 17,
         frame + kOneRead, 1},
        {"a target in the known frame", &counted, counted.bytes, 9, 65536 * 9 + 65535, total, FrameSearch::kFound, 9, 0,
         0},
        {"the last sample", &counted, counted.bytes, 0, total - 1, total, FrameSearch::kFound, 24, frame + kOneRead, 1},
        {"a target far on, no total", &counted, counted.bytes, 0, 65536 * 17 + 30000, 0, FrameSearch::kFound, 17,
         4 * (frame + kOneRead), 4},
    };
    for (const BeforeCase& c : cases) {
        expect_before(c);
    }
}

TEST(FindFrameBefore, AFailingHostFailsTheSearchFromTheKnownFrame) {
    const fixture::Fixture fixed = calm(fixture::shaped(8, 1, 1152, 1152 * 100));
    const BeforeCase cases[] = {
        {"a negative length", &fixed, fixed.bytes, 3, 1152 * 70, 1152 * 100, FrameSearch::kHostFailure, 3, 0, 0,
         fail_size},
        {"the first probe's read", &fixed, fixed.bytes, 3, 1152 * 70, 1152 * 100, FrameSearch::kHostFailure, 3, 0, 1,
         fail_first_read},
    };
    for (const BeforeCase& c : cases) {
        expect_before(c);
    }
}

}  // namespace
