// DecoreDecoder over the stand-in host's memory byte stream, through its
// interface: the packets of intact and damaged streams, seeks, the console
// line, and what ends decoding; on streams made by the fixture encoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "demux/byte_source.h"
#include "demux/decore_decoder.h"
#include "demux/pcm_pack.h"
#include "standin/ctformat/standin_format.h"
#include "tests/support/fixture_encoder.h"
#include "tests/support/reference_decoder.h"

namespace {

// A decoder over bytes in memory, with its byte source, torn down in order.
class MemoryDecoder {
public:
    // The bytes are copied into the object first, so a caller may pass a temporary. Then the
    // layers are built from the bottom up: the host stream over the copy, the byte source over the
    // stream, the decoder over the source.
    explicit MemoryDecoder(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {
        standin_byte_open_memory(&stream_, bytes_.data(), bytes_.size());
        source_.reset(new ByteSource(&stream_));
        decoder_.reset(DecoreDecoder::create(source_.get()));
    }
    // Tears down in the reverse order of building: finish() runs while the source and the stream
    // still exist, then the decoder goes before the source it was given. The two counts are read
    // last, so every test using this class, even one whose open() was refused, also checks that
    // the host stream was released exactly once and never misused.
    ~MemoryDecoder() {
        decoder_->finish();
        decoder_.reset();
        source_.reset();
        EXPECT_EQ(standin_byte_release_count(&stream_), 1);
        EXPECT_EQ(standin_byte_misuse_count(&stream_), 0);
    }
    DecoreDecoder& operator*() { return *decoder_; }
    DecoreDecoder* operator->() { return decoder_.get(); }

    bool open() { return decoder_->open(nullptr); }
    // The packet last made ready.
    std::vector<std::uint8_t> pcm() const { return {decoder_->pcm(), decoder_->pcm() + decoder_->pcm_bytes()}; }
    // Every packet from here to the end, each appended to the last.
    std::vector<std::uint8_t> rest(std::size_t* packets = nullptr) {
        // Pulls packets until next_packet() says no, which may mean the end of the audio or a
        // failure; the caller tells them apart by size or content. It starts from the current
        // position, so a call after a seek gives only what follows the target.
        std::vector<std::uint8_t> out;
        std::size_t n = 0;
        while (decoder_->next_packet()) {
            out.insert(out.end(), decoder_->pcm(), decoder_->pcm() + decoder_->pcm_bytes());
            ++n;
        }
        if (packets != nullptr) {
            *packets = n;
        }
        return out;
    }

private:
    // A member because the stream is opened on this memory; it must not be resized or reassigned
    // while the decoder lives.
    std::vector<std::uint8_t> bytes_;
    HostByteStream stream_{};
    std::unique_ptr<ByteSource> source_;
    std::unique_ptr<DecoreDecoder> decoder_;
};

// Samples are counted per channel. The defaults give ten frames: nine of 1,024 samples and a last
// one of 784, so tests that damage or seek into the last frame meet a short one.
fixture::Fixture small_fixture(unsigned bits, unsigned channels, std::uint64_t samples = 10000,
                               unsigned blocksize = 1024) {
    fixture::StreamShape shape;
    shape.bits = bits;
    shape.channels = channels;
    shape.samples = samples;
    shape.blocksize = blocksize;
    return fixture::make(shape);
}

TEST(PcmPack, ExampleFrames) {
    struct Case {
        unsigned bits;
        std::vector<std::vector<std::int32_t>> samples;
        std::vector<std::uint8_t> bytes;
    };
    // Input is one vector per channel, output is interleaved. Eight-bit samples gain 128 to become
    // unsigned, so -128, 0 and 127 give 0x00, 0x80 and 0xFF. Sixteen-bit samples stay signed, low
    // byte first: 0x1234 gives 0x34, 0x12.
    const Case cases[] = {
        {8, {{-128, 0, 127}}, {0x00, 0x80, 0xFF}},
        {16, {{1, -2}, {0x1234, -32768}}, {0x01, 0x00, 0x34, 0x12, 0xFE, 0xFF, 0x00, 0x80}},
        {8, {{-1, 5}, {1, -5}}, {0x7F, 0x81, 0x85, 0x7B}},
        {16, {{32767}, {-1}, {256}}, {0xFF, 0x7F, 0xFF, 0xFF, 0x00, 0x01}},
        {8, {{1}, {2}, {3}, {4}, {5}, {6}}, {129, 130, 131, 132, 133, 134}},
    };
    for (const Case& c : cases) {
        std::vector<const std::int32_t*> pointers;
        for (const auto& ch : c.samples) {
            pointers.push_back(ch.data());
        }
        // A poison byte past the end shows an overrun.
        std::vector<std::uint8_t> out(c.bytes.size() + 1, 0xEE);
        // The block size is read from the first channel alone, so all channels of a case must have
        // the same length.
        const auto channels = static_cast<std::uint32_t>(c.samples.size());
        const auto blocksize = static_cast<std::uint32_t>(c.samples[0].size());
        if (c.bits == 8) {
            pack_pcm_8(pointers.data(), channels, blocksize, out.data());
        } else {
            pack_pcm_16(pointers.data(), channels, blocksize, out.data());
        }
        EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.end() - 1), c.bytes);
        EXPECT_EQ(out.back(), 0xEE);
    }
}

