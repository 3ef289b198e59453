// Files that other players open, through the built module: an ID3v2 tag in
// front, a stream that states no length, STREAMINFO missing or after other
// blocks, blocks longer than STREAMINFO can state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "tests/support/fixture_encoder.h"
#include "tests/support/player.h"
#include "tests/support/plugin_session.h"
#include "tests/support/reference_decoder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Host seek units per second.
constexpr std::int64_t kUnits = 100000;

// The probe sees at most kProbeBytes from the start of the file, as the host would pass it, so a
// long enough tag in front can fill all that it is shown.
int probe_score(const Bytes& bytes) {
    fixture::load_plugin();
    int score = 0;
    standin::probe_formats(bytes.data(), static_cast<std::int32_t>(std::min<std::size_t>(bytes.size(), standin::kProbeBytes)),
                           &score);
    return score;
}

// Every packet from a seek to timestamp on; empty when the file does not
// open. The duration and the title the open reported, when asked for.
std::vector<Bytes> packets_after_seek(const Bytes& bytes, std::int64_t timestamp, std::int64_t* duration = nullptr,
                                      std::string* title = nullptr) {
    fixture::load_plugin();
    standin::MediaFile file;
    std::vector<Bytes> packets;
    // On a failed open duration and title are left as the caller set them, so a caller can start
    // from a value no open would report.
    if (file.open_memory(bytes.data(), bytes.size()) != standin::OpenStatus::kOk) {
        return packets;
    }
    if (duration != nullptr) {
        *duration = file.context()->duration;
    }
    if (title != nullptr) {
        *title = file.context()->title;
    }
    // The seek is made for timestamp 0 too, so a result for 0 covers a seek to the start and not a
    // plain first read.
    file.seek(timestamp);
    // The bound ends the test if reads never report an end; the files here hold far fewer packets.
    for (int i = 0; i < 100000; ++i) {
        // A fresh buffer each round keeps the packets apart, since read_packet adds to what the
        // buffer already holds.
        Bytes pcm;
        if (file.read_packet(&pcm) < 0) {
            break;
        }
        packets.push_back(std::move(pcm));
    }
    return packets;
}

// How two deliveries differ, briefly; empty when they are equal.
std::string difference(const std::vector<Bytes>& got, const std::vector<Bytes>& want) {
    // Contents are compared before counts, so the message names the earliest packet that differs
    // even when the lists also differ in length.
    for (std::size_t k = 0; k < got.size() && k < want.size(); ++k) {
        if (got[k] != want[k]) {
            return "packet " + std::to_string(k) + " differs (" + std::to_string(got[k].size()) + " bytes against " +
                   std::to_string(want[k].size()) + ")";
        }
    }
    if (got.size() != want.size()) {
        return std::to_string(got.size()) + " packets against " + std::to_string(want.size());
    }
    return "";
}

// With the length stated the stream also carries a seek table, so the seeks of these tests run
// with one present and the block-moving test has more than STREAMINFO to reorder.
fixture::StreamShape stereo_shape(std::uint64_t samples, bool stated = true) {
    fixture::StreamShape shape;
    shape.samples = samples;
    shape.state_total_samples = stated;
    shape.comments = {"TITLE=Behind a tag", "ARTIST=Someone"};
    shape.seek_point_spacing = stated ? 44100 : 0;
    return shape;
}

