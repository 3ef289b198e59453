// Damaged files through the built module: every intact frame arrives as the
// reference decodes it, and the place of every damaged frame is silence of
// exactly its length, so the timeline holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "standin/driver/media_file.h"
#include "tests/support/fixture_encoder.h"
#include "tests/support/plugin_session.h"
#include "tests/support/reference_decoder.h"

namespace {

// Damages FLAC streams in controlled ways, plays them through the plugin, and compares the output
// byte for byte with a reference decode of the intact stream. A damage function takes a fixture
// and returns the changed bytes along with the frames they cost. From that list and the reference,
// play_damaged builds the expected PCM, with silence at each listed frame, then captures the play.
// An empty list means the damage must cost no audio. Two tables of cases run this way. The last
// test damages a metadata block instead and reads packets itself.
struct Damaged {
    std::vector<std::uint8_t> bytes;
    std::vector<std::size_t> frames;  // the frames whose place must be silence
};

using Damage = std::function<Damaged(const fixture::Fixture&)>;

// One bit inverted in the middle of frame k.
Damage bit_in_frame(std::size_t (*which)(std::size_t frames)) {
    // The frame is picked only when a fixture arrives, so a table entry can say "third from the
    // end" without knowing how many frames its stream has.
    return [which](const fixture::Fixture& f) {
        const std::size_t k = which(f.frame_offsets.size());
        Damaged d{f.bytes, {k}};
        // For a frame at bytes 1000 to 3000 this flips one bit of byte 2000. Nothing is inserted
        // or removed, so the offsets of the other frames still hold.
        d.bytes[(f.frame_offsets[k] + fixture::frame_end(f, k)) / 2] ^= 0x10;
        return d;
    };
}

// Which frames a damaged byte range [begin, end) touches.
std::vector<std::size_t> frames_touched(const fixture::Fixture& f, std::size_t begin, std::size_t end) {
    std::vector<std::size_t> out;
    for (std::size_t k = 0; k < f.frame_offsets.size(); ++k) {
        // Both ranges are half-open. A frame at [100, 200) is not touched by damage at [200, 300),
        // since its end must lie beyond begin, while a frame holding even one damaged byte is
        // listed.
        if (f.frame_offsets[k] < end && fixture::frame_end(f, k) > begin) {
            out.push_back(k);
        }
    }
    return out;
}

// The first frame of the reference whose bytes differ, for the message.
std::string first_difference(const fixture::ReferenceStream& ref, const std::vector<std::uint8_t>& got,
                             const std::vector<std::uint8_t>& want) {
    std::size_t at = 0;
    // Stops at the end of the shorter buffer, so when one is a prefix of the other, the first
    // missing byte counts as the difference.
    while (at < got.size() && at < want.size() && got[at] == want[at]) {
        ++at;
    }
    std::size_t offset = 0;
    for (std::size_t k = 0; k < ref.frames.size(); ++k) {
        // Once a frame's size is added, offset is the end of that frame in the PCM. With frames of
        // 16,384 bytes, a difference at byte 20,000 is not below 16,384 but is below 32,768, so it
        // is in frame 1.
        offset += ref.frames[k].pcm.size();
        if (at < offset) {
            return "first difference in frame " + std::to_string(k) + " (byte " + std::to_string(at) + ")";
        }
    }
    return "first difference at byte " + std::to_string(at) + ", past the reference's end";
}

// The damaged stream played, with what it must give: left in the scratch
// folder too (the stream and that PCM), to be played by other players side
// by side.
struct DamagedPlay {
    fixture::Play play;
    std::string console;
    std::vector<std::uint8_t> want;
};

DamagedPlay play_damaged(const std::string& what, const fixture::ReferenceStream& ref, const Damaged& damaged) {
    std::string name = what;
    std::replace(name.begin(), name.end(), ' ', '-');
    DamagedPlay out;
    // The reference comes from the intact stream, so the places and lengths of the silence do not
    // depend on how any decoder copes with the damage.
    out.want = ref.pcm_with_silence(damaged.frames);
    // Both files are written before the play, so they are there to inspect even if the play brings
    // the process down.
    fixture::write_file(fixture::scratch_path(name + ".flac"), damaged.bytes);
    fixture::write_file(fixture::scratch_path(name + ".pcm"), out.want);
    // Only the play itself runs under the capture, so console holds what was printed during it and
    // nothing from the test.
    testing::internal::CaptureStdout();
    out.play = fixture::play(damaged.bytes);
    out.console = testing::internal::GetCapturedStdout();
    return out;
}

// 221,734 samples in blocks of 4,096 make 54 full frames and a last one of 550 samples, 55 in all.
// The fixed frame numbers in the tables (5, 12, 13, 20, 30) rely on a stream this long.
fixture::Fixture five_seconds(unsigned bits = 16) {
    fixture::StreamShape shape;
    shape.bits = bits;
    shape.samples = 5 * 44100 + 1234;  // a short last frame
    shape.blocksize = 4096;
    shape.seed = 7;
    return fixture::make(shape);
}

TEST(Damage, EveryIntactFrameArrivesAndEveryDamagedOneIsSilenceOfItsLength) {
    struct Case {
        const char* what;
        unsigned bits;
        Damage damage;
    };
    const Case cases[] = {
        {"a bit early", 16, bit_in_frame([](std::size_t) -> std::size_t { return 5; })},
        {"a bit in the middle", 16, bit_in_frame([](std::size_t n) { return n / 2; })},
        {"a bit late", 16, bit_in_frame([](std::size_t n) { return n - 3; })},
        {"a bit in the first frame", 16, bit_in_frame([](std::size_t) -> std::size_t { return 0; })},
        {"a bit in the frame before the last", 16, bit_in_frame([](std::size_t n) { return n - 2; })},
        {"a bit in the last frame", 16, bit_in_frame([](std::size_t n) { return n - 1; })},
        {"a bit in a 24-bit stream", 24, bit_in_frame([](std::size_t n) { return n / 2; })},
        {"a frame header", 16,
         [](const fixture::Fixture& f) {
             const std::size_t k = 20;
             Damaged d{f.bytes, {k}};
             d.bytes[f.frame_offsets[k] + 2] ^= 0x01;  // inside the block size and rate codes
             return d;
         }},
        {"a zeroed 4 KiB sector", 16,
         [](const fixture::Fixture& f) {
             // Rounds the middle of the file down to a multiple of 4,096: for 700,000 bytes,
             // 350,000 becomes 348,160. The sector may straddle a frame boundary, so
             // frames_touched works out which frames are lost.
             const std::size_t begin = f.bytes.size() / 2 / 4096 * 4096;
             Damaged d{f.bytes, frames_touched(f, begin, begin + 4096)};
             std::fill(d.bytes.begin() + static_cast<long>(begin), d.bytes.begin() + static_cast<long>(begin + 4096), 0);
             return d;
         }},
        {"garbage between two frames", 16,
         [](const fixture::Fixture& f) {
             // No frame is listed: the garbage takes up bytes but no time, so the full reference
             // must come out with nothing added.
             Damaged d{f.bytes, {}};
             std::vector<std::uint8_t> garbage(100);
             std::uint32_t x = 12345;
             for (std::uint8_t& b : garbage) {
                 // A fixed seed gives the same garbage on every run. The top byte is used because
                 // the low bits of such a generator repeat after short periods.
                 x = x * 1103515245u + 12345u;
                 b = static_cast<std::uint8_t>(x >> 24);
             }
             d.bytes.insert(d.bytes.begin() + static_cast<long>(f.frame_offsets[30]), garbage.begin(), garbage.end());
             return d;
         }},
        {"two frames in a row", 16,
         [](const fixture::Fixture& f) {
             Damaged d{f.bytes, {12, 13}};
             // Flips a bit in the last byte of each frame, part of its CRC-16. The audio data
             // stays as it was, and only the checksum tells that the frame is damaged.
             d.bytes[fixture::frame_end(f, 12) - 1] ^= 0x01;
             d.bytes[fixture::frame_end(f, 13) - 1] ^= 0x01;
             return d;
         }},
    };
    for (const Case& c : cases) {
        const fixture::Fixture f = five_seconds(c.bits);
        const fixture::ReferenceStream ref = fixture::reference_decode(f.bytes);
        ASSERT_TRUE(ref.ok);
        const DamagedPlay played = play_damaged(c.what, ref, c.damage(f));
        const fixture::Play& d = played.play;
        const std::string& console = played.console;
        const std::vector<std::uint8_t> got = d.all_pcm();
        const std::vector<std::uint8_t>& want = played.want;
        // Bytes for one sample of all channels. Output is 1 byte per channel for 8-bit streams and
        // 2 for the others, so the 24-bit case is counted at 2 as well.
        const std::size_t bytes_per_sample = (c.bits == 8 ? 1 : 2) * ref.channels;
        std::printf("%-26s %zu of %llu samples\n", c.what, got.size() / bytes_per_sample,
                    static_cast<unsigned long long>(ref.total_samples));
        EXPECT_EQ(got.size(), want.size()) << c.what;
        // Compared as a bool, so a failure prints the short message and not two whole buffers of
        // PCM.
        EXPECT_TRUE(got == want) << c.what << ": " << first_difference(ref, got, want);
        // Damage must not show in how the play ends: the last read gives the same -1 as for an
        // intact file.
        EXPECT_EQ(d.final_result, -1) << c.what;
        EXPECT_EQ(d.releases, 1) << c.what;
        EXPECT_EQ(d.misuses, 0) << c.what;
        const std::size_t largest_packet = 4096 * bytes_per_sample;
        // A packet may hold at most one full block, 16,384 bytes for 16-bit stereo, and never
        // nothing. The assertions leave the test at the first bad packet instead of reporting each
        // one.
        for (const std::vector<std::uint8_t>& p : d.packets) {
            ASSERT_LE(p.size(), largest_packet) << c.what;
            ASSERT_GT(p.size(), 0u) << c.what;
        }
        // At most the first error is printed, and only while the first packet is read.
        EXPECT_LE(std::count(console.begin(), console.end(), '\n'), 1) << c.what << ": " << console;
    }
}

// frames frames of blocksize stereo samples, those in silent digital
// silence (every sample 0), the rest music-like.
fixture::Fixture with_silent_frames(const std::vector<std::size_t>& silent, unsigned blocksize = 1024,
                                    std::size_t frames = 10) {
    fixture::StreamShape shape = fixture::shaped(16, 2, blocksize, frames * blocksize);
    shape.pcm = fixture::music_like_signal(16, 2, shape.samples, 3);
    for (std::size_t k : silent) {
        // The samples are interleaved, hence the factor of 2 for the channels. Frame 3 of 1,024
        // samples covers entries 6,144 up to but not including 8,192. Every k must be below
        // frames, or the fill runs past the signal.
        std::fill(shape.pcm.begin() + static_cast<long>(k * blocksize * 2),
                  shape.pcm.begin() + static_cast<long>((k + 1) * blocksize * 2), 0);
    }
    return fixture::make(shape);
}

// The last byte of each of these frames, its CRC-16, inverted.
Damaged crc_of(const fixture::Fixture& f, const std::vector<std::size_t>& frames) {
    Damaged d{f.bytes, frames};
    for (std::size_t k : frames) {
        // The stream keeps its length, so the offsets from the intact fixture stay right for each
        // further frame in the list.
        d.bytes[fixture::frame_end(f, k) - 1] ^= 0x01;
    }
    return d;
}

// A frame libFLAC gives up on without reporting an error: its first
// subframe claims all 16 bits wasted.
Damaged wasted_bits_in(const fixture::Fixture& f, std::size_t k) {
    Damaged d{f.bytes, {k}};
    fixture::claim_wasted_bits(d.bytes, f, k, 16);
    return d;
}

// n bytes dense with sync codes, ending in the start of a header whose
// coded fields would run on into whatever follows.
std::vector<std::uint8_t> sync_rich_garbage(std::size_t n) {
    std::vector<std::uint8_t> out(n);
    std::uint32_t x = 99;
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        // Every sixth byte starts a sync code, whose second byte is 0xF8 or 0xF9 by one bit of the
        // generator; the four bytes after it are noise.
        out[i] = i % 6 == 0 ? 0xFF : i % 6 == 1 ? static_cast<std::uint8_t>(0xF8 | ((x >> 20) & 1))
                                                 : static_cast<std::uint8_t>(x >> 24);
    }
    const std::uint8_t tail[] = {0xFF, 0xF8, 0x7E, 0x08, 0x00};
    // Overwrites the last five bytes, so n must be at least 5. A decoder that takes this tail for
    // a header reads on into the intact frame behind it, and must still find that frame.
    std::copy(std::begin(tail), std::end(tail), out.end() - 5);
    return out;
}