TEST(PcmPack, EveryDepthAsSixteenBits) {
    // The extremes of each depth, and one LSB either side of a rounding tie
    // (a sample ending in binary 1000...0 below the kept bits), on both signs.
    for (unsigned bits : {4u, 5u, 12u, 15u, 17u, 18u, 20u, 24u, 31u, 32u}) {
        // The largest sample of the depth, 2,047 at 12 bits. The arithmetic is in 64 bits because
        // at 32 bits the expressions here, such as most + 1, pass the range of a 32-bit integer.
        const std::int64_t most = (std::int64_t{1} << (bits - 1)) - 1;
        std::vector<std::int64_t> wanted = {-most - 1, -most, -1, 0, 1, most - 1, most};
        if (bits > 16) {
            // Half of one 16-bit step, measured in LSBs of the source. At 24 bits a step is 256,
            // so half is 128, and a sample 128 above a multiple of 256 is a tie.
            const std::int64_t half = std::int64_t{1} << (bits - 17);
            // Each base is a multiple of a whole step: zero, five steps up, the topmost step and
            // seven steps down. The topmost matters because rounding up from there would leave the
            // 16-bit range.
            for (const std::int64_t base : {std::int64_t{0}, std::int64_t{5} << (bits - 16), most + 1 - 2 * half,
                                            -(std::int64_t{7} << (bits - 16))}) {
                for (const std::int64_t lsb : {-1, 0, 1}) {
                    wanted.push_back(base + half + lsb);
                    wanted.push_back(-(base + half) + lsb);
                }
            }
        }
        std::vector<std::int32_t> samples;
        for (std::int64_t v : wanted) {
            // Drops candidates the depth cannot hold. At 17 bits the topmost base is 65,534 and
            // half is 1, so one LSB past the tie is 65,536, while the largest sample is 65,535.
            if (v >= -most - 1 && v <= most) {
                samples.push_back(static_cast<std::int32_t>(v));
            }
        }
        // Through the mono, stereo and any-channel loops alike.
        for (std::uint32_t channels : {1u, 2u, 3u}) {
            // The division drops samples that do not fill a whole block. Seven samples make three
            // stereo pairs and leave out the last, the largest value, which the mono pass still
            // covers.
            const std::uint32_t blocksize = static_cast<std::uint32_t>(samples.size()) / channels;
            std::vector<std::vector<std::int32_t>> planes(channels);
            std::vector<std::int32_t> interleaved;
            // Deals the same samples out twice: by channel, as the packer takes them, and
            // interleaved, as the expected bytes are computed.
            for (std::uint32_t i = 0; i < blocksize; ++i) {
                for (std::uint32_t c = 0; c < channels; ++c) {
                    planes[c].push_back(samples[i * channels + c]);
                    interleaved.push_back(samples[i * channels + c]);
                }
            }
            std::vector<const std::int32_t*> pointers;
            for (const auto& p : planes) {
                pointers.push_back(p.data());
            }
            // Two bytes a sample whatever the source depth, plus one poison byte to catch an
            // overrun.
            std::vector<std::uint8_t> out(interleaved.size() * 2 + 1, 0xEE);
            pack_pcm(pointers.data(), channels, blocksize, bits, out.data());
            EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.end() - 1),
                      fixture::packed_pcm(interleaved.data(), interleaved.size(), bits))
                << bits << " bits, " << channels << " channels";
            EXPECT_EQ(out.back(), 0xEE) << bits << " bits, " << channels << " channels";
        }
    }
}

