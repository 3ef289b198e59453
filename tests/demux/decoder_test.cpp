// DecoreDecoder over the stand-in host's memory byte stream: packing,
// refusals, the error policy and the open, on streams made by the fixture
// encoder.
#include <gtest/gtest.h>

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
    explicit MemoryDecoder(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {
        standin_byte_open_memory(&stream_, bytes_.data(), bytes_.size());
        source_.reset(new ByteSource(&stream_));
        decoder_.reset(DecoreDecoder::create(source_.get()));
    }
    ~MemoryDecoder() {
        decoder_->finish();
        decoder_.reset();
        source_.reset();
        EXPECT_EQ(standin_byte_release_count(&stream_), 1);
        EXPECT_EQ(standin_byte_misuse_count(&stream_), 0);
    }
    DecoreDecoder& operator*() { return *decoder_; }
    DecoreDecoder* operator->() { return decoder_.get(); }

    // The PCM of the most recently accepted frame.
    std::vector<std::uint8_t> pcm() const { return {decoder_->pcm, decoder_->pcm + decoder_->pcm_bytes}; }

    // One process_single; true when it produced a frame.
    bool next_frame() {
        decoder_->frame_written = false;
        return decoder_->process_single() && decoder_->frame_written;
    }

private:
    std::vector<std::uint8_t> bytes_;
    HostByteStream stream_{};
    std::unique_ptr<ByteSource> source_;
    std::unique_ptr<DecoreDecoder> decoder_;
};

fixture::Fixture small_fixture(unsigned bits, unsigned channels, std::uint64_t samples = 10000,
                               unsigned blocksize = 1024) {
    fixture::StreamShape shape;
    shape.bits = bits;
    shape.channels = channels;
    shape.samples = samples;
    shape.blocksize = blocksize;
    return fixture::make(shape);
}

// A crafted frame for write_callback.
struct CraftedFrame {
    CraftedFrame(unsigned rate, unsigned bits, std::vector<std::vector<std::int32_t>> samples)
        : channels(std::move(samples)) {
        std::memset(&frame, 0, sizeof frame);
        frame.header.sample_rate = rate;
        frame.header.bits_per_sample = bits;
        frame.header.channels = static_cast<unsigned>(channels.size());
        frame.header.blocksize = static_cast<unsigned>(channels[0].size());
        for (const auto& c : channels) {
            pointers.push_back(c.data());
        }
    }
    FLAC__Frame frame;
    std::vector<std::vector<std::int32_t>> channels;
    std::vector<const FLAC__int32*> pointers;
};

TEST(PcmPack, ExampleFrames) {
    struct Case {
        unsigned bits;
        std::vector<std::vector<std::int32_t>> samples;
        std::vector<std::uint8_t> bytes;
    };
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
        const std::int64_t most = (std::int64_t{1} << (bits - 1)) - 1;
        std::vector<std::int64_t> wanted = {-most - 1, -most, -1, 0, 1, most - 1, most};
        if (bits > 16) {
            const std::int64_t half = std::int64_t{1} << (bits - 17);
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
            if (v >= -most - 1 && v <= most) {
                samples.push_back(static_cast<std::int32_t>(v));
            }
        }
        // Through the mono, stereo and any-channel loops alike.
        for (std::uint32_t channels : {1u, 2u, 3u}) {
            const std::uint32_t blocksize = static_cast<std::uint32_t>(samples.size()) / channels;
            std::vector<std::vector<std::int32_t>> planes(channels);
            std::vector<std::int32_t> interleaved;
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
    const Case cases[] = {
        {-2048, 12, -32768}, {2047, 12, 32752},   {1, 12, 16},          {-8, 4, -32768},
        {127, 24, 0},        {128, 24, 1},        {-129, 24, -1},       {-128, 24, 0},
        {383, 24, 1},        {384, 24, 2},        {8388607, 24, 32767}, {8388479, 24, 32767},
        {-8388608, 24, -32768}, {2147483647, 32, 32767}, {-2147483647 - 1, 32, -32768},
        {32767, 32, 0},      {32768, 32, 1},      {65535, 17, 32767},   {65534, 17, 32767},
        {-65536, 17, -32768},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fixture::sample_as_16_bits(c.sample, c.bits), c.value) << c.sample << " of " << c.bits << " bits";
        const std::int32_t* plane = &c.sample;
        std::uint8_t out[2];
        pack_pcm(&plane, 1, 1, c.bits, out);
        EXPECT_EQ(static_cast<std::int16_t>(out[0] | (out[1] << 8)), c.value) << c.sample << " of " << c.bits << " bits";
    }
}