// In the cases with silent frames, filled silence and real silence look alike. What shows a
// mistake there is the total length and the music in the frames that follow.
TEST(Damage, NoIntactFrameIsLostAfterSilenceAGiveUpOrGarbage) {
    struct Case {
        const char* what;
        fixture::Fixture f;
        std::function<Damaged(const fixture::Fixture&)> damage;
    };
    fixture::StreamShape verbatim = fixture::shaped(16, 2, 1024, 10 * 1024);
    const Case cases[] = {
        {"silence, then damage", with_silent_frames({0, 1, 2}),
         [](const fixture::Fixture& f) { return crc_of(f, {3}); }},
        {"two silent frames, then damage", with_silent_frames({3, 4}),
         [](const fixture::Fixture& f) { return crc_of(f, {5}); }},
        {"damage, silence, damage", with_silent_frames({4}),
         [](const fixture::Fixture& f) { return crc_of(f, {3, 5}); }},
        {"silence, then damage, at 16,384-sample blocks", with_silent_frames({0, 1}, 16384, 6),
         [](const fixture::Fixture& f) { return crc_of(f, {2}); }},
        {"a frame libFLAC gives up on", fixture::make_verbatim(verbatim),
         [](const fixture::Fixture& f) { return wasted_bits_in(f, 4); }},
        {"sync-rich garbage before an intact frame", five_seconds(),
         [](const fixture::Fixture& f) {
             Damaged d{f.bytes, {}};
             const std::vector<std::uint8_t> garbage = sync_rich_garbage(802);
             d.bytes.insert(d.bytes.begin() + static_cast<long>(f.frame_offsets[12]), garbage.begin(), garbage.end());
             return d;
         }},
        {"a frame left out, at frame boundaries", with_silent_frames({}),
         [](const fixture::Fixture& f) {
             // Frame 4 is listed although its bytes are gone without a trace of damage. Only the
             // jump from frame 3 to frame 5 shows the gap, which must be filled with 1,024 samples
             // of silence.
             Damaged d{f.bytes, {4}};
             d.bytes.erase(d.bytes.begin() + static_cast<long>(f.frame_offsets[4]),
                           d.bytes.begin() + static_cast<long>(fixture::frame_end(f, 4)));
             return d;
         }},
        {"a frame given twice", with_silent_frames({}),
         [](const fixture::Fixture& f) {
             // Frame 2 comes again between frames 5 and 6. Nothing is listed, so the repeat must
             // add no samples and must not move the frames after it.
             Damaged d{f.bytes, {}};
             const std::vector<std::uint8_t> copy(f.bytes.begin() + static_cast<long>(f.frame_offsets[2]),
                                                  f.bytes.begin() + static_cast<long>(fixture::frame_end(f, 2)));
             d.bytes.insert(d.bytes.begin() + static_cast<long>(f.frame_offsets[6]), copy.begin(), copy.end());
             return d;
         }},
    };
    for (const Case& c : cases) {
        const fixture::ReferenceStream ref = fixture::reference_decode(c.f.bytes);
        ASSERT_TRUE(ref.ok) << c.what;
        const DamagedPlay played = play_damaged(c.what, ref, c.damage(c.f));
        const fixture::Play& d = played.play;
        const std::vector<std::uint8_t> got = d.all_pcm();
        const std::vector<std::uint8_t>& want = played.want;
        EXPECT_EQ(got.size(), want.size()) << c.what;
        EXPECT_TRUE(got == want) << c.what << ": " << first_difference(ref, got, want);
        EXPECT_EQ(d.final_result, -1) << c.what;
    }
}