TEST(FilesOtherPlayersOpen, Id3v2TagInFrontChangesNothingForTheHost) {
    const fixture::Fixture f = fixture::make(stereo_shape(44100 * 4 + 321));
    const fixture::Play plain = fixture::play(f.bytes);
    ASSERT_FALSE(plain.packets.empty());
    // 100000 * 23 / 100 is 23,000 units, or 0.23 s at 100,000 units a second: about sample 10,143
    // at 44,100 Hz, well past the first frame.
    const std::int64_t seek_to = kUnits * 23 / 100;  // 2.3 s
    std::int64_t plain_duration = 0;
    std::string plain_title;
    const std::vector<Bytes> plain_after_seek = packets_after_seek(f.bytes, seek_to, &plain_duration, &plain_title);
    ASSERT_FALSE(plain_after_seek.empty());
    // Without this a title missing from both opens would compare equal below and pass.
    ASSERT_EQ(plain_title, "Behind a tag");
    struct Case {
        const char* what;
        Bytes tags;
        int score;
    };
    // The short tags leave the full score of 100; behind 100 KiB of tag the score falls to 1, yet
    // the file must still open and play the same.
    const Case cases[] = {
        {"a v2.3 tag", fixture::id3v2_tag(3, 600), 100},
        {"a v2.4 tag", fixture::id3v2_tag(4, 600), 100},
        {"a v2.4 tag with a footer", fixture::id3v2_tag(4, 600, true), 100},
        {"two tags in a row", fixture::joined(fixture::id3v2_tag(3, 300), fixture::id3v2_tag(4, 200, true)), 100},
        {"a tag of 100 KiB", fixture::id3v2_tag(3, 100 * 1024), 1},
    };
    for (const Case& c : cases) {
        // Every byte of the stream moves back by the length of the tags. Seek table offsets count
        // from the first frame, so they hold only if the tag's length is added when seeking.
        const Bytes tagged = fixture::joined(c.tags, f.bytes);
        EXPECT_EQ(probe_score(tagged), c.score) << c.what;
        const fixture::Play d = fixture::play(tagged);
        EXPECT_EQ(difference(d.packets, plain.packets), "") << c.what;
        EXPECT_EQ(d.final_result, plain.final_result) << c.what;
        EXPECT_EQ(d.releases, 1) << c.what;
        EXPECT_EQ(d.misuses, 0) << c.what;
        std::int64_t duration = 0;
        std::string title;
        EXPECT_EQ(difference(packets_after_seek(tagged, seek_to, &duration, &title), plain_after_seek), "") << c.what;
        EXPECT_EQ(duration, plain_duration) << c.what;
        EXPECT_EQ(title, plain_title) << c.what;
        // A seek to the start never lands inside the tag.
        EXPECT_EQ(difference(packets_after_seek(tagged, 0), packets_after_seek(f.bytes, 0)), "") << c.what;
    }
}

TEST(FilesOtherPlayersOpen, Id3v2TagBeforeOtherDataFailsTheOpenCleanly) {
    // Forty blocks of a 4-byte header with an MPEG audio sync and 413 filler bytes, 16,680 bytes
    // in all, with no FLAC marker to be found behind the tag.
    Bytes mp3;
    for (int frame = 0; frame < 40; ++frame) {
        const Bytes header = {0xFF, 0xFB, 0x90, 0x64};
        mp3.insert(mp3.end(), header.begin(), header.end());
        mp3.resize(mp3.size() + 413, static_cast<std::uint8_t>(frame));
    }
    const Bytes tagged = fixture::joined(fixture::id3v2_tag(3, 100 * 1024), mp3);
    // The same score as FLAC behind a tag of this size: the probe cannot tell the two apart, so it
    // is the open that has to turn this file down.
    EXPECT_EQ(probe_score(tagged), 1);
    const fixture::Play d = fixture::play(tagged);
    EXPECT_EQ(d.final_result, -1);
    EXPECT_TRUE(d.packets.empty());
    // The refused open must still give the byte stream back, and just once.
    EXPECT_EQ(d.releases, 1);
    EXPECT_EQ(d.misuses, 0);
}

// A stream that states no length, beside the same samples with it stated.
struct UnstatedCase {
    std::string what;
    Bytes unstated;
    Bytes stated;
    std::uint64_t total;
    unsigned channels;
    Bytes untagged;  // the unstated stream without a trailing tag, for libFLAC's reference
};

