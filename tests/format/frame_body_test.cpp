// The checks of a frame's body made before libFLAC decodes it: every frame
// libFLAC's encoder writes passes them, sized exactly where its subframes
// are all CONSTANT or VERBATIM; bodies written here bit by bit fail for
// each reason libFLAC would refuse them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "format/frame_body.h"
#include "format/stream_info.h"
#include "tests/support/bit_writer.h"
#include "tests/support/fixture_encoder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A frame's bytes in memory; bytes from not_looked_from on are not looked at,
// and a read there fails the host when fail is set.
class MemoryBytes final : public FrameBytes {
public:
    // The vector is kept by reference, so it must outlive this object; frame is where the frame
    // under test begins in it, and read() counts its offsets from there.
    MemoryBytes(const Bytes& bytes, std::size_t frame) : bytes_(bytes), frame_(frame) {}

    // Hands out a pointer into the vector instead of a copy, with the count of bytes held from
    // there on, which may be far more than least. Where the data ends early the answer is still
    // kHeld with a smaller count, 0 at or past the end, so the caller has to compare held with
    // least to notice a cut frame.
    Read read(std::uint64_t offset, std::uint32_t least, const std::uint8_t** bytes, std::uint32_t* held) override {
        const std::uint64_t at = frame_ + offset;
        // The limit is tested against the whole request: with not_looked_from at 100, a read of 4
        // bytes at offset 96 is served and one at offset 97 is not.
        if (at + least > frame_ + not_looked_from) {
            return fail ? Read::kHostFailure : Read::kNotLooked;
        }
        const std::uint64_t end = std::min<std::uint64_t>(bytes_.size(), frame_ + not_looked_from);
        *bytes = bytes_.data() + at;
        *held = at >= end ? 0 : static_cast<std::uint32_t>(end - at);
        return Read::kHeld;
    }

    // Counted from the frame's start, like the offsets. Half the range means no limit in practice,
    // and leaves room to add frame_ without wrapping round.
    std::uint64_t not_looked_from = UINT64_MAX / 2;
    bool fail = false;

private:
    const Bytes& bytes_;
    std::size_t frame_;
};

// Words for the verdicts, so that a failed EXPECT_STREQ prints "sized" or "possible" instead of a
// bare enumerator value.
const char* kind_name(FrameBody::Kind kind) {
    switch (kind) {
        case FrameBody::Kind::kImpossible:
            return "impossible";
        case FrameBody::Kind::kPossible:
            return "possible";
        case FrameBody::Kind::kSized:
            return "sized";
    }
    return "?";
}

TEST(FrameBody, EveryFrameTheEncoderWritesHoldsAndASizedOnesLengthIsItsOwn) {
    // Every depth the header codes, mono to eight channels (stereo with its
    // side modes), tiny to large blocks; music-like, silent (CONSTANT) and
    // VERBATIM frames.
    struct Shape {
        unsigned bits, channels, block;
        // Picks both how the frames are made and the verdict expected of them: kMusic is to give
        // kPossible, the other two kSized.
        enum { kMusic, kSilence, kVerbatim } signal;
    };
    const Shape shapes[] = {
        {8, 1, 192, Shape::kMusic},     {12, 2, 576, Shape::kMusic},    {16, 2, 4096, Shape::kMusic},
        {20, 2, 1152, Shape::kMusic},   {24, 2, 4096, Shape::kMusic},   {32, 2, 4096, Shape::kMusic},
        {16, 6, 4608, Shape::kMusic},   {24, 8, 16384, Shape::kMusic},  {16, 2, 4096, Shape::kSilence},
        {24, 1, 16, Shape::kSilence},   {16, 2, 4096, Shape::kVerbatim}, {24, 3, 1000, Shape::kVerbatim},
        {8, 1, 65536, Shape::kVerbatim}, {4, 1, 200, Shape::kVerbatim},
    };
    for (const Shape& shape : shapes) {
        // The odd 17 samples make the stream end in a short frame: three full blocks and one of 17
        // samples, or for blocks of 16, 65 samples in all, four full blocks and one of a single
        // sample.
        fixture::StreamShape s = fixture::shaped(shape.bits, shape.channels, shape.block, shape.block * 3 + 17);
        if (shape.signal == Shape::kSilence) {
            s.pcm.assign(s.samples * s.channels, 0);
        }
        const fixture::Fixture f = shape.signal == Shape::kVerbatim ? fixture::make_verbatim(s) : fixture::make(s);
        const StreamInfo info = make_stream_info(fixture::stream_info_of(f.bytes));
        const std::string what = std::to_string(shape.bits) + " bits, " + std::to_string(shape.channels) +
                                 " channels, block " + std::to_string(shape.block);
        for (std::size_t k = 0; k < f.frame_offsets.size(); ++k) {
            const std::size_t at = f.frame_offsets[k];
            FrameHeader header;
            // The body check takes its block size, channel assignment and sample depth from a
            // parsed header, so a header that does not read ends the test here.
            ASSERT_TRUE(read_frame_header(f.bytes.data() + at, kMaxFrameHeaderBytes, info, &header)) << what;
            MemoryBytes bytes(f.bytes, at);
            FrameBody body;
            // The return value says only whether the bytes could be read; the verdict on the frame
            // is in body.kind.
            ASSERT_TRUE(check_frame_body(header, bytes, &body));
            // The Rice-coded residual of a FIXED or LPC subframe has a length that only decoding
            // it reveals, so such frames can be no more than possible.
            const FrameBody::Kind want =
                shape.signal == Shape::kMusic ? FrameBody::Kind::kPossible : FrameBody::Kind::kSized;
            EXPECT_STREQ(kind_name(body.kind), kind_name(want)) << what << ", frame " << k;
            if (body.kind == FrameBody::Kind::kSized) {
                EXPECT_EQ(body.frame_bytes, fixture::frame_end(f, k) - at) << what << ", frame " << k;
            }
        }
    }
}