TEST(DecoderFrames, EveryFrameBitExactAgainstTheEncodedPcm) {
    struct Case {
        unsigned bits, channels, blocksize;
    };
    for (const Case& c : {Case{8, 1, 1024}, Case{8, 2, 576}, Case{16, 1, 4096}, Case{16, 2, 4096},
                          Case{16, 3, 1152}, Case{8, 6, 192}, Case{16, 8, 2048}, Case{24, 2, 4096},
                          Case{24, 8, 4096}, Case{20, 6, 1024}, Case{32, 2, 1152}, Case{17, 1, 4096},
                          Case{12, 1, 1152}, Case{15, 3, 2048}, Case{4, 2, 576}}) {
        const fixture::Fixture f = small_fixture(c.bits, c.channels, 9000, c.blocksize);
        const std::vector<std::uint8_t> expected = fixture::packed_pcm(f.pcm.data(), f.pcm.size(), c.bits);
        MemoryDecoder decoder(f.bytes);
        ASSERT_TRUE(decoder->open());
        EXPECT_EQ(decoder->bits_per_sample, c.bits);
        std::vector<std::uint8_t> got;
        std::size_t frames = 0;
        while (decoder.next_frame()) {
            got.insert(got.end(), decoder->pcm, decoder->pcm + decoder->pcm_bytes);
            ++frames;
        }
        EXPECT_EQ(frames, f.frame_offsets.size()) << c.bits << "/" << c.channels;
        EXPECT_EQ(got, expected) << c.bits << " bits, " << c.channels << " channels";
        EXPECT_FALSE(decoder.next_frame());  // and nothing more, asked again
    }
}

TEST(DecoderFrames, LargestStereoFrameOfTheBaseBufferFits) {
    const fixture::Fixture f = small_fixture(16, 2, 16383, 16383);
    MemoryDecoder decoder(f.bytes);
    ASSERT_TRUE(decoder->open());
    EXPECT_EQ(decoder->pcm_capacity, 65535u);  // the buffer every decoder starts with
    ASSERT_TRUE(decoder.next_frame());
    EXPECT_EQ(decoder->pcm_bytes, 65532u);
    EXPECT_EQ(decoder.pcm(),
              fixture::packed_pcm(f.pcm.data(), f.pcm.size(), 16));
}

TEST(DecoderFrames, FramesLargerThanTheBaseBufferAreAccepted) {
    // 8 channels of 16 bits at 4,096 samples need 65,536 bytes; at 65,535
    // samples a little over a mebibyte.
    for (unsigned blocksize : {4096u, 65535u}) {
        const fixture::Fixture f = small_fixture(16, 8, blocksize + 100, blocksize);
        MemoryDecoder decoder(f.bytes);
        ASSERT_TRUE(decoder->open());
        std::vector<std::uint8_t> got;
        while (decoder.next_frame()) {
            got.insert(got.end(), decoder->pcm, decoder->pcm + decoder->pcm_bytes);
        }
        EXPECT_EQ(got, fixture::packed_pcm(f.pcm.data(), f.pcm.size(), 16)) << blocksize;
    }
}