// Holds an unstated stream to its stated twin in duration and seeks, and to libFLAC's decode in
// content. The fatal checks at the top come first because the arithmetic below relies on the
// reference being whole.
void expect_measured_and_seekable(const UnstatedCase& c) {
    const fixture::ReferenceStream ref = fixture::reference_decode(c.untagged);
    ASSERT_TRUE(ref.ok) << c.what;
    ASSERT_EQ(ref.total_samples, 0u) << c.what << ": the fixture states its length";
    const Bytes all = ref.all_pcm();
    // Bytes of one sample across all channels. For 220,577 stereo samples the reference holds
    // 882,308 bytes: divided by 441,154 that is 2, times 2 channels is 4. The division drops any
    // remainder, so the next line multiplies back to catch a reference that is not exactly total
    // samples long.
    const std::size_t sample_bytes = all.size() / (c.total * c.channels) * c.channels;
    ASSERT_EQ(all.size(), c.total * sample_bytes) << c.what;

    std::int64_t duration = 0;
    std::int64_t stated_duration = 0;
    EXPECT_EQ(fixture::play(c.unstated).packets.size(), ref.frames.size()) << c.what;
    packets_after_seek(c.unstated, 0, &duration);
    packets_after_seek(c.stated, 0, &stated_duration);
    // Two durations of 0 would pass the comparison that follows, so a measured length is demanded
    // first.
    EXPECT_GT(duration, 0) << c.what;
    EXPECT_EQ(duration, stated_duration) << c.what;
    for (const int percent : {30, 75}) {
        // The seek unit is 10 microseconds.
        const std::int64_t timestamp = duration / 10 * percent / 100;
        // For 220,500 samples the duration is 5,000,000 microseconds: divided by 10 and taken at
        // 30 % this is 150,000 units, or 1.5 s, which is sample 66,150.
        const std::vector<Bytes> after = packets_after_seek(c.unstated, timestamp);
        EXPECT_EQ(difference(after, packets_after_seek(c.stated, timestamp)), "") << c.what << ", " << percent << " %";
        Bytes delivered;
        for (const Bytes& p : after) {
            delivered.insert(delivered.end(), p.begin(), p.end());
        }
        // The delivery runs from the target sample to the end.
        const std::uint64_t target = c.total - delivered.size() / sample_bytes;
        // The landing sample is worked out from how much is missing at the front. One unit of 10
        // microseconds is 0.441 samples at 44,100 Hz, so cutting the timestamp to whole units can
        // move the target slightly, and one sample of slack covers it.
        EXPECT_NEAR(static_cast<double>(target), static_cast<double>(c.total) * percent / 100, 1.0)
            << c.what << ", " << percent << " %";
        // A delivery of the right length could still hold the wrong samples, so it must also equal
        // the tail of the reference.
        EXPECT_TRUE(std::equal(delivered.begin(), delivered.end(), all.end() - static_cast<long>(delivered.size())))
            << c.what << ", " << percent << " %";
    }
}