using fixture::BitWriter;

TEST(FrameBody, BodiesLibflacRefusesAreImpossibleAndLengthsTheFormatFixesAreKept) {
    // After the header of a 4,096-sample 16-bit stereo frame (6 bytes), its
    // two subframes as each case writes them.
    const fixture::Fixture f = fixture::make(fixture::shaped(16, 2, 4096, 4096 * 2));
    const StreamInfo info = make_stream_info(fixture::stream_info_of(f.bytes));
    // A real header, its CRC-8 included, is the start of each body below; the expected lengths
    // therefore begin with 6.
    const Bytes header(f.bytes.begin() + static_cast<long>(f.frame_offsets[0]),
                       f.bytes.begin() + static_cast<long>(f.frame_offsets[0]) + 6);
    FrameHeader read;
    ASSERT_TRUE(read_frame_header(header.data(), 6, info, &read));
    ASSERT_EQ(read.header_bytes, 6u);
    ASSERT_EQ(read.block_size, 4096u);
    // Independent channels give both subframes 16-bit samples, which the bit counts in the cases
    // rely on.
    ASSERT_EQ(read.channel_assignment, FLAC__CHANNEL_ASSIGNMENT_INDEPENDENT);
    struct Case {
        const char* what;
        Bytes body;
        FrameBody::Kind kind;
        // Stays 0 in the cases that are not kSized, and the loop below compares with 0 for those.
        std::uint64_t frame_bytes = 0;
    };
    const auto body = [&](void (*write)(BitWriter&)) {
        BitWriter w(header);
        write(w);
        return w.bytes();
    };
    const Case cases[] = {
        {"two CONSTANT subframes and a CRC-16", body([](BitWriter& w) {
             // A subframe header is a zero bit, six type bits and the wasted-bits flag, so 0x00 is
             // CONSTANT and one 16-bit sample follows. The same 0xABCD closes the bodies whatever
             // they hold: the length counts its two bytes, not their value.
             w.put(0x00, 8).put(1, 16).put(0x00, 8).put(2, 16).put(0xABCD, 16);
         }),
         FrameBody::Kind::kSized, 6 + 6 + 2},
        {"CONSTANT, then VERBATIM of 4,096 samples", body([](BitWriter& w) {
             w.put(0x00, 8).put(1, 16).put(0x02, 8);
             for (int i = 0; i < 4096; ++i) {
                 w.put(0x0102, 16);
             }
             w.put(0xABCD, 16);
         }),
         FrameBody::Kind::kSized, 6 + 3 + 1 + 8192 + 2},
        // 8 + 1 + 4,096 * 15 bits, then 24: 7 bits of padding.
        {"VERBATIM of 15-bit samples (a wasted bit), CONSTANT, zero padding", body([](BitWriter& w) {
             // 0x03 is VERBATIM with the wasted-bits flag set. The count follows in unary, zeros
             // ended by a one, so a lone 1 bit means one wasted bit and leaves 15 of the 16. In
             // all 61,473 bits, which round up to 7,685 bytes.
             w.put(0x03, 8).put(1, 1);
             for (int i = 0; i < 4096; ++i) {
                 w.put(0x0102, 15);
             }
             w.put(0x00, 8).put(2, 16).align().put(0xABCD, 16);
         }),
         FrameBody::Kind::kSized, 6 + 7685 + 2},
        {"the same, its padding not zero", body([](BitWriter& w) {
             w.put(0x03, 8).put(1, 1);
             for (int i = 0; i < 4096; ++i) {
                 w.put(0x0102, 15);
             }
             // Seven bits as before, but the last one set, so the length is unchanged and the
             // padding alone decides the verdict.
             w.put(0x00, 8).put(2, 16).put(1, 7).put(0xABCD, 16);
         }),
         FrameBody::Kind::kImpossible},
        {"cut short of its CRC-16", body([](BitWriter& w) { w.put(0x00, 8).put(1, 16).put(0x00, 8).put(2, 16).put(0xAB, 8); }),
         FrameBody::Kind::kImpossible},
        {"CONSTANT, then FIXED order 2", body([](BitWriter& w) {
             w.put(0x00, 8).put(1, 16);
             // 0x14 is type 10, FIXED of order 2: two 16-bit warm-up samples, residual method 0,
             // partition order 0. The body stops there and is still possible, since the residual
             // itself is not followed.
             w.put(0x14, 8).put(0, 32).put(0, 2).put(0, 4);
         }),
         FrameBody::Kind::kPossible},
        {"FIXED with Rice2 and partition order 12", body([](BitWriter& w) { w.put(0x10, 8).put(1, 2).put(12, 4); }),
         FrameBody::Kind::kPossible},
        {"LPC order 32, precision 15 bits, shift 15", body([](BitWriter& w) {
             // The upper limits together: type 63 is LPC of order 32, precision code 14 means 15
             // bits, and 15 is the largest positive value of the signed 5-bit shift.
             w.put(0x7E, 8).zeros(32 * 16).put(14, 4).put(15, 5).zeros(32 * 15).put(0, 2).put(0, 4);
         }),
         FrameBody::Kind::kPossible},
        {"the padding bit of a subframe header", body([](BitWriter& w) { w.put(0x80, 8).put(0, 16); }),
         FrameBody::Kind::kImpossible},
        {"a reserved type (2)", body([](BitWriter& w) { w.put(0x04, 8).put(0, 16); }), FrameBody::Kind::kImpossible},
        {"a reserved type (FIXED order 5)", body([](BitWriter& w) { w.put(0x1A, 8).put(0, 16); }),
         FrameBody::Kind::kImpossible},
        {"a reserved type (31)", body([](BitWriter& w) { w.put(0x3E, 8).put(0, 16); }), FrameBody::Kind::kImpossible},
        {"16 wasted bits of 16", body([](BitWriter& w) {
             // Fifteen zeros and a one count 16 wasted bits, which leave the sample no bits at
             // all; the rest of the body is well formed.
             w.put(0x01, 8).put(1, 16).put(0x00, 8).put(2, 16).put(0xABCD, 16);
         }),
         FrameBody::Kind::kImpossible},
        {"partitions that hold just the order", body([](BitWriter& w) {
             // The first partition holds as many residuals fewer as the order, here 4 - 4 = 0, the
             // least there can be; one partition order higher is the refused case further down.
             w.put(0x18, 8).put(0, 4 * 16).put(0, 2).put(10, 4);  // 4,096 >> 10 = 4 samples, order 4
         }),
         FrameBody::Kind::kPossible},
        {"LPC order 1", body([](BitWriter& w) { w.put(0x40, 8).put(0, 16).put(3, 4).put(0, 5).put(1, 4).put(0, 6); }),
         FrameBody::Kind::kPossible},
        {"residual method 2", body([](BitWriter& w) { w.put(0x10, 8).put(2, 2).put(0, 4); }),
         FrameBody::Kind::kImpossible},
        {"a partition order past what the order allows", body([](BitWriter& w) {
             w.put(0x18, 8).put(0, 4 * 16).put(0, 2).put(11, 4);  // 4,096 >> 11 = 2 samples < order 4
         }),
         FrameBody::Kind::kImpossible},
        {"LPC precision code 15", body([](BitWriter& w) { w.put(0x40, 8).put(0, 16).put(15, 4).put(0, 5); }),
         FrameBody::Kind::kImpossible},
        {"LPC with a negative shift", body([](BitWriter& w) { w.put(0x40, 8).put(0, 16).put(3, 4).put(0x1F, 5); }),
         FrameBody::Kind::kImpossible},
        {"the second subframe refused after a CONSTANT one", body([](BitWriter& w) {
             // Type 2 is reserved. To reach it the check has to step over the first subframe by
             // its exact length, 24 bits.
             w.put(0x00, 8).put(1, 16).put(0x04, 8);
         }),
         FrameBody::Kind::kImpossible},
    };
    for (const Case& c : cases) {
        MemoryBytes bytes(c.body, 0);
        FrameBody got;
        ASSERT_TRUE(check_frame_body(read, bytes, &got)) << c.what;
        EXPECT_STREQ(kind_name(got.kind), kind_name(c.kind)) << c.what;
        // frame_bytes is looked at only for a sized frame; for the other kinds 0 is compared with
        // 0.
        EXPECT_EQ(got.kind == FrameBody::Kind::kSized ? got.frame_bytes : 0, c.frame_bytes) << c.what;
    }

    // Left/side, right/side and mid/side: the side channel's samples take
    // 17 bits, so two CONSTANT subframes take 49 and 7 bits of padding
    // follow.
    for (const std::uint8_t code : {0x8, 0x9, 0xA}) {
        Bytes side_header = header;
        // The channel assignment is the upper half of the fourth byte; the lower half, with the
        // sample size, is kept.
        side_header[3] = static_cast<std::uint8_t>((code << 4) | (side_header[3] & 0x0F));
        // The CRC-8 covers the five bytes before it, so it has to be made anew after the change.
        side_header[5] = frame_header_crc8(side_header.data(), 5);
        FrameHeader side;
        ASSERT_TRUE(read_frame_header(side_header.data(), 6, info, &side));
        // Right/side stores the side channel first; left/side and mid/side store it second.
        const bool first_is_side = code == 0x9;
        BitWriter w(side_header);
        w.put(0x00, 8).put(1, first_is_side ? 17 : 16).put(0x00, 8).put(2, first_is_side ? 16 : 17).align();
        w.put(0xABCD, 16);
        const Bytes bytes_of = w.bytes();
        MemoryBytes bytes(bytes_of, 0);
        FrameBody got;
        ASSERT_TRUE(check_frame_body(side, bytes, &got));
        EXPECT_STREQ(kind_name(got.kind), "sized") << int{code};
        // 8 + 17 + 8 + 16 = 49 bits take 7 bytes. Were the side channel read as 16 bits, the 48
        // bits would give 6 and the frame a length of 14 instead of 15.
        EXPECT_EQ(got.frame_bytes, 6u + 7 + 2) << int{code};
    }
}

TEST(FrameBody, BytesNotLookedAtAreTakenAsPossibleAndAFailingHostFailsTheCheck) {
    // A VERBATIM first subframe: the second's header stands 8,192 bytes on.
    const fixture::Fixture f = fixture::make_verbatim(fixture::shaped(16, 2, 4096, 4096 * 2));
    const StreamInfo info = make_stream_info(fixture::stream_info_of(f.bytes));
    const std::size_t at = f.frame_offsets[0];
    FrameHeader header;
    ASSERT_TRUE(read_frame_header(f.bytes.data() + at, kMaxFrameHeaderBytes, info, &header));
    MemoryBytes bytes(f.bytes, at);
    // Enough for the header and the first samples, while the second subframe's header lies far
    // beyond.
    bytes.not_looked_from = 100;
    FrameBody body;
    ASSERT_TRUE(check_frame_body(header, bytes, &body));
    EXPECT_STREQ(kind_name(body.kind), "possible");
    // The same read past the limit now reports a host failure, and the check has to return false
    // instead of settling for possible.
    bytes.fail = true;
    EXPECT_FALSE(check_frame_body(header, bytes, &body));
}

}  // namespace