TEST(DecoderFrames, MismatchedFramesAreRefusedAndKeepThePreviousFrame) {
    const fixture::Fixture f = small_fixture(16, 2);
    MemoryDecoder decoder(f.bytes);
    ASSERT_TRUE(decoder->open());
    ASSERT_TRUE(decoder.next_frame());
    const std::vector<std::uint8_t> previous = decoder.pcm();

    const CraftedFrame refused[] = {
        {48000, 16, {{1, 2}, {3, 4}}},        // rate
        {44100, 8, {{1, 2}, {3, 4}}},         // depth
        {44100, 16, {{1, 2}}},                // channels
        {44100, 16, {{1, 2}, {3, 4}, {5, 6}}},
    };
    for (const CraftedFrame& c : refused) {
        decoder->frame_written = false;
        EXPECT_EQ(decoder->write_callback(&c.frame, c.pointers.data()), FLAC__STREAM_DECODER_WRITE_STATUS_ABORT);
        EXPECT_FALSE(decoder->frame_written);
        EXPECT_EQ(decoder.pcm(), previous);
        EXPECT_FALSE(decoder->error_seen);
        EXPECT_FALSE(decoder->failed);
    }
    const CraftedFrame accepted(44100, 16, {{1, -2}, {0x1234, -32768}});
    EXPECT_EQ(decoder->write_callback(&accepted.frame, accepted.pointers.data()),
              FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE);
    EXPECT_EQ(decoder->pcm_bytes, 8u);
}

TEST(DecoderOpen, StreamWithoutStreamInfoLeavesTheParametersAtZero) {
    // The marker, a lone padding block, then the frames of a real stream.
    const fixture::Fixture f = small_fixture(16, 2);
    std::vector<std::uint8_t> bytes = {'f', 'L', 'a', 'C', 0x81, 0, 0, 4, 0, 0, 0, 0};
    bytes.insert(bytes.end(), f.bytes.begin() + static_cast<long>(f.metadata_end), f.bytes.end());
    MemoryDecoder decoder(bytes);
    ASSERT_TRUE(decoder->open());
    EXPECT_EQ(decoder->sample_rate, 0u);
    EXPECT_EQ(decoder->channels, 0u);
    EXPECT_EQ(decoder->bits_per_sample, 0u);
    EXPECT_EQ(decoder->total_samples, 0u);
    EXPECT_EQ(decoder->duration_seconds, 0.0);
    EXPECT_FALSE(decoder.next_frame());
}

TEST(DecoderOpen, StreamInfoGivesTheParametersAndDuration) {
    struct Case {
        unsigned rate;
        std::uint64_t samples;
        bool stated;
        double seconds;
    };
    for (const Case& c : {Case{44100, 110250, true, 2.5}, Case{8000, 8000, true, 1.0},
                          Case{44100, 22050, false, 0.0}}) {
        fixture::StreamShape shape;
        shape.sample_rate = c.rate;
        shape.samples = c.samples;
        shape.state_total_samples = c.stated;
        MemoryDecoder decoder(fixture::make(shape).bytes);
        ASSERT_TRUE(decoder->open());
        EXPECT_EQ(decoder->sample_rate, c.rate);
        EXPECT_EQ(decoder->channels, 2u);
        EXPECT_EQ(decoder->total_samples, c.stated ? c.samples : 0u);
        EXPECT_DOUBLE_EQ(decoder->duration_seconds, c.seconds);
    }
}

TEST(DecoderOpen, SampleRateZeroGivesDurationZero) {
    DecoreDecoder* decoder = DecoreDecoder::create(nullptr);
    ASSERT_NE(decoder, nullptr);
    FLAC__StreamMetadata info{};
    info.type = FLAC__METADATA_TYPE_STREAMINFO;
    info.data.stream_info.sample_rate = 0;
    info.data.stream_info.channels = 2;
    info.data.stream_info.bits_per_sample = 16;
    info.data.stream_info.total_samples = 4410000;
    info.data.stream_info.max_blocksize = 4096;
    decoder->metadata_callback(&info);
    EXPECT_EQ(decoder->duration_seconds, 0.0);
    info.data.stream_info.sample_rate = 44100;
    decoder->metadata_callback(&info);
    EXPECT_DOUBLE_EQ(decoder->duration_seconds, 100.0);
    delete decoder;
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
        EXPECT_FALSE(decoder->open()) << bytes.size() << " bytes";
    }
}