TEST(FilesOtherPlayersOpen, UnknownLengthIsMeasuredForTheDurationAndTheSeeks) {
    std::vector<UnstatedCase> cases;
    struct Shape {
        const char* what;
        unsigned bits, channels, blocksize;
        std::uint64_t samples;
        bool id3v1;
    };
    // 4608 * 30 + 1 leaves a last frame of a single sample, so a length counted in whole blocks
    // would be visibly wrong. The ID3v1 case puts bytes after the last frame, so the end of the
    // file is not the end of the audio.
    for (const Shape& s : {Shape{"16-bit stereo", 16, 2, 4096, 44100 * 5 + 77, false},
                           Shape{"24-bit mono, short last frame", 24, 1, 4608, 4608 * 30 + 1, false},
                           Shape{"16-bit stereo, an ID3v1 tag after the audio", 16, 2, 4096, 44100 * 5, true}}) {
        fixture::StreamShape shape = fixture::shaped(s.bits, s.channels, s.blocksize, s.samples, false);
        Bytes unstated = fixture::make(shape).bytes;
        // The shape is otherwise unchanged, so the second stream holds the same samples and
        // differs in stating its length.
        shape.state_total_samples = true;
        Bytes stated = fixture::make(shape).bytes;
#if defined(FLAC_COMMAND)
        // The same from the flac command, reading raw samples from a pipe and
        // writing to one, beside what it writes to a file.
        const std::vector<std::int32_t> pcm = fixture::music_like_signal(s.bits, s.channels, s.samples, 5);
        const std::string raw = fixture::scratch_path("piped.raw");
        const std::string options = "--blocksize=" + std::to_string(s.blocksize);
        Bytes piped = fixture::flac_command_from_pipe(FLAC_COMMAND, pcm, s.bits, s.channels, 44100, raw, options);
        const std::string flac = fixture::scratch_path("stated.flac");
        fixture::write_file(raw + ".wav", fixture::wav_bytes(pcm, s.bits, s.channels, 44100));
        ASSERT_EQ(fixture::run_command(std::string(FLAC_COMMAND) + " -s -f " + options + " -o " + flac + " " + raw +
                                       ".wav"),
                  0);
        Bytes piped_stated = fixture::read_file(flac);
        // Copied before any tag is joined on, because the reference decode is given the stream
        // without it.
        const Bytes piped_untagged = piped;
        if (s.id3v1) {
            piped = fixture::joined(piped, fixture::id3v1_tag());
            piped_stated = fixture::joined(piped_stated, fixture::id3v1_tag());
        }
        cases.push_back(
            {std::string("the flac command's ") + s.what, piped, piped_stated, s.samples, s.channels, piped_untagged});
#endif
        const Bytes untagged = unstated;
        if (s.id3v1) {
            unstated = fixture::joined(unstated, fixture::id3v1_tag());
            stated = fixture::joined(stated, fixture::id3v1_tag());
        }
        cases.push_back(
            {std::string("the fixture encoder's ") + s.what, unstated, stated, s.samples, s.channels, untagged});
    }
    for (const UnstatedCase& c : cases) {
        expect_measured_and_seekable(c);
    }
}

TEST(FilesOtherPlayersOpen, UnknownLengthWithADamagedLastFrameStaysUnknown) {
    // The last intact frame does not end where the audio ends: no length is
    // guessed from it, and every seek goes to the start.
    const fixture::Fixture f = fixture::make(fixture::shaped(16, 2, 4096, 44100 * 3 + 99, false));
    // 132,399 samples in blocks of 4,096 make 33 frames, the last with 1,327 samples; that last
    // one is damaged.
    const Bytes damaged = fixture::damage_frame_crc(f, f.frame_offsets.size() - 1);
    // Starts at -1 so that a failed open, which leaves it untouched, is not taken for the reported
    // 0 expected below.
    std::int64_t duration = -1;
    const std::vector<Bytes> after = packets_after_seek(damaged, kUnits / 10, &duration);
    EXPECT_EQ(duration, 0);
    const fixture::ReferenceStream ref = fixture::reference_decode(f.bytes);
    ASSERT_FALSE(after.empty());
    // The seek asked for 0.1 s, sample 4,410, which lies in the second frame (4,096 to 8,191).
    // Getting the first frame therefore shows that the seek went to the start.
    EXPECT_TRUE(after.front() == ref.frames.front().pcm);
}