TEST(PcmPack, RoundingRuleExamples) {
    // The rule itself, on numbers a person can check.
    struct Case {
        std::int32_t sample;
        unsigned bits;
        std::int32_t value;
    };
    // Shallower samples are scaled up: 2,047 at 12 bits times 16 is 32,752. Deeper ones round to
    // the nearest step with ties going up: at 24 bits 128 is half a step and gives 1, -128 gives
    // 0, and -129 gives -1. The top is clamped: 8,388,607 is nearly 32,768 steps but gives 32,767.
    const Case cases[] = {
        {-2048, 12, -32768}, {2047, 12, 32752},   {1, 12, 16},          {-8, 4, -32768},
        {127, 24, 0},        {128, 24, 1},        {-129, 24, -1},       {-128, 24, 0},
        {383, 24, 1},        {384, 24, 2},        {8388607, 24, 32767}, {8388479, 24, 32767},
        {-8388608, 24, -32768}, {2147483647, 32, 32767}, {-2147483647 - 1, 32, -32768},
        {32767, 32, 0},      {32768, 32, 1},      {65535, 17, 32767},   {65534, 17, 32767},
        {-65536, 17, -32768},
    };
    for (const Case& c : cases) {
        // The fixture's rule and pack_pcm are both held to the hand-written value, so a mistake
        // shared by the two cannot pass unseen.
        EXPECT_EQ(fixture::sample_as_16_bits(c.sample, c.bits), c.value) << c.sample << " of " << c.bits << " bits";
        const std::int32_t* plane = &c.sample;
        std::uint8_t out[2];
        // With one channel and one sample, the address of the sample serves as the whole plane.
        pack_pcm(&plane, 1, 1, c.bits, out);
        EXPECT_EQ(static_cast<std::int16_t>(out[0] | (out[1] << 8)), c.value) << c.sample << " of " << c.bits << " bits";
    }
}

TEST(DecoderPackets, EveryFrameBitExactAgainstTheEncodedPcm) {
    struct Case {
        unsigned bits, channels, blocksize;
    };
    // None of these block sizes divides 9,000, so each stream ends in a short frame that must
    // still come as a packet of its own.
    for (const Case& c : {Case{8, 1, 1024}, Case{8, 2, 576}, Case{16, 1, 4096}, Case{16, 2, 4096},
                          Case{16, 3, 1152}, Case{8, 6, 192}, Case{16, 8, 2048}, Case{24, 2, 4096},
                          Case{24, 8, 4096}, Case{20, 6, 1024}, Case{32, 2, 1152}, Case{17, 1, 4096},
                          Case{12, 1, 1152}, Case{15, 3, 2048}, Case{4, 2, 576}}) {
        const fixture::Fixture f = small_fixture(c.bits, c.channels, 9000, c.blocksize);
        MemoryDecoder decoder(f.bytes);
        ASSERT_TRUE(decoder.open());
        // The parameters report the depth of the source, even where the packets are converted to
        // 16 bits.
        EXPECT_EQ(decoder->parameters().bits_per_sample, c.bits);
        std::size_t packets = 0;
        EXPECT_EQ(decoder.rest(&packets), fixture::packed_pcm(f.pcm.data(), f.pcm.size(), c.bits))
            << c.bits << " bits, " << c.channels << " channels";
        EXPECT_EQ(packets, f.frame_offsets.size()) << c.bits << "/" << c.channels;
        EXPECT_FALSE(decoder->next_packet());  // and nothing more, asked again
    }
}

TEST(DecoderPackets, LargestStereoFrameOfTheBaseBufferFits) {
    // The whole stream is one frame of 16,383 samples, four bytes each across both channels, or
    // 65,532 bytes. One sample more would make 65,536.
    const fixture::Fixture f = small_fixture(16, 2, 16383, 16383);
    MemoryDecoder decoder(f.bytes);
    ASSERT_TRUE(decoder.open());
    ASSERT_TRUE(decoder->next_packet());
    EXPECT_EQ(decoder->pcm_bytes(), 65532u);
    EXPECT_EQ(decoder.pcm(), fixture::packed_pcm(f.pcm.data(), f.pcm.size(), 16));
}

TEST(DecoderPackets, FramesLargerThanTheBaseBufferAreAccepted) {
    // 8 channels of 16 bits at 4,096 samples need 65,536 bytes; at 65,535
    // samples a little over a mebibyte.
    for (unsigned blocksize : {4096u, 65535u}) {
        // The extra 100 samples form a second, short frame, so a small packet has to follow the
        // large one correctly.
        const fixture::Fixture f = small_fixture(16, 8, blocksize + 100, blocksize);
        MemoryDecoder decoder(f.bytes);
        ASSERT_TRUE(decoder.open());
        EXPECT_EQ(decoder.rest(), fixture::packed_pcm(f.pcm.data(), f.pcm.size(), 16)) << blocksize;
    }
}