// A damaged stream: the last byte of frame k (its CRC-16) inverted.
TEST(DecoderErrors, ErrorWhileNotQuietIsPrintedOnceAndFailsTheDecoder) {
    const fixture::Fixture f = small_fixture(16, 2);
    MemoryDecoder decoder(fixture::damage_frame_crc(f, 2));
    ASSERT_TRUE(decoder->open());
    ASSERT_TRUE(decoder.next_frame());
    ASSERT_TRUE(decoder.next_frame());
    const std::vector<std::uint8_t> second = decoder.pcm();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(decoder.next_frame());
    EXPECT_FALSE(decoder.next_frame());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), fixture::kCrcMismatchLine);
    EXPECT_TRUE(decoder->error_seen);
    EXPECT_TRUE(decoder->failed);
    EXPECT_EQ(decoder.pcm(), second);
    // A failed decoder answers no I/O and is at its end.
    FLAC__uint64 value = 0;
    EXPECT_EQ(decoder->seek_callback(0), FLAC__STREAM_DECODER_SEEK_STATUS_ERROR);
    EXPECT_EQ(decoder->tell_callback(&value), FLAC__STREAM_DECODER_TELL_STATUS_ERROR);
    EXPECT_EQ(decoder->length_callback(&value), FLAC__STREAM_DECODER_LENGTH_STATUS_ERROR);
    EXPECT_TRUE(decoder->eof_callback());
    // And a seek does not bring it back.
    decoder->seek_absolute(0);
    EXPECT_FALSE(decoder.next_frame());
}

TEST(DecoderErrors, ErrorWhileQuietIsSilentAndStopsDecodingOnly) {
    const fixture::Fixture f = small_fixture(16, 2);
    MemoryDecoder decoder(fixture::damage_frame_crc(f, 2));
    ASSERT_TRUE(decoder->open());
    ASSERT_TRUE(decoder.next_frame());
    ASSERT_TRUE(decoder.next_frame());
    decoder->quiet = true;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(decoder.next_frame());
    EXPECT_FALSE(decoder.next_frame());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(decoder->error_seen);
    EXPECT_FALSE(decoder->failed);
    // Reads and frames are refused, while seek, tell, length and the end
    // still answer from the byte source.
    FLAC__byte buffer[16];
    size_t bytes = sizeof buffer;
    EXPECT_EQ(decoder->read_callback(buffer, &bytes), FLAC__STREAM_DECODER_READ_STATUS_ABORT);
    const CraftedFrame frame(44100, 16, {{1}, {2}});
    EXPECT_EQ(decoder->write_callback(&frame.frame, frame.pointers.data()), FLAC__STREAM_DECODER_WRITE_STATUS_ABORT);
    FLAC__uint64 length = 0;
    EXPECT_EQ(decoder->length_callback(&length), FLAC__STREAM_DECODER_LENGTH_STATUS_OK);
    EXPECT_EQ(length, f.bytes.size());
    EXPECT_EQ(decoder->seek_callback(10), FLAC__STREAM_DECODER_SEEK_STATUS_OK);
    FLAC__uint64 position = 0;
    EXPECT_EQ(decoder->tell_callback(&position), FLAC__STREAM_DECODER_TELL_STATUS_OK);
    EXPECT_EQ(position, 10u);
    EXPECT_FALSE(decoder->eof_callback());
}

TEST(DecoderErrors, DamageInTheFirstFrameIsPrintedDuringItsDecode) {
    const fixture::Fixture f = small_fixture(8, 1);
    MemoryDecoder decoder(fixture::damage_frame_crc(f, 0));
    ASSERT_TRUE(decoder->open());
    testing::internal::CaptureStdout();
    EXPECT_FALSE(decoder.next_frame());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), fixture::kCrcMismatchLine);
    EXPECT_EQ(decoder->pcm_bytes, 0u);
}