TEST(FilesOtherPlayersOpen, WithoutStreamInfoForFramesLeavingTheirRateToItOrWithARateOf0NoOpen) {
    // Without STREAMINFO the first frame's header gives the stream
    // (frames_without_stream_info_test.cpp); this one leaves its rate to it.
    fixture::Fixture f = fixture::make(stereo_shape(44100));
    f.bytes = fixture::with_header_leaving(f.bytes, f, 0, fixture::LeftToStreamInfo::kRate);
    fixture::RawBlock padding;
    padding.type = fixture::kBlockPadding;
    padding.payload.assign(64, 0);
    std::vector<fixture::RawBlock> others;
    for (const fixture::RawBlock& b : fixture::metadata_blocks(f.bytes)) {
        if (b.type != fixture::kBlockStreamInfo) {
            others.push_back(b);
        }
    }
    others.push_back(padding);
    Bytes rate_0 = f.bytes;
    // The 20-bit rate starts at payload byte 10, after the marker and the block header.
    rate_0[8 + 10] = 0;
    rate_0[8 + 11] = 0;
    rate_0[8 + 12] &= 0x0F;
    struct Case {
        const char* what;
        Bytes bytes;
    };
    for (const Case& c : {Case{"no STREAMINFO block", fixture::with_metadata(f, others)},
                          Case{"a sample rate of 0", rate_0}}) {
        fixture::load_plugin();
        standin::MediaFile file;
        EXPECT_EQ(file.open_memory(c.bytes.data(), c.bytes.size()), standin::OpenStatus::kOpenFailed) << c.what;
        EXPECT_EQ(file.header_result(), -1) << c.what;
        EXPECT_EQ(file.stream(), nullptr) << c.what;
        file.close();
        EXPECT_EQ(file.stream_releases(), 1) << c.what;
        EXPECT_EQ(file.stream_misuses(), 0) << c.what;
    }
}

TEST(FilesOtherPlayersOpen, StreamInfoAfterOtherBlocksOpensAndPlays) {
    const fixture::Fixture f = fixture::make(stereo_shape(44100 * 2));
    std::vector<fixture::RawBlock> blocks = fixture::metadata_blocks(f.bytes);
    // STREAMINFO last, behind the seek table and the comments.
    std::rotate(blocks.begin(), blocks.begin() + 1, blocks.end());
    // The rotation moves the first block to the end and keeps the order of the rest; this confirms
    // that STREAMINFO was first and is now last.
    ASSERT_EQ(blocks.back().type, fixture::kBlockStreamInfo);
    const Bytes moved = fixture::with_metadata(f, blocks);
    const fixture::Play plain = fixture::play(f.bytes);
    const fixture::Play d = fixture::play(moved);
    EXPECT_EQ(difference(d.packets, plain.packets), "");
    // Checked against the source samples as well, since two plays that went wrong in the same way
    // would still match each other.
    EXPECT_TRUE(d.all_pcm() == fixture::packed_pcm(f.pcm.data(), f.pcm.size(), 16));
    std::int64_t duration = 0;
    std::int64_t plain_duration = 0;
    EXPECT_EQ(difference(packets_after_seek(moved, kUnits, &duration), packets_after_seek(f.bytes, kUnits, &plain_duration)),
              "");
    EXPECT_EQ(duration, plain_duration);
}

TEST(FilesOtherPlayersOpen, ALaterBlockOfStreamInfosTypeIsDamageAndTheFirstStands) {
    // A block retyped as STREAMINFO, where a seek table, a picture or
    // padding stood, of its own length (shorter or longer than STREAMINFO's
    // 34 bytes, or a real STREAMINFO of another stream), before or after
    // the others: the first STREAMINFO gives the stream, and it plays and
    // seeks as it would without the block.
    fixture::StreamShape shape = stereo_shape(44100 * 2);
    shape.seek_point_spacing = 44100;
    const fixture::Fixture f = fixture::make(shape);
    const fixture::Play plain = fixture::play(f.bytes);
    std::int64_t plain_duration = 0;
    const auto plain_seek = packets_after_seek(f.bytes, kUnits, &plain_duration);
    const fixture::RawBlock other_stream = fixture::metadata_blocks(fixture::make(fixture::shaped(8, 1, 192, 4000)).bytes)[0];
    struct Case {
        const char* what;
        std::size_t length;  // of a block of 0x55 bytes, or 0 for the other stream's STREAMINFO
        bool in_place_of_the_seek_table;
    };
    const Case cases[] = {
        {"the seek table retyped", 0, true},
        {"10 bytes", 10, false},
        {"18 bytes, a seek point's", 18, false},
        {"34 bytes", 34, false},
        {"100 bytes, as a picture might be", 100, false},
        {"another stream's STREAMINFO", 0, false},
    };
    for (const Case& c : cases) {
        std::vector<fixture::RawBlock> blocks = fixture::metadata_blocks(f.bytes);
        ASSERT_EQ(blocks[1].type, fixture::kBlockSeekTable);
        if (c.in_place_of_the_seek_table) {
            blocks[1].type = fixture::kBlockStreamInfo;
        } else {
            fixture::RawBlock extra = other_stream;
            if (c.length != 0) {
                extra.payload.assign(c.length, 0x55);
            }
            blocks.insert(blocks.begin() + 2, extra);
        }
        const Bytes damaged = fixture::with_metadata(f, blocks);
        const fixture::Play d = fixture::play(damaged);
        EXPECT_EQ(difference(d.packets, plain.packets), "") << c.what;
        std::int64_t duration = 0;
        EXPECT_EQ(difference(packets_after_seek(damaged, kUnits, &duration), plain_seek), "") << c.what;
        EXPECT_EQ(duration, plain_duration) << c.what;
    }
}

