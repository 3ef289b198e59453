// Files that strangers made: whatever the bytes, the host sees a bounded
// number of packets, a negative end, and one release of its byte stream.
#include <gtest/gtest.h>

#include <functional>

#include "standin/driver/media_file.h"
#include "tests/support/fixture_encoder.h"
#include "tests/support/plugin_session.h"
#include "tests/support/reference_decoder.h"

namespace {

// Runs play with standard output captured into *console, so that the
// decoder's lines stay out of the test's output but not out of its failures.
template <typename Play>
auto captured(Play play, std::string* console) {
    // googletest takes one capture of standard output at a time, so play must not start one
    // itself, and two captured plays have to run one after the other.
    testing::internal::CaptureStdout();
    auto result = play();
    *console = testing::internal::GetCapturedStdout();
    return result;
}

// A case's name with what the plugin printed for it.
std::string described(const std::string& what, const std::string& console) {
    return what + (console.empty() ? std::string(" (nothing printed)") : " (printed: " + console + ")");
}

// Plays the bytes and checks the limits that hold for any input. The play may take one packet more
// than max_packets, so that an excess shows as a failed comparison and endless packets still come
// to a stop: with max_packets 0 the play ends after one packet at the latest, and that one packet
// already fails the test.
void expect_contained(const std::vector<std::uint8_t>& bytes, std::size_t max_packets, const std::string& what) {
    std::string console;
    const fixture::Play d =
        captured([&] { return fixture::play(bytes, fixture::up_to(static_cast<int>(max_packets) + 1)); }, &console);
    const std::string name = described(what, console);
    EXPECT_LE(d.packets.size(), max_packets) << name;
    EXPECT_EQ(d.misuses, 0) << name;
    if (bytes.size() <= 1024) {
        // Too short for the probe: the host never opens it.
        EXPECT_EQ(d.releases, 0) << name;
        return;
    }
    // From 1,025 bytes on the host opens the file, so the stream has to be released once even when
    // the open itself fails.
    EXPECT_LT(d.final_result, 0) << name;
    EXPECT_EQ(d.releases, 1) << name;
}

// Twelve frames, the last of 12,000 - 11 * 1,024 = 736 samples, behind a seek table, three tags
// and a padding block. The 1,200 bytes of padding put the end of the metadata past 1,024 bytes, so
// that cuts inside the metadata fall on both sides of the size at which the host starts to open
// files.
fixture::Fixture tagged() {
    fixture::StreamShape shape;
    shape.samples = 12000;
    shape.blocksize = 1024;
    shape.seek_point_spacing = 4096;
    shape.comments = {"TITLE=x", "ARTIST=\xC3\xA9", "DATE=2000"};
    fixture::RawBlock padding;
    padding.type = fixture::kBlockPadding;
    padding.payload.resize(1200);
    shape.extra_blocks = {padding};
    return fixture::make(shape);
}

// The longest cuts keep 8 bytes of the first frame, too few for a whole one, so no cut may yield a
// packet.
TEST(Hostile, CutAtEveryByteOfTheMetadata) {
    const fixture::Fixture f = tagged();
    for (std::size_t n = 0; n <= f.metadata_end + 8; ++n) {
        expect_contained(fixture::cut(f.bytes, n), 0, "cut at " + std::to_string(n));
    }
}

// Starts at byte 4, which leaves the fLaC marker whole. The bound is loose on purpose of the
// check: it asks that the play ends, not how many packets survive. With 12 frames, 24 packets pass
// and a 25th fails.
TEST(Hostile, EveryMetadataByteInverted) {
    const fixture::Fixture f = tagged();
    for (std::size_t at = 4; at < f.metadata_end; ++at) {
        std::vector<std::uint8_t> bytes = f.bytes;
        fixture::flip_byte(bytes, at);
        expect_contained(bytes, f.frame_offsets.size() * 2, "byte " + std::to_string(at));
    }
}

TEST(Hostile, FrameHeadersSubframesAndCrcsDamaged) {
    const fixture::Fixture f = tagged();
    const std::size_t frames = f.frame_offsets.size();
    // The first, a middle and the last frame: 0, 6 and 11 of 12.
    for (std::size_t k : {std::size_t{0}, frames / 2, frames - 1}) {
        const std::size_t start = f.frame_offsets[k];
        // The last frame has no successor to mark its end, so it runs to the end of the file.
        const std::size_t end = k + 1 < frames ? f.frame_offsets[k + 1] : f.bytes.size();
        // The first two bytes hold the sync code, the third the block size and sample rate codes,
        // the fifth starts the frame number, and the last two are the frame's CRC-16. The others
        // fall in the frame's body.
        for (std::size_t at : {start, start + 1, start + 2, start + 4, start + 8, (start + end) / 2, end - 2, end - 1}) {
            std::vector<std::uint8_t> bytes = f.bytes;
            fixture::flip_byte(bytes, at);
            expect_contained(bytes, frames, "frame " + std::to_string(k) + " byte " + std::to_string(at));
        }
    }
}

TEST(Hostile, CommentLengthsPointingPastTheBlock) {
    fixture::StreamShape shape;
    shape.samples = 5000;
    fixture::RawBlock lying = fixture::vorbis_comment_block({"TITLE=abc", "GENRE=def"});
    // The second entry's length claims far more than the block holds.
    const std::size_t second = 4 + 15 + 4 + 4 + 9;
    // 4 bytes of vendor length, 15 of vendor, 4 of count, 4 of the first entry's length and 9 of
    // "TITLE=abc" put the second length at offset 36. It is little-endian, so 09 00 00 00 becomes
    // FF FF 00 00: 65,535 bytes claimed where 9 follow.
    lying.payload[second] = 0xFF;
    lying.payload[second + 1] = 0xFF;
    shape.extra_blocks = {lying};
    expect_contained(fixture::make(shape).bytes, 1000, "lying entry length");
}

// Rewrites STREAMINFO's sample rate, channels, depth and total samples (bits
// 80 to 143 of the block, after the 8 bytes of marker and block header).
struct StreamInfoFields {
    std::uint32_t rate;
    // Held as the real values; the stream stores each less one, in 3 and 5 bits.
    unsigned channels, bits;
    // 36 bits in the stream, where 0 means that the length is not stated.
    std::uint64_t total;
};

// Needs STREAMINFO as the first block, with nothing before the marker. Bytes 18 to 25 are read
// big-endian into one 64-bit word, which splits from the top into 20, 3, 5 and 36 bits. 44,100 Hz,
// 2 channels, 16 bits and 9,000 samples read as 0x0AC442F000002328.
StreamInfoFields read_stream_info(const std::vector<std::uint8_t>& bytes) {
    std::uint64_t v = 0;
    for (std::size_t i = 18; i < 26; ++i) {
        v = (v << 8) | bytes[i];
    }
    return {static_cast<std::uint32_t>(v >> 44), static_cast<unsigned>((v >> 41) & 7) + 1,
            static_cast<unsigned>((v >> 36) & 31) + 1, v & 0xFFFFFFFFFull};
}

// The inverse of read_stream_info. Each field is masked to its width, so that a value too large
// for it cannot spill into its neighbour. The lowest byte goes to offset 25 and the highest to 18.
void write_stream_info(std::vector<std::uint8_t>& bytes, const StreamInfoFields& f) {
    const std::uint64_t v = (static_cast<std::uint64_t>(f.rate & 0xFFFFF) << 44) |
                            (static_cast<std::uint64_t>((f.channels - 1) & 7) << 41) |
                            (static_cast<std::uint64_t>((f.bits - 1) & 31) << 36) | (f.total & 0xFFFFFFFFFull);
    for (std::size_t i = 0; i < 8; ++i) {
        bytes[25 - i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

enum class Outcome {
    kOpenFails,      // read header fails
    kFramesRefused,  // it opens, and the first packet read fails
    kAsReference,    // it plays every frame as a bare libFLAC decode does
};

// One input and what must come of it. shape alters the stream before it is encoded, damage the
// bytes afterwards; either may be empty, and expect_outcome then skips that step.
struct HostileCase {
    const char* what;
    std::function<void(fixture::StreamShape&)> shape;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    Outcome outcome;
};

// Nine frames, the last of 9,000 - 8 * 1,024 = 808 samples.
fixture::StreamShape small_shape() {
    fixture::StreamShape shape;
    shape.samples = 9000;
    shape.blocksize = 1024;
    shape.seek_point_spacing = 2048;
    shape.comments = {"TITLE=t"};
    return shape;
}

// Plays the same bytes twice: straight through for the packets, then with seeks steered by the
// file's own bytes, which makes every run repeat the same calls.
void expect_outcome(const HostileCase& c) {
    fixture::StreamShape shape = small_shape();
    if (c.shape) {
        c.shape(shape);
    }
    std::vector<std::uint8_t> bytes = fixture::make(shape).bytes;
    if (c.damage) {
        c.damage(bytes);
    }
    std::string console;
    // The limit of 100 packets lies well above the nine frames of small_shape, so a play that goes
    // right reaches its end and gives a final result.
    const fixture::Play d = captured([&] { return fixture::play(bytes, fixture::up_to(100)); }, &console);
    // Seeks and timestamps too, as the fuzzer plays every input.
    std::string play_console;
    const fixture::Play played = captured(
        [&] { return fixture::play(bytes, fixture::steered_by(bytes.data(), bytes.size())); }, &play_console);
    const std::string what = described(c.what, console);
    EXPECT_EQ(fixture::fault_in(played), "") << what;
    EXPECT_EQ(d.releases, 1) << what;
    EXPECT_EQ(d.misuses, 0) << what;
    EXPECT_LT(d.final_result, 0) << what;
    // Checked both ways: an open that should fail must fail, and one that should succeed must not
    // fail.
    EXPECT_EQ(played.header_result < 0, c.outcome == Outcome::kOpenFails) << what;
    if (c.outcome != Outcome::kAsReference) {
        EXPECT_TRUE(d.packets.empty()) << what;
        return;
    }
    // The reference decodes the damaged bytes, not the original signal, so both decoders face the
    // same lie.
    const fixture::ReferenceStream ref = fixture::reference_decode(bytes);
    // Stops here on a mismatch, because the loop below indexes both lists by the packet count.
    ASSERT_EQ(d.packets.size(), ref.frames.size()) << what;
    for (std::size_t i = 0; i < d.packets.size(); ++i) {
        EXPECT_EQ(d.packets[i], ref.frames[i].pcm) << what << ", packet " << i;
    }
    // Two empty results would compare equal above, so at least one packet is asked for.
    EXPECT_FALSE(d.packets.empty()) << what;
}

std::function<void(std::vector<std::uint8_t>&)> stream_info_says(std::function<void(StreamInfoFields&)> lie) {
    // The lambda outlives this call inside a HostileCase, so it keeps its own copy of lie.
    return [lie](std::vector<std::uint8_t>& bytes) {
        StreamInfoFields f = read_stream_info(bytes);
        lie(f);
        write_stream_info(bytes, f);
    };
}

fixture::RawBlock block(std::uint8_t type, std::vector<std::uint8_t> payload) {
    fixture::RawBlock b;
    b.type = type;
    b.payload = std::move(payload);
    return b;
}

TEST(Hostile, StreamInfoThatLiesAndBlocksOfEveryKind) {
    const HostileCase cases[] = {
        {"rate 48000 for frames of 44100", nullptr, stream_info_says([](StreamInfoFields& f) { f.rate = 48000; }),
         Outcome::kFramesRefused},
        {"rate 0", nullptr, stream_info_says([](StreamInfoFields& f) { f.rate = 0; }), Outcome::kOpenFails},
        {"1 channel for frames of 2", nullptr, stream_info_says([](StreamInfoFields& f) { f.channels = 1; }),
         Outcome::kFramesRefused},
        {"8 channels for frames of 2", nullptr, stream_info_says([](StreamInfoFields& f) { f.channels = 8; }),
         Outcome::kFramesRefused},
        {"8 bits for frames of 16", nullptr, stream_info_says([](StreamInfoFields& f) { f.bits = 8; }),
         Outcome::kFramesRefused},
        {"24 bits for frames of 16", nullptr, stream_info_says([](StreamInfoFields& f) { f.bits = 24; }),
         Outcome::kFramesRefused},
        {"twice the samples", nullptr, stream_info_says([](StreamInfoFields& f) { f.total *= 2; }),
         Outcome::kAsReference},
        {"half the samples", nullptr, stream_info_says([](StreamInfoFields& f) { f.total /= 2; }),
         Outcome::kAsReference},
        {"2^36 - 1 samples", nullptr, stream_info_says([](StreamInfoFields& f) { f.total = 0xFFFFFFFFFull; }),
         Outcome::kAsReference},
        {"8 channels at blocksize 65,535",
         [](fixture::StreamShape& s) {
             // Two frames, of 65,535 and 4,465 samples. The first makes a packet of 65,535 * 8 * 2
             // = 1,048,560 bytes.
             s.channels = 8;
             s.blocksize = 65535;
             s.samples = 70000;
         },
         nullptr, Outcome::kAsReference},
        {"PICTURE, CUESHEET, APPLICATION and unknown blocks",
         [](fixture::StreamShape& s) {
             // The payloads are filler, not valid pictures or cue sheets, and the last block is
             // empty: the audio must play whatever they hold.
             s.extra_blocks = {block(fixture::kBlockPicture, std::vector<std::uint8_t>(40, 0x41)),
                               block(fixture::kBlockCueSheet, std::vector<std::uint8_t>(30, 0xFF)),
                               block(fixture::kBlockApplication, {'a', 'b', 'c', 'd', 0, 1}),
                               block(9, {1, 2, 3}), block(126, {})};
         },
         nullptr, Outcome::kAsReference},
        {"comment vendor length past the block",
         [](fixture::StreamShape& s) {
             // Drops the tags of small_shape, so that the crafted block takes their place.
             s.comments.clear();
             fixture::RawBlock c = fixture::vorbis_comment_block({"TITLE=x"});
             // The top byte of the little-endian vendor length: 15 becomes 0x7F00000F, about two
             // thousand million bytes.
             c.payload[3] = 0x7F;
             s.extra_blocks = {c};
         },
         nullptr, Outcome::kAsReference},
        {"comment count of 2^32 - 1",
         [](fixture::StreamShape& s) {
             s.comments.clear();
             fixture::RawBlock c = fixture::vorbis_comment_block({"TITLE=x"});
             // The count follows the vendor's length and text, at 4 + 15 = 19; setting bytes 19 to
             // 22 turns 1 into 4,294,967,295.
             const std::size_t count_at = 4 + std::string("fixture encoder").size();
             for (std::size_t i = 0; i < 4; ++i) {
                 c.payload[count_at + i] = 0xFF;
             }
             s.extra_blocks = {c};
         },
         nullptr, Outcome::kAsReference},
    };
    for (const HostileCase& c : cases) {
        expect_outcome(c);
    }
}

// Plays the file and hands over the context as read header left it.
template <typename Check>
void with_opened(const std::vector<std::uint8_t>& bytes, Check check) {
    fixture::load_plugin();
    standin::MediaFile file;
    ASSERT_EQ(file.open_memory(bytes.data(), bytes.size()), standin::OpenStatus::kOk);
    // Runs before the first packet is read, so that check sees what the open alone has filled in.
    check(*file.context());
    std::vector<std::uint8_t> pcm;
    while (file.read_packet(&pcm) > 0) {
    }
    file.close();
    EXPECT_EQ(file.stream_releases(), 1);
}

TEST(Hostile, TenThousandEntriesAndAOneMebibyteValue) {
    fixture::StreamShape shape = small_shape();
    shape.comments.clear();
    for (int i = 0; i < 10000; ++i) {
        shape.comments.push_back("X" + std::to_string(i) + "=filler");
    }
    // The long value and the title come after all the fillers, so the title is found only if the
    // reader gets through every entry and past the mebibyte.
    shape.comments.push_back("ARTIST=" + std::string(1 << 20, 'a'));
    shape.comments.push_back("TITLE=last of many");
    const fixture::Fixture f = fixture::make(shape);
    with_opened(f.bytes, [](const HostFormatContext& ctx) {
        EXPECT_STREQ(ctx.title, "last of many");
        // Every field takes at most 255 bytes and its terminator.
        EXPECT_EQ(std::string(ctx.artist), std::string(255, 'a'));
    });
    EXPECT_EQ(fixture::play(f.bytes).all_pcm(), fixture::packed_pcm(f.pcm.data(), f.pcm.size(), 16));
}

TEST(Hostile, InvalidUtf8InEveryTag) {
    // Bytes no UTF-8 reading can take: a byte that never starts a character,
    // a lone continuation, a sequence cut short, a lead without its
    // continuation, the old five-byte form.
    const char* const invalid[] = {"\xFF", "\x80", "\xE2\x82", "\xC3", "\xF8\x88\x80\x80\x80"};
    for (const char* bad : invalid) {
        fixture::StreamShape shape = small_shape();
        shape.comments.clear();
        for (const char* name : {"TITLE", "ARTIST", "ALBUM", "COMMENT", "DATE", "TRACKNUMBER", "GENRE"}) {
            // The valid digits around the bad bytes matter: a reader that took the leading 1 of
            // DATE or TRACKNUMBER would set the field to 1 instead of leaving 0. The 2 also
            // follows the cut sequences with a byte that cannot continue them.
            shape.comments.push_back(std::string(name) + "=1" + bad + "2");
        }
        with_opened(fixture::make(shape).bytes, [](const HostFormatContext& ctx) {
            // A value that is not UTF-8 is skipped: the fields stay as the host gave them.
            EXPECT_STREQ(ctx.title, "");
            EXPECT_STREQ(ctx.artist, "");
            EXPECT_STREQ(ctx.album, "");
            EXPECT_STREQ(ctx.comment, "");
            EXPECT_STREQ(ctx.genre, "");
            EXPECT_EQ(ctx.year, 0);
            EXPECT_EQ(ctx.track, 0);
        });
    }
}

TEST(Hostile, FilesOfNoneToElevenHundredBytes) {
    fixture::StreamShape shape;
    shape.samples = 600;
    shape.blocksize = 64;
    const fixture::Fixture f = fixture::make(shape);
    // Otherwise the longest cuts would be the whole stream and test nothing.
    ASSERT_GT(f.bytes.size(), 1100u);
    std::vector<std::uint8_t> marker_and_zeros = {'f', 'L', 'a', 'C'};
    // Zeros after the marker read as a STREAMINFO header of length 0, so no size may yield a
    // packet.
    marker_and_zeros.resize(1100, 0);
    for (std::size_t n = 0; n <= 1100; ++n) {
        const std::string what = std::to_string(n) + " bytes";
        expect_contained(fixture::cut(f.bytes, n), f.frame_offsets.size(), "stream cut to " + what);
        expect_contained(fixture::cut(marker_and_zeros, n), 0, "fLaC and zeros, " + what);
    }
    expect_contained({'f', 'L', 'a', 'C'}, 0, "fLaC alone");
}

}  // namespace