TEST(DecoderCallbacks, OffsetsBeyondTheSourceRangeAreNotPassedOn) {
    const fixture::Fixture f = small_fixture(16, 2);
    MemoryDecoder decoder(f.bytes);
    ASSERT_TRUE(decoder->open());
    for (FLAC__uint64 offset : {FLAC__uint64{1} << 31, FLAC__uint64{1} << 32, ~FLAC__uint64{0}}) {
        EXPECT_EQ(decoder->seek_callback(offset), FLAC__STREAM_DECODER_SEEK_STATUS_ERROR);
    }
    EXPECT_FALSE(decoder->failed);
    EXPECT_EQ(decoder->seek_callback(0x7FFFFFFF), FLAC__STREAM_DECODER_SEEK_STATUS_OK);
}

TEST(DecoderCallbacks, EmptyOrFailedReadBeforeTheEndEndsInsteadOfAskingAgain) {
    // The source is positioned inside the stream and the host stores
    // nothing (0), or fails the read (-1).
    for (const std::int32_t answer : {0, -1}) {
        const fixture::Fixture f = small_fixture(16, 2);
        MemoryDecoder decoder(f.bytes);
        ASSERT_TRUE(decoder->open());
        FLAC__byte buffer[64];
        size_t bytes = sizeof buffer;
        standin_fail_byte_read_at(1, answer);
        EXPECT_EQ(decoder->read_callback(buffer, &bytes), FLAC__STREAM_DECODER_READ_STATUS_ABORT) << answer;
        EXPECT_EQ(bytes, 0u) << answer;
        EXPECT_FALSE(decoder->failed) << answer;
    }
}

TEST(DecoderCallbacks, HostSeekTellAndSizeFailures) {
    // A failed seek and a negative position mark the decoder failed: every
    // later request fails, the stream is at its end, nothing more decodes
    // and no seek succeeds. A negative length only answers ERROR.
    struct Case {
        const char* what;
        void (*arm)(int);
        int (*call)(DecoreDecoder&);
        bool marks_failed;
    };
    const Case cases[] = {
        {"seek", standin_fail_byte_seek_at,
         [](DecoreDecoder& d) { return static_cast<int>(d.seek_callback(100)); }, true},
        {"tell", standin_fail_byte_tell_at,
         [](DecoreDecoder& d) {
             FLAC__uint64 at = 7;
             return static_cast<int>(d.tell_callback(&at));
         },
         true},
        {"size", standin_fail_handle_size_at,
         [](DecoreDecoder& d) {
             FLAC__uint64 length = 7;
             return static_cast<int>(d.length_callback(&length));
         },
         false},
    };
    // Large enough that libFLAC holds only part of it in its buffer.
    const fixture::Fixture f = small_fixture(16, 2, 300000, 4096);
    const std::size_t frames = f.frame_offsets.size();
    for (const Case& c : cases) {
        MemoryDecoder decoder(f.bytes);
        ASSERT_TRUE(decoder->open());
        ASSERT_TRUE(decoder.next_frame());
        c.arm(1);
        EXPECT_EQ(c.call(*decoder), 1) << c.what << ": ERROR";  // each status type's ERROR is 1
        EXPECT_EQ(decoder->failed, c.marks_failed) << c.what;
        FLAC__uint64 value = 0;
        EXPECT_EQ(decoder->tell_callback(&value) == FLAC__STREAM_DECODER_TELL_STATUS_OK, !c.marks_failed) << c.what;
        EXPECT_EQ(decoder->length_callback(&value) == FLAC__STREAM_DECODER_LENGTH_STATUS_OK, !c.marks_failed)
            << c.what;
        EXPECT_EQ(decoder->eof_callback(), c.marks_failed) << c.what;
        if (c.marks_failed) {
            EXPECT_EQ(decoder->seek_callback(0), FLAC__STREAM_DECODER_SEEK_STATUS_ERROR) << c.what;
        }
        // What libFLAC still holds decodes; nothing more is read.
        std::size_t decoded = 1;
        while (decoder.next_frame()) {
            ++decoded;
        }
        if (c.marks_failed) {
            EXPECT_LT(decoded, frames) << c.what;
        } else {
            EXPECT_EQ(decoded, frames) << c.what;
        }
        EXPECT_EQ(decoder->seek_absolute(100000), !c.marks_failed) << c.what;
    }
}

}  // namespace