TEST(FilesOtherPlayersOpen, BlocksLongerThanStreamInfoCanStatePlayWholeAndSeek) {
    struct Case {
        const char* what;
        Bytes bytes;
        Bytes pcm;
        std::uint64_t samples;  // for the duration
    };
    std::vector<Case> cases;
    for (const unsigned channels : {2u, 8u}) {
        fixture::StreamShape shape;
        shape.channels = channels;
        // One more than 65,535, the most a 16-bit block size field can hold, so the field wraps to
        // 0 and cannot be used to size a buffer.
        shape.blocksize = 65536;
        shape.samples = 65536 * 3 + 5000;
        const fixture::Fixture f = fixture::make_verbatim(shape);
        ASSERT_EQ(fixture::metadata_blocks(f.bytes)[0].payload[2], 0);  // the largest block size reads 0
        const Bytes pcm = fixture::packed_pcm(f.pcm.data(), f.pcm.size(), 16);
        cases.push_back({channels == 2 ? "65,536-sample blocks, stereo" : "65,536-sample blocks, 8 channels", f.bytes,
                         pcm, shape.samples});
        // The signal does not depend on this flag, so the samples already packed serve as the
        // expected output for the unstated stream too.
        shape.state_total_samples = false;
        cases.push_back({channels == 2 ? "65,536-sample blocks, stereo, no length stated"
                                       : "65,536-sample blocks, 8 channels, no length stated",
                         fixture::make_verbatim(shape).bytes, pcm, shape.samples});
    }
    // 8 channels of 4,096 samples need 65,536 bytes, one more than the
    // buffer every decoder starts with.
    fixture::StreamShape eight;
    eight.channels = 8;
    eight.samples = 4096 * 5 + 100;
    const fixture::Fixture f8 = fixture::make(eight);
    const Bytes pcm8 = fixture::packed_pcm(f8.pcm.data(), f8.pcm.size(), 16);
    cases.push_back({"8 channels of 4,096 samples, largest block stated as 0",
                     fixture::with_stream_info_block_sizes(f8.bytes, 0, 0), pcm8, eight.samples});
    // A stated largest block of 1 is a valid-looking value, unlike 0, but just as far below the
    // 4,096 samples that the frames really hold.
    cases.push_back({"8 channels of 4,096 samples, largest block stated as 1",
                     fixture::with_stream_info_block_sizes(f8.bytes, 1, 1), pcm8, eight.samples});
    for (const Case& c : cases) {
        // libFLAC itself plays them whole.
        const fixture::ReferenceStream ref = fixture::reference_decode(c.bytes);
        // Tests the fixture itself: if libFLAC did not return these samples, a mismatch further
        // down would say nothing about the module.
        ASSERT_TRUE(ref.ok && ref.all_pcm() == c.pcm) << c.what;
        const fixture::Play d = fixture::play(c.bytes);
        EXPECT_TRUE(d.all_pcm() == c.pcm) << c.what << ": " << d.all_pcm().size() << " bytes against " << c.pcm.size();
        EXPECT_EQ(d.releases, 1) << c.what;
        std::int64_t duration = 0;
        packets_after_seek(c.bytes, 0, &duration);
        // Whole microseconds, cut and not rounded: 201,608 samples at 44,100 Hz give 4,571,609.
        EXPECT_EQ(duration, static_cast<std::int64_t>(c.samples * 1000000 / 44100)) << c.what;
        // Seeks into the first block and to the middle resume at their target sample.
        for (const double share : {0.25, 0.5}) {
            Bytes delivered;
            for (const Bytes& p : packets_after_seek(c.bytes, static_cast<std::int64_t>(duration / 10 * share))) {
                delivered.insert(delivered.end(), p.begin(), p.end());
            }
            const std::size_t sample_bytes = c.pcm.size() / c.samples;
            // As in the unstated-length test, the samples missing from the front give the landing
            // point, with one sample allowed for the cut timestamp.
            EXPECT_NEAR(static_cast<double>(c.samples - delivered.size() / sample_bytes), c.samples * share, 1.0)
                << c.what << ", seek to " << share;
            EXPECT_TRUE(
                std::equal(delivered.begin(), delivered.end(), c.pcm.end() - static_cast<long>(delivered.size())))
                << c.what << ", seek to " << share;
        }
    }
}