TEST(Damage, ADamagedVorbisCommentBlockCostsItsTagsOnly) {
    const fixture::Fixture f = five_seconds();
    const fixture::ReferenceStream ref = fixture::reference_decode(f.bytes);
    ASSERT_TRUE(ref.ok);
    // vendor length, vendor, comment count, then each comment's length and text
    const fixture::RawBlock good = fixture::vorbis_comment_block({"TITLE=Kept out", "ARTIST=Nobody"}, "v");
    // Takes the block by value, so each case starts from an unchanged good block. The bytes go in
    // lowest first: 200,000 (0x00030D40) is written as 40 0D 03 00. The block's own length does
    // not change.
    auto le32_at = [](fixture::RawBlock block, std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            block.payload[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
        }
        return block;
    };
    struct Case {
        const char* what;
        fixture::RawBlock block;
    };
    // The offsets follow from the one-byte vendor "v": its length is at 0, the comment count at 5,
    // the first comment's length at 9. A vendor length of 3 swallows two bytes of the count, so
    // the count is then read from byte 7 on, as 0x000E0000 or 917,504.
    const Case cases[] = {
        {"a vendor length past the block", le32_at(good, 0, 0x00FFFFFF)},
        {"a vendor length into the comments", le32_at(good, 0, 3)},
        {"a comment count over 100,000", le32_at(good, 5, 200000)},
        {"a comment length past the block", le32_at(good, 9, 0x7FFFFFFF)},
    };
    // This test opens the file itself, not through fixture::play, because it needs the open status
    // and the title.
    fixture::load_plugin();
    // After STREAMINFO, as encoders write it, or before it: the metadata
    // fails before STREAMINFO was read, and is read again all the same.
    for (const Case& c : cases) {
        for (const std::size_t at : {std::size_t{1}, std::size_t{0}}) {
            // The block list is read afresh each round, so a damaged block never carries over into
            // the next case.
            std::vector<fixture::RawBlock> blocks = fixture::metadata_blocks(f.bytes);
            blocks.insert(blocks.begin() + static_cast<std::ptrdiff_t>(at), c.block);
            const std::vector<std::uint8_t> bytes = fixture::with_metadata(f, blocks);
            testing::internal::CaptureStdout();
            standin::MediaFile file;
            const standin::OpenStatus status = file.open_memory(bytes.data(), bytes.size());
            std::vector<std::uint8_t> got;
            // Packets gather in got until a read returns 0 or less, to be compared as a whole.
            // After a failed open the loop does not run, and the assertion below reports the
            // status.
            while (status == standin::OpenStatus::kOk && file.read_packet(&got) > 0) {
            }
            // The capture ends before any assertion: one that left the test with it still running
            // would upset the next test that captures output.
            testing::internal::GetCapturedStdout();
            ASSERT_EQ(status, standin::OpenStatus::kOk) << c.what << ", block " << at;
            // Only the damaged block's title is ruled out; the test does not care which title is
            // given in its place.
            EXPECT_STRNE(file.context()->title, "Kept out") << c.what << ", block " << at;
            EXPECT_TRUE(got == ref.all_pcm()) << c.what << ", block " << at;
        }
    }
}

}  // namespace