// Rewrites STREAMINFO's sample rate, channel count or depth (bits 80 to 107
// of the block, after the marker and the block header).
std::vector<std::uint8_t> with_stream_info(std::vector<std::uint8_t> bytes, std::uint32_t rate, unsigned channels,
                                           unsigned bits) {
    // Packs 20 bits of rate, 3 of channels less one and 5 of depth less one, above 4 bits left
    // free. For 48,000 Hz, stereo, 16 bits this is 0x0BB802F0.
    std::uint32_t v = (rate << 12) | ((channels - 1) << 9) | ((bits - 1) << 4);
    // The low half of byte 21 holds the top four bits of the total sample count, which must
    // survive the rewrite.
    v |= bytes[21] & 0x0F;
    for (int i = 0; i < 4; ++i) {
        // FLAC stores the fields high byte first. Byte 18 is 4 bytes of marker, 4 of block header
        // and 10 of STREAMINFO (80 bits).
        bytes[18 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    }
    return bytes;
}

TEST(DecoderPackets, AFrameTheStreamInfoDoesNotDescribeEndsDecodingForGood) {
    const fixture::Fixture f = small_fixture(16, 2);
    struct Case {
        const char* what;
        std::uint32_t rate;
        unsigned channels, bits;
    };
    // The frames stay 44,100 Hz, stereo and 16 bits; each case changes just one field of
    // STREAMINFO. The header is still well formed, so open() succeeds and the conflict shows only
    // at the first frame.
    for (const Case& c : {Case{"rate", 48000, 2, 16}, Case{"channels", 44100, 1, 16}, Case{"depth", 44100, 2, 24}}) {
        MemoryDecoder decoder(with_stream_info(f.bytes, c.rate, c.channels, c.bits));
        ASSERT_TRUE(decoder.open()) << c.what;
        EXPECT_EQ(decoder->parameters().sample_rate, c.rate) << c.what;
        EXPECT_FALSE(decoder->next_packet()) << c.what;
        // Seeking normally restarts decoding, even after the end, but must not do so after this
        // error.
        decoder->seek(0);
        EXPECT_FALSE(decoder->next_packet()) << c.what;
        EXPECT_EQ(decoder->pcm_bytes(), 0u) << c.what;
    }
}

TEST(DecoderOpen, StreamWithoutStreamInfoLeavesTheParametersAtZero) {
    // The marker, a lone padding block, then the frames of a real stream.
    const fixture::Fixture f = small_fixture(16, 2);
    // 0x81 is the last-block flag with type 1, padding; the next three bytes give its length, 4,
    // and four zero bytes follow.
    std::vector<std::uint8_t> bytes = {'f', 'L', 'a', 'C', 0x81, 0, 0, 4, 0, 0, 0, 0};
    bytes.insert(bytes.end(), f.bytes.begin() + static_cast<long>(f.metadata_end), f.bytes.end());
    MemoryDecoder decoder(bytes);
    ASSERT_TRUE(decoder.open());
    const DecoreDecoder::StreamParameters& p = decoder->parameters();
    EXPECT_EQ(p.sample_rate, 0u);
    EXPECT_EQ(p.channels, 0u);
    EXPECT_EQ(p.bits_per_sample, 0u);
    EXPECT_EQ(p.total_samples, 0u);
    EXPECT_EQ(p.duration_seconds, 0.0);
    // Opening succeeds, but with no stated format to match, no frame is delivered.
    EXPECT_FALSE(decoder->next_packet());
}

TEST(DecoderOpen, StreamInfoGivesTheParametersAndDuration) {
    struct Case {
        unsigned rate;
        std::uint64_t samples;
        bool stated;
        double seconds;
    };
    // The duration is total over rate: 110,250 / 44,100 is 2.5 seconds. The third stream really
    // holds half a second, but its header leaves the total out, so both total and duration read
    // zero.
    for (const Case& c : {Case{44100, 110250, true, 2.5}, Case{8000, 8000, true, 1.0},
                          Case{44100, 22050, false, 0.0}}) {
        fixture::StreamShape shape;
        shape.sample_rate = c.rate;
        shape.samples = c.samples;
        shape.state_total_samples = c.stated;
        MemoryDecoder decoder(fixture::make(shape).bytes);
        ASSERT_TRUE(decoder.open());
        const DecoreDecoder::StreamParameters& p = decoder->parameters();
        EXPECT_EQ(p.sample_rate, c.rate);
        EXPECT_EQ(p.channels, 2u);
        EXPECT_EQ(p.max_blocksize, 4096u);
        EXPECT_EQ(p.total_samples, c.stated ? c.samples : 0u);
        EXPECT_DOUBLE_EQ(p.duration_seconds, c.seconds);
    }
}

TEST(DecoderOpen, RefusesWhatIsNotFlac) {
    const std::vector<std::vector<std::uint8_t>> inputs = {
        {},
        {'f', 'L', 'a', 'C'},
        std::vector<std::uint8_t>(5000, 'a'),
        fixture::cut(small_fixture(16, 2).bytes, 20),  // inside STREAMINFO
    };
    for (const auto& bytes : inputs) {
        MemoryDecoder decoder(bytes);
        EXPECT_FALSE(decoder.open()) << bytes.size() << " bytes";
    }
}

// The packets of the reference with frame k's place silent.
std::vector<std::uint8_t> silent_in_place(const fixture::Fixture& f, std::vector<std::size_t> silent) {
    // Decodes the undamaged fixture, so each silent frame takes exactly the length of the audio it
    // replaces and later frames keep their places.
    const fixture::ReferenceStream ref = fixture::reference_decode(f.bytes);
    std::vector<std::uint8_t> out;
    for (std::size_t k = 0; k < ref.frames.size(); ++k) {
        const std::vector<std::uint8_t>& pcm = ref.frames[k].pcm;
        if (std::find(silent.begin(), silent.end(), k) != silent.end()) {
            out.insert(out.end(), pcm.size(), ref.bits == 8 ? 0x80 : 0x00);
        } else {
            out.insert(out.end(), pcm.begin(), pcm.end());
        }
    }
    return out;
}

TEST(DecoderDamage, ADamagedFramesPlaceIsSilenceInTheStreamsOwnLayout) {
    // Unsigned 8-bit silence is 0x80; the first frame has no frame before it
    // from which libFLAC could see the gap, the last none after it.
    for (unsigned bits : {8u, 16u}) {
        const fixture::Fixture f = small_fixture(bits, 2);
        // The last frame's silence can only come from the stated total. It is owed because the 784
        // missing samples are no more than one block.
        for (std::size_t k : {std::size_t{0}, std::size_t{4}, f.frame_offsets.size() - 1}) {
            MemoryDecoder decoder(fixture::damage_frame_crc(f, k));
            ASSERT_TRUE(decoder.open());
            // Damage prints a console line; it is captured and thrown away here, since the test of
            // the first error checks its text.
            testing::internal::CaptureStdout();
            std::size_t packets = 0;
            // Compared inside EXPECT_TRUE so that a failure does not print both buffers byte by
            // byte.
            EXPECT_TRUE(decoder.rest(&packets) == silent_in_place(f, {k})) << bits << " bits, frame " << k;
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(packets, f.frame_offsets.size()) << bits << " bits, frame " << k;
        }
    }
}

TEST(DecoderDamage, SilenceComesInPacketsOfAtMostOneBlock) {
    // Eight frames zeroed: libFLAC fills some of the gap itself, the decoder
    // the rest, and no packet holds more than a frame's worth.
    const fixture::Fixture f = small_fixture(16, 2, 40000, 1024);
    std::vector<std::uint8_t> bytes = f.bytes;
    // Zeroes frames 10 to 17 whole, headers included; the end offset is the start of frame 18,
    // which stays intact.
    std::fill(bytes.begin() + static_cast<long>(f.frame_offsets[10]), bytes.begin() + static_cast<long>(f.frame_offsets[18]), 0);
    MemoryDecoder decoder(bytes);
    ASSERT_TRUE(decoder.open());
    std::vector<std::uint8_t> all;
    testing::internal::CaptureStdout();
    while (decoder->next_packet()) {
        // One block is 1,024 samples of two 16-bit channels, 4,096 bytes.
        EXPECT_LE(decoder->pcm_bytes(), 1024u * 4);
        all.insert(all.end(), decoder->pcm(), decoder->pcm() + decoder->pcm_bytes());
    }
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(all == silent_in_place(f, {10, 11, 12, 13, 14, 15, 16, 17}));
}

TEST(DecoderDamage, OnlyTheFirstErrorIsPrintedAndOnlyWhileNotQuiet) {
    const fixture::Fixture f = small_fixture(16, 2);
    std::vector<std::uint8_t> twice = fixture::damage_frame_crc(f, 2);
    // The byte before frame 6 is the last of frame 5, part of its CRC, so frames 2 and 5 are both
    // damaged.
    fixture::flip_byte(twice, f.frame_offsets[6] - 1);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool quiet;
        const char* console;
    };
    const Case cases[] = {
        {"one error", fixture::damage_frame_crc(f, 2), false, fixture::kCrcMismatchLine},
        {"two errors", twice, false, fixture::kCrcMismatchLine},
        {"quiet", twice, true, ""},
    };
    for (const Case& c : cases) {
        MemoryDecoder decoder(c.bytes);
        ASSERT_TRUE(decoder.open());
        decoder->set_quiet(c.quiet);
        testing::internal::CaptureStdout();
        const std::size_t delivered = decoder.rest().size();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.console) << c.what;
        // f.pcm counts samples over all channels, two bytes each. Silence fills the damaged
        // places, so the length equals that of the intact stream, quiet or not.
        EXPECT_EQ(delivered, f.pcm.size() * 2) << c.what;  // the whole timeline, all the same
    }
}