TEST(FilesOtherPlayersOpen, FramesLargerThanTheStatedBlockPlayWholeAtTheirPlaceAndSeek) {
    // A fixed-block stream whose STREAMINFO states a smaller block than its
    // frames hold: libFLAC's numbers (the frame number times the stated
    // size) would lay each frame over the one before. The frames count
    // blocks of the first frame's size instead, and the buffer holds them:
    // every sample at its place, packets of at most one frame, seeks at
    // their target.
    struct Case {
        const char* what;
        unsigned channels;
        unsigned blocksize;
        std::uint16_t stated;
    };
    const Case cases[] = {
        {"stereo, 16,384-sample frames, 4,096 stated", 2, 16384, 4096},
        {"8 channels, 4,608-sample frames, 4,096 stated", 8, 4608, 4096},
        {"stereo, 4,096-sample frames, 1,152 stated", 2, 4096, 1152},
    };
    for (const Case& c : cases) {
        fixture::StreamShape shape;
        shape.channels = c.channels;
        shape.blocksize = c.blocksize;
        shape.samples = c.blocksize * 6 + 1000;
        const fixture::Fixture f = fixture::make(shape);
        const Bytes bytes = fixture::with_stream_info_block_sizes(f.bytes, c.stated, c.stated);
        const Bytes pcm = fixture::packed_pcm(f.pcm.data(), f.pcm.size(), 16);
        const fixture::Play d = fixture::play(bytes);
        EXPECT_TRUE(d.all_pcm() == pcm) << c.what << ": " << d.all_pcm().size() << " bytes against " << pcm.size();
        for (const Bytes& p : d.packets) {
            EXPECT_LE(p.size(), std::size_t{c.blocksize} * c.channels * 2) << c.what;
        }
        EXPECT_EQ(d.releases, 1) << c.what;
        std::int64_t duration = 0;
        packets_after_seek(bytes, 0, &duration);
        for (const double share : {0.1, 0.5, 0.95}) {
            Bytes delivered;
            for (const Bytes& p : packets_after_seek(bytes, static_cast<std::int64_t>(duration / 10 * share))) {
                delivered.insert(delivered.end(), p.begin(), p.end());
            }
            const std::size_t sample_bytes = pcm.size() / shape.samples;
            EXPECT_NEAR(static_cast<double>(shape.samples - delivered.size() / sample_bytes), shape.samples * share, 1.0)
                << c.what << ", seek to " << share;
            EXPECT_TRUE(std::equal(delivered.begin(), delivered.end(), pcm.end() - static_cast<long>(delivered.size())))
                << c.what << ", seek to " << share;
        }
    }
}

