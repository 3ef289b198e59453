// Whole files through the built module, as the host plays them, compared bit
// for bit with a bare libFLAC decode of the same bytes.
#include <gtest/gtest.h>

#include "standin/ctformat/standin_format.h"
#include "tests/support/fixture_encoder.h"
#include "tests/support/plugin_session.h"
#include "tests/support/reference_decoder.h"

namespace {

// Plays the bytes and checks every packet against a bare libFLAC decode;
// the delivery, for further checks.
fixture::Play expect_same_as_reference(const std::vector<std::uint8_t>& bytes, const std::string& what) {
    // The same bytes go through two separate decodes, one by the bare library and one by the
    // module, so each packet has a frame to be held against.
    const fixture::ReferenceStream ref = fixture::reference_decode(bytes);
    const fixture::Play d = fixture::play(bytes);
    EXPECT_TRUE(ref.ok) << what;
    // -1 is the result a play that ran to its end stops with. A packet the host could not supply
    // gives -2 in the error tests and would fail here.
    EXPECT_EQ(d.final_result, -1) << what;
    EXPECT_EQ(d.packets.size(), ref.frames.size()) << what;
    // The count check above does not stop the function, so the loop is bounded by both lists: with
    // 10 packets against 11 frames it compares 10 pairs and never reads past the shorter one.
    for (std::size_t i = 0; i < d.packets.size() && i < ref.frames.size(); ++i) {
        EXPECT_EQ(d.packets[i], ref.frames[i].pcm) << what << ", packet " << i;
    }
    EXPECT_EQ(d.releases, 1) << what;
    EXPECT_EQ(d.misuses, 0) << what;
    // Callers compare this delivery with the samples they encoded, a second check that does not
    // rest on the reference decode.
    return d;
}

TEST(EndToEnd, FixturesMatchTheReference) {
    struct Case {
        unsigned bits, channels, blocksize;
        std::uint64_t samples;
        // When false, the stream gives its total samples as 0, so its length cannot be read from
        // the header.
        bool stated;
    };
    const Case cases[] = {
        {16, 2, 4096, 44100 * 3 + 17, true},  // a last frame shorter than the rest
        {16, 1, 1152, 30000, true},
        {8, 1, 4096, 20000, true},
        {8, 2, 192, 5000, true},
        {16, 6, 4608, 40000, true},
        {8, 6, 1024, 12345, true},
        {16, 2, 16, 2000, true},      // tiny frames
        {16, 2, 4096, 70000, false},  // total samples 0
        {16, 2, 65535, 70000, true},
        {16, 8, 4096, 9000, true},
        // Every other depth arrives as 16 bits.
        {24, 2, 4096, 44100 + 7, true},
        {24, 8, 4096, 9000, true},  // 65,536 bytes a frame
        {12, 1, 1152, 20000, true},
        {20, 6, 1024, 12345, true},
        {32, 2, 4096, 9000, true},
        {4, 1, 576, 44100, true},
        {15, 3, 192, 3000, false},
    };
    for (const Case& c : cases) {
        const fixture::Fixture f = fixture::make(fixture::shaped(c.bits, c.channels, c.blocksize, c.samples, c.stated));
        const std::string what = std::to_string(c.bits) + " bits, " + std::to_string(c.channels) + " ch, block " +
                                 std::to_string(c.blocksize);
        // The expected bytes are packed from the fixture's own samples at the source depth, so a
        // mistake shared by both decodes would still show up here.
        EXPECT_EQ(expect_same_as_reference(f.bytes, what).all_pcm(),
                  fixture::packed_pcm(f.pcm.data(), f.pcm.size(), c.bits))
            << what;
    }
}

// The extremes of a depth and the samples either side of its rounding ties,
// then a music-like signal: the samples a conversion to 16 bits can get wrong.
std::vector<std::int32_t> signal_with_extremes(unsigned bits, unsigned channels, std::uint64_t samples) {
    std::vector<std::int32_t> pcm = fixture::music_like_signal(bits, channels, samples, 3);
    // Computed in 64 bits because at 32 bits the shift by 31 would not fit a signed 32-bit value.
    // At 24 bits this gives 8,388,607.
    const std::int64_t most = (std::int64_t{1} << (bits - 1)) - 1;
    // Half of one 16-bit step, measured at the source depth: at 24 bits a step is 256, so half is
    // 128; at 17 bits it is 1. Up to 16 bits nothing is rounded away and bits - 17 would be a
    // negative shift, so it stays 0.
    const std::int64_t half = bits > 16 ? std::int64_t{1} << (bits - 17) : 0;
    // At 24 bits the list runs -8388608, 8388607, 8388606, -8388607, 127, 128, 129, -129, -128, 0.
    // At 4 bits, with half at 0, it starts -8, 7, 6, -7 and the tie entries shrink to -1, 0 and 1.
    const std::int64_t extremes[] = {-most - 1, most, most - 1, -most, half - 1, half, half + 1, -half - 1, -half, 0};
    // The extremes overwrite the start of the signal and leave its length alone; a signal shorter
    // than the list takes just as many as fit.
    for (std::size_t i = 0; i < sizeof extremes / sizeof extremes[0] && i < pcm.size(); ++i) {
        pcm[i] = static_cast<std::int32_t>(extremes[i]);
    }
    return pcm;
}

TEST(EndToEnd, ExtremeSamplesOfEveryDepth) {
    // 4 to 32 bits is the range of depths FLAC allows. The channel count follows from the depth:
    // bits % 3 + 1 gives 2 channels at 4 bits, 3 at 5 and 1 at 6.
    for (unsigned bits = 4; bits <= 32; ++bits) {
        fixture::StreamShape shape = fixture::shaped(bits, bits % 3 + 1, 1024, 30000);
        // The signal has to be set before the fixture is made, and is sized from the shape's own
        // channels and samples so that both agree.
        shape.pcm = signal_with_extremes(bits, shape.channels, shape.samples);
        const fixture::Fixture f = fixture::make(shape);
        const std::string what = std::to_string(bits) + " bits";
        EXPECT_EQ(expect_same_as_reference(f.bytes, what).all_pcm(),
                  fixture::packed_pcm(f.pcm.data(), f.pcm.size(), bits))
            << what;
    }
}

#if defined(FLAC_COMMAND)
TEST(EndToEnd, DepthsOtherThanSixteenFromTheFlacCommand) {
    // The flac command's own encoder, from a WAV at the file's depth.
    struct Case {
        unsigned bits, channels;
    };
    for (const Case& c : {Case{24, 2}, Case{12, 1}, Case{20, 2}, Case{32, 2}, Case{8, 2}}) {
        const std::vector<std::int32_t> pcm = signal_with_extremes(c.bits, c.channels, 44100 + 555);
        // The scratch names are the same for each depth, so every round overwrites the files of
        // the one before; -f lets the encoder do that.
        const std::string wav = fixture::scratch_path("e2e_depth.wav");
        const std::string flac = fixture::scratch_path("e2e_depth.flac");
        fixture::write_file(wav, fixture::wav_bytes(pcm, c.bits, c.channels, 44100));
        // Fatal, because after a failed run the file still on disk would be the one from the
        // previous depth.
        ASSERT_EQ(fixture::run_command(std::string(FLAC_COMMAND) + " -s -f -o " + flac + " " + wav), 0) << c.bits;
        const std::vector<std::uint8_t> bytes = fixture::read_file(flac);
        const std::string what = std::to_string(c.bits) + " bits from the flac command";
        EXPECT_EQ(expect_same_as_reference(bytes, what).all_pcm(), fixture::packed_pcm(pcm.data(), pcm.size(), c.bits))
            << what;
    }
}
#endif

#if defined(FLAC_COMMAND)
TEST(EndToEnd, FilesFromTheFlacCommand) {
    // An independent encoder, with its own choices of blocks and metadata.
    fixture::StreamShape shape;
    const std::vector<std::int32_t> pcm = fixture::music_like_signal(16, 2, 44100 * 2 + 333, 5);
    const std::string wav = fixture::scratch_path("e2e_source.wav");
    fixture::write_file(wav, fixture::wav_bytes(pcm, 16, 2, 44100));
    // Packed once, since every set of options must give back the same samples; the same bytes
    // later serve as the raw input.
    const std::vector<std::uint8_t> packed = fixture::packed_pcm(pcm.data(), pcm.size(), 16);
    struct Case {
        const char* what;
        std::string options;
    };
    const Case cases[] = {
        {"-8", "-8"},
        {"-0 --blocksize=1152", "-0 --blocksize=1152"},
        {"--no-seektable", "-5 --no-seektable"},
        {"--blocksize=576 --padding=10000", "--blocksize=576 --padding=10000"},
    };
    for (const Case& c : cases) {
        const std::string out = fixture::scratch_path("e2e_cli.flac");
        ASSERT_EQ(fixture::run_command(std::string(FLAC_COMMAND) + " -s -f " + c.options + " -o " + out + " " + wav), 0);
        const std::vector<std::uint8_t> bytes = fixture::read_file(out);
        EXPECT_EQ(expect_same_as_reference(bytes, c.what).all_pcm(), packed) << c.what;
    }
    // Raw samples from a pipe, written to a pipe: the encoder never learns
    // the length, so the stream states 0.
    const std::string raw = fixture::scratch_path("e2e_source.raw");
    // The packed bytes are signed 16-bit little-endian samples without a header, which is why the
    // command below has to name the format, channels, depth and rate itself.
    fixture::write_file(raw, packed);
    const std::string piped = fixture::scratch_path("e2e_piped.flac");
    ASSERT_EQ(fixture::run_command("cat " + raw + " | " + FLAC_COMMAND +
                                   " -s -f --force-raw-format --endian=little --sign=signed --channels=2"
                                   " --bps=16 --sample-rate=44100 -c - | cat > " + piped),
              0);
    const std::vector<std::uint8_t> bytes = fixture::read_file(piped);
    EXPECT_EQ(expect_same_as_reference(bytes, "piped").all_pcm(), packed);
    // Confirms the premise of the piped case: if the encoder had stated a length, the comparison
    // above would have tested an ordinary file.
    EXPECT_EQ(fixture::reference_decode(bytes).total_samples, 0u);
}
#endif

TEST(EndToEnd, ShortHostReadsChangeNothing) {
    fixture::StreamShape shape;
    shape.samples = 30000;
    shape.blocksize = 1024;
    const fixture::Fixture f = fixture::make(shape);
    fixture::load_plugin();
    for (std::int32_t limit : {1, 7, 4096}) {
        standin::MediaFile file;
        ASSERT_EQ(file.open_memory(f.bytes.data(), f.bytes.size()), standin::OpenStatus::kOk);
        // The limit is set after the open, so it bears on the reads that fetch packets and not on
        // those of the open itself.
        standin_byte_limit_reads(&file.context()->byte_stream, limit);
        std::vector<std::uint8_t> pcm;
        // read_packet adds to the buffer it is given, so the empty loop gathers the whole
        // delivery. It stops at the first result of 0 or below.
        while (file.read_packet(&pcm) > 0) {
        }
        EXPECT_EQ(pcm, fixture::packed_pcm(f.pcm.data(), f.pcm.size(), 16)) << limit;
    }
}

TEST(EndToEnd, DurationsAtBothPlaces) {
    struct Case {
        std::uint64_t samples;
        unsigned rate;
        bool stated;
        std::int64_t microseconds;
    };
    // Durations are cut to whole microseconds, not rounded: 50000 samples at 44100 Hz last
    // 1,133,786.85, and 1133786 is expected. That case also states no length, so the open has to
    // find it some other way.
    for (const Case& c : {Case{110250, 44100, true, 2500000}, Case{48000, 48000, true, 1000000},
                          Case{10000, 44100, true, 226757}, Case{50000, 44100, false, 1133786}}) {
        fixture::StreamShape shape;
        shape.samples = c.samples;
        shape.sample_rate = c.rate;
        shape.state_total_samples = c.stated;
        const fixture::Fixture f = fixture::make(shape);
        fixture::load_plugin();
        standin::MediaFile file;
        ASSERT_EQ(file.open_memory(f.bytes.data(), f.bytes.size()), standin::OpenStatus::kOk);
        // Both durations are checked before any packet is read: they must be in place once the
        // open returns.
        EXPECT_EQ(file.stream()->duration, c.microseconds);
        EXPECT_EQ(file.context()->duration, c.microseconds);
        EXPECT_EQ(file.stream()->sample_rate, static_cast<std::int32_t>(c.rate));
    }
}

TEST(EndToEnd, TwoFilesOpenAtOnceShareNothing) {
    // The two files differ in length, depth, channels and seed, so samples or settings carried
    // over from one to the other would change the output.
    fixture::StreamShape a;
    a.samples = 30000;
    a.seed = 1;
    fixture::StreamShape b;
    b.samples = 20000;
    b.bits = 8;
    b.channels = 1;
    b.seed = 2;
    const fixture::Fixture fa = fixture::make(a);
    const fixture::Fixture fb = fixture::make(b);
    fixture::load_plugin();
    standin::MediaFile file_a;
    standin::MediaFile file_b;
    ASSERT_EQ(file_a.open_memory(fa.bytes.data(), fa.bytes.size()), standin::OpenStatus::kOk);
    ASSERT_EQ(file_b.open_memory(fb.bytes.data(), fb.bytes.size()), standin::OpenStatus::kOk);
    std::vector<std::uint8_t> pcm_a;
    std::vector<std::uint8_t> pcm_b;
    bool more_a = true;
    bool more_b = true;
    // Packets are taken in turn, one from each file, so both decoders are in mid-stream together.
    // The flag in front of each call keeps a finished file from being read again while the longer
    // one goes on.
    while (more_a || more_b) {
        more_a = more_a && file_a.read_packet(&pcm_a) > 0;
        more_b = more_b && file_b.read_packet(&pcm_b) > 0;
    }
    EXPECT_EQ(pcm_a, fixture::packed_pcm(fa.pcm.data(), fa.pcm.size(), 16));
    EXPECT_EQ(pcm_b, fixture::packed_pcm(fb.pcm.data(), fb.pcm.size(), 8));
}

}  // namespace