TEST(DecoderSeek, TheFirstPacketIsTheRestOfTheTargetFrame) {
    const fixture::Fixture f = small_fixture(16, 2, 10000, 1024);
    const std::vector<std::uint8_t> all = fixture::packed_pcm(f.pcm.data(), f.pcm.size(), 16);
    MemoryDecoder decoder(f.bytes);
    ASSERT_TRUE(decoder.open());
    // The targets go forward and back, and hit a frame's middle, its exact start and the very last
    // sample. Target 3,000 lies in the frame from 2,048 to 3,071, so 72 samples, or 288 bytes,
    // remain.
    for (std::uint64_t target : {std::uint64_t{3000}, std::uint64_t{0}, std::uint64_t{1024}, std::uint64_t{9999}}) {
        decoder->seek(target);
        ASSERT_TRUE(decoder->next_packet()) << target;
        // Rounds up to the end of the target's frame. For 9,999 that would be 10,240, so it is
        // held to the stream's 10,000 samples.
        const std::uint64_t frame_end = std::min<std::uint64_t>((target / 1024 + 1) * 1024, 10000);
        EXPECT_EQ(decoder->pcm_bytes(), (frame_end - target) * 4) << target;
        EXPECT_TRUE(std::equal(all.begin() + static_cast<long>(target * 4), all.begin() + static_cast<long>(frame_end * 4),
                               decoder->pcm()))
            << target;
    }
    EXPECT_FALSE(decoder->next_packet());  // 9,999 was the last sample
    // Reaching the end is not final: a seek back must bring decoding to life again.
    decoder->seek(5000);
    EXPECT_EQ(decoder.rest(), std::vector<std::uint8_t>(all.begin() + 5000 * 4, all.end()));
}