// Every sample a seek to share of the duration delivers, and the duration.
Bytes delivered_after_seek(const Bytes& bytes, double share, std::int64_t* duration) {
    packets_after_seek(bytes, 0, duration);
    Bytes delivered;
    for (const Bytes& p : packets_after_seek(bytes, static_cast<std::int64_t>(*duration / 10 * share))) {
        delivered.insert(delivered.end(), p.begin(), p.end());
    }
    return delivered;
}

TEST(FilesOtherPlayersOpen, AStreamWhoseFirstFrameIsNumberedPast0BeginsWhereItsNumbersAndTotalAgree) {
    // The first three frames of a stream gone: cut out of a longer one
    // (the total is what is left, or none is stated), the stream begins at
    // its first frame, at sample 0; with the whole stream's total stated,
    // its first frames were lost and their places are silence. The play,
    // the duration and seeks agree either way.
    struct Case {
        const char* what;
        fixture::Fixture f;
        std::size_t gone;   // frames cut from the front
        int stated;         // 1: the samples left; 2: the whole stream's; 0: none
    };
    fixture::StreamShape two_frames = fixture::shaped(16, 2, 4096, 8192);
    const Case cases[] = {
        {"cut out, the total left stated", fixture::make(fixture::shaped(16, 2, 4096, 4096 * 10 + 500)), 3, 1},
        {"cut out, no total", fixture::make(fixture::shaped(16, 2, 4096, 4096 * 10 + 500)), 3, 0},
        {"its first frames lost", fixture::make(fixture::shaped(16, 2, 4096, 4096 * 10 + 500)), 3, 2},
        {"a single frame numbered 1", fixture::make(two_frames), 1, 1},
        {"frames numbered by sample, cut out", fixture::make_verbatim(fixture::shaped(16, 2, 1152, 1152 * 10), true), 4,
         1},
        {"frames numbered by sample, their first lost", fixture::make_verbatim(fixture::shaped(16, 2, 1152, 1152 * 10), true),
         4, 2},
        {"counted frames, cut out", fixture::make_verbatim(fixture::shaped(16, 2, 4096, 4096 * 9)), 2, 1},
    };
    for (const Case& c : cases) {
        Bytes bytes = fixture::without_frames(c.f, 0, c.gone);
        if (std::string(c.what).find("counted") != std::string::npos) {
            bytes = fixture::with_stream_info_block_sizes(bytes, 0, 0);
        }
        const std::size_t cut_samples = c.gone * c.f.shape.blocksize;
        const std::uint64_t left = c.f.shape.samples - cut_samples;
        bytes = fixture::with_stream_info_total(bytes, c.stated == 1 ? left : c.stated == 2 ? c.f.shape.samples : 0);
        Bytes want = fixture::packed_pcm(c.f.pcm.data(), c.f.pcm.size(), 16);
        if (c.stated == 2) {
            std::fill(want.begin(), want.begin() + static_cast<long>(cut_samples * 4), 0);
        } else {
            want.erase(want.begin(), want.begin() + static_cast<long>(cut_samples * 4));
        }
        const fixture::Play d = fixture::play(bytes);
        EXPECT_TRUE(d.all_pcm() == want) << c.what << ": " << d.all_pcm().size() << " bytes against " << want.size();
        std::int64_t duration = 0;
        for (const double share : {0.0, 0.1, 0.5, 0.95}) {
            const Bytes delivered = delivered_after_seek(bytes, share, &duration);
            const std::uint64_t samples = want.size() / 4;
            EXPECT_NEAR(static_cast<double>(samples - delivered.size() / 4), samples * share, 1.0)
                << c.what << ", seek to " << share;
            EXPECT_TRUE(std::equal(delivered.begin(), delivered.end(), want.end() - static_cast<long>(delivered.size())))
                << c.what << ", seek to " << share;
        }
        EXPECT_NEAR(static_cast<double>(duration), want.size() / 4 * 1e6 / 44100, 1.0) << c.what;
    }
}

}  // namespace