TEST(DecoderIo, AHostFailureEndsDecodingForGood) {
    // A failed read (empty, or failing), seek, tell or size. Whatever is
    // pending may still arrive, then nothing, and no seek brings decoding back.
    struct Case {
        const char* what;
        void (*arm)();
    };
    const Case cases[] = {
        {"empty read", [] { standin_fail_byte_read_at(1, 0); }},
        {"failed read", [] { standin_fail_byte_read_at(1, -1); }},
        {"seek", [] { standin_fail_byte_seek_at(1); }},
        {"tell", [] { standin_fail_byte_tell_at(1); }},
        {"size", [] { standin_fail_handle_size_at(1); }},
    };
    // Large enough that libFLAC holds only part of it in its buffer.
    const fixture::Fixture f = small_fixture(16, 2, 300000, 4096);
    const std::size_t whole = f.pcm.size() * 2;
    for (const Case& c : cases) {
        MemoryDecoder decoder(f.bytes);
        ASSERT_TRUE(decoder.open());
        // The first packet is taken before the failure is armed, so opening and early decoding
        // succeed and the failure falls on later calls.
        ASSERT_TRUE(decoder->next_packet());
        c.arm();
        decoder->seek(100000);  // the seek's own calls meet the failure first
        const std::size_t after = decoder.rest().size();
        // A seek that worked would leave 200,000 of 300,000 samples, two thirds of the whole. Less
        // than half therefore shows decoding stopped early, with room for what was already
        // buffered.
        EXPECT_LT(after, whole / 2) << c.what;
        decoder->seek(0);
        EXPECT_FALSE(decoder->next_packet()) << c.what;
    }
}

}  // namespace
