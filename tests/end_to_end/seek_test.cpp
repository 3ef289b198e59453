// Seeking through the built module: the delivery from a seek on is the
// reference's PCM from the target sample on, whatever the block size, the
// depth, the seek table, and whatever came before the seek (a seek libFLAC
// cannot carry out, a decoding error, the end of the stream).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "standin/ctformat/standin_format.h"
#include "tests/support/fixture_encoder.h"
#include "tests/support/plugin_session.h"
#include "tests/support/reference_decoder.h"

namespace {

// Host seek units per second, and a timestamp that designates exactly this
// sample of a 44.1 kHz stream: samples that are multiples of 441 are whole
// numbers of units.
constexpr std::int64_t kUnits = 100000;
std::int64_t timestamp_of(std::uint64_t sample) { return static_cast<std::int64_t>(sample / 441 * 1000); }
std::uint64_t on_grid(std::uint64_t sample) { return sample / 441 * 441; }

std::size_t frame_bytes(const fixture::ReferenceStream& ref) { return ref.channels * (ref.bits == 8 ? 1u : 2u); }

// The reference's PCM from a sample on.
std::vector<std::uint8_t> from_sample(const fixture::ReferenceStream& ref, std::uint64_t sample) {
    const std::vector<std::uint8_t> all = ref.all_pcm();
    return {all.begin() + static_cast<long>(sample * frame_bytes(ref)), all.end()};
}

// Everything the file delivers from where it stands, at most max_bytes.
std::vector<std::uint8_t> play_on(standin::MediaFile& file, std::size_t max_bytes = SIZE_MAX) {
    std::vector<std::uint8_t> out;
    while (out.size() < max_bytes && file.read_packet(&out) > 0) {
    }
    return out;
}

// Seeks to each target in turn, checking the delivery from there (the whole
// rest, or its first bytes when a later seek follows).
void check_seeks(const std::vector<std::uint8_t>& bytes, const fixture::ReferenceStream& ref,
                 const std::vector<std::uint64_t>& targets, const std::string& what) {
    fixture::load_plugin();
    standin::MediaFile file;
    ASSERT_EQ(file.open_memory(bytes.data(), bytes.size()), standin::OpenStatus::kOk) << what;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const std::uint64_t target = targets[i];
        EXPECT_EQ(file.seek(timestamp_of(target)), 0);
        EXPECT_EQ(file.context()->seek_record->seek_timestamp, timestamp_of(target));
        const std::vector<std::uint8_t> want = from_sample(ref, target);
        const bool last = i + 1 == targets.size();
        const std::vector<std::uint8_t> got = play_on(file, last ? SIZE_MAX : 3 * 16384 * frame_bytes(ref));
        ASSERT_FALSE(got.empty()) << what << ", seek to sample " << target;
        const std::size_t n = last ? want.size() : std::min(got.size(), want.size());
        EXPECT_EQ(got.size() >= n, true) << what << ", seek to sample " << target;
        EXPECT_TRUE(std::equal(want.begin(), want.begin() + static_cast<long>(n), got.begin()))
            << what << ", seek to sample " << target;
        if (last) {
            EXPECT_EQ(got.size(), want.size()) << what << ", seek to sample " << target;
        }
    }
}

fixture::Fixture stream(unsigned blocksize, unsigned bits, unsigned seek_spacing) {
    fixture::StreamShape shape;
    shape.bits = bits;
    shape.blocksize = blocksize;
    shape.samples = 6 * blocksize + 1000;  // the last frame holds 1,000 samples
    shape.seek_point_spacing = seek_spacing;
    return fixture::make(shape);
}

TEST(Seek, ResumesAtTheTargetSample) {
    for (unsigned blocksize : {1152u, 4096u, 4608u, 16384u}) {
        for (unsigned bits : {16u, 24u}) {
            for (unsigned spacing : {0u, 4410u}) {
                const fixture::Fixture f = stream(blocksize, bits, spacing);
                const fixture::ReferenceStream ref = fixture::reference_decode(f.bytes);
                ASSERT_TRUE(ref.ok);
                const std::uint64_t total = ref.total_samples;
                const std::string what = "blocks of " + std::to_string(blocksize) + ", " + std::to_string(bits) +
                                         " bits, " + (spacing ? "with" : "without") + " a seek table";
                // The middle, the start (a frame's first sample), backwards, and
                // the last frame (its 1,000 samples begin at total - 1,000).
                check_seeks(f.bytes, ref, {on_grid(total / 2), 0, on_grid(total / 5), on_grid(total - 500)}, what);
            }
        }
    }
}

TEST(Seek, OutsideTheStreamGoesToTheStart) {
    const fixture::Fixture f = stream(4096, 16, 0);
    const fixture::ReferenceStream ref = fixture::reference_decode(f.bytes);
    fixture::load_plugin();
    for (std::int64_t timestamp : {std::int64_t{-1}, static_cast<std::int64_t>(ref.total_samples) * kUnits / 44100 + 1,
                                   kUnits * 1000}) {
        standin::MediaFile file;
        ASSERT_EQ(file.open_memory(f.bytes.data(), f.bytes.size()), standin::OpenStatus::kOk);
        EXPECT_EQ(file.seek(timestamp), 0);
        EXPECT_TRUE(play_on(file) == ref.all_pcm()) << "timestamp " << timestamp;
    }
}

// The stream with every seek point but the first naming the byte offset
// that wrong gives it.
std::vector<std::uint8_t> with_seek_offsets(const fixture::Fixture& f,
                                            std::uint64_t (*wrong)(std::size_t point, std::size_t file_size)) {
    std::vector<std::uint8_t> bytes = f.bytes;
    std::size_t at = 4;
    for (;;) {
        const std::uint8_t type = bytes[at] & 0x7F;
        const bool last = (bytes[at] & 0x80) != 0;
        const std::size_t length = (std::size_t{bytes[at + 1]} << 16) | (std::size_t{bytes[at + 2]} << 8) | bytes[at + 3];
        if (type == fixture::kBlockSeekTable) {
            for (std::size_t point = 1; point < length / 18; ++point) {
                std::uint8_t* offset = &bytes[at + 4 + point * 18 + 8];
                const std::uint64_t value = wrong(point, f.bytes.size());
                for (int i = 0; i < 8; ++i) {
                    offset[i] = static_cast<std::uint8_t>(value >> (56 - 8 * i));
                }
            }
            return bytes;
        }
        if (last) {
            ADD_FAILURE() << "no seek table";
            return bytes;
        }
        at += 4 + length;
    }
}

// Wrong byte offsets within the file: libFLAC's search, bounded by them,
// fails for most targets.
std::vector<std::uint8_t> with_wrong_seek_offsets(const fixture::Fixture& f) {
    return with_seek_offsets(f, [](std::size_t point, std::size_t size) -> std::uint64_t { return size / 3 * (point % 3); });
}

TEST(SeekRecovery, ASeekLibflacFailsStillResumesAtTheTargetAndTheFilePlaysOn) {
    fixture::StreamShape shape;
    shape.samples = 441000;
    shape.seek_point_spacing = 22050;
    const fixture::Fixture f = fixture::make(shape);
    const fixture::ReferenceStream ref = fixture::reference_decode(f.bytes);
    ASSERT_TRUE(ref.ok);
    std::vector<std::uint64_t> targets;
    for (int i = 1; i <= 13; ++i) {
        targets.push_back(on_grid(ref.total_samples * static_cast<unsigned>(i) / 14));
    }
    targets.push_back(0);
    targets.push_back(on_grid(ref.total_samples / 2));
    check_seeks(with_wrong_seek_offsets(f), ref, targets, "wrong seek offsets");
    // Offsets the host cannot be asked for (2 GiB and up) are refused to
    // libFLAC, not passed on as a host failure.
    check_seeks(with_seek_offsets(f, [](std::size_t point, std::size_t) -> std::uint64_t {
                    return (std::uint64_t{3} << 30) + point;
                }),
                ref, targets, "seek offsets past 2 GiB");
}

TEST(SeekRecovery, ASeekReadsFromNearWhereItLands) {
    // A seek libFLAC carries out reads around the target only; one it fails
    // decodes again from the last intact frame when the target lies ahead of
    // it, not from the first frame.
    fixture::StreamShape shape;
    shape.samples = 441000;
    shape.seek_point_spacing = 22050;
    const fixture::Fixture f = fixture::make(shape);
    const fixture::ReferenceStream ref = fixture::reference_decode(f.bytes);
    ASSERT_TRUE(ref.ok);
    const std::vector<std::uint8_t> wrong = with_wrong_seek_offsets(f);
    struct Case {
        const char* what;
        const std::vector<std::uint8_t>& bytes;
        unsigned played_percent, target_percent;
    };
    const Case cases[] = {
        {"found, from the start", f.bytes, 0, 95},
        {"found, back from late", f.bytes, 80, 55},
        {"failed, ahead of the last intact frame", wrong, 80, 95},
    };
    for (const Case& c : cases) {
        fixture::load_plugin();
        standin::MediaFile file;
        ASSERT_EQ(file.open_memory(c.bytes.data(), c.bytes.size()), standin::OpenStatus::kOk) << c.what;
        play_on(file, ref.total_samples * frame_bytes(ref) * c.played_percent / 100 + 1);
        const std::uint64_t before = standin_byte_bytes_read(&file.context()->byte_stream);
        const std::uint64_t target = on_grid(ref.total_samples * c.target_percent / 100);
        EXPECT_EQ(file.seek(timestamp_of(target)), 0) << c.what;
        // The rest of the target frame, and the frame after it.
        const std::vector<std::uint8_t> got = play_on(file, 4096 * frame_bytes(ref) + 1);
        const std::vector<std::uint8_t> want = from_sample(ref, target);
        ASSERT_FALSE(got.empty()) << c.what;
        EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin())) << c.what;
        EXPECT_LT(standin_byte_bytes_read(&file.context()->byte_stream) - before, c.bytes.size() / 4) << c.what;
    }
}

TEST(SeekRecovery, DecodingAgainFromTheFirstFrameSkipsTheMetadata) {
    // An APPLICATION block that holds a whole frame of another stream, the
    // one with the target's number: after the whole file, a seek back that
    // libFLAC fails decodes again from the first frame, never from the
    // metadata.
    fixture::StreamShape shape;
    shape.samples = 441000;
    shape.seek_point_spacing = 22050;
    shape.seed = 2;
    const fixture::Fixture other = fixture::make(shape);
    const std::uint64_t target = on_grid(shape.samples * 95 / 100);
    const std::size_t k = target / 4096;
    fixture::RawBlock application;
    application.type = fixture::kBlockApplication;
    application.payload = {'t', 'e', 's', 't'};
    application.payload.insert(application.payload.end(), other.bytes.begin() + static_cast<long>(other.frame_offsets[k]),
                               other.bytes.begin() + static_cast<long>(other.frame_offsets[k + 1]));
    shape.seed = 1;
    shape.extra_blocks = {application};
    const fixture::Fixture f = fixture::make(shape);
    const fixture::ReferenceStream ref = fixture::reference_decode(f.bytes);
    ASSERT_TRUE(ref.ok);
    const std::vector<std::uint8_t> bytes = with_wrong_seek_offsets(f);
    fixture::load_plugin();
    standin::MediaFile file;
    ASSERT_EQ(file.open_memory(bytes.data(), bytes.size()), standin::OpenStatus::kOk);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(play_on(file) == ref.all_pcm());
    EXPECT_EQ(file.seek(timestamp_of(target)), 0);
    EXPECT_TRUE(play_on(file) == from_sample(ref, target));
    testing::internal::GetCapturedStdout();
}

TEST(SeekRecovery, SeeksAfterADecodingErrorBackBeforeItAndOnPastIt) {
    const fixture::Fixture f = stream(4096, 16, 4410);
    const fixture::ReferenceStream ref = fixture::reference_decode(f.bytes);
    struct Case {
        const char* what;
        std::vector<std::size_t> damaged;
        int packets;  // read before the seeks
        std::vector<std::uint64_t> targets;
    };
    const Case cases[] = {
        // Frames 0 and 1, frame 2's silence, frames 3 and 4.
        {"after the damage", {2}, 5, {on_grid(4096), on_grid(5 * 4096)}},
        // Frame 3 waits behind frame 2's silence; libFLAC's seek into the
        // damaged frame fails.
        {"a frame pending", {2}, 3, {on_grid(2 * 4096 + 1000)}},
        // Frame 3's silence and frame 4 wait behind frame 2's.
        {"silence pending", {2, 3}, 3, {on_grid(5 * 4096)}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> damaged = f.bytes;
        for (std::size_t k : c.damaged) {
            fixture::flip_byte(damaged, f.frame_offsets[k + 1] - 1);  // in its CRC-16
        }
        fixture::load_plugin();
        standin::MediaFile file;
        ASSERT_EQ(file.open_memory(damaged.data(), damaged.size()), standin::OpenStatus::kOk);
        testing::internal::CaptureStdout();
        std::vector<std::uint8_t> pcm;
        for (int i = 0; i < c.packets; ++i) {
            ASSERT_GT(file.read_packet(&pcm), 0) << c.what;
        }
        for (std::uint64_t target : c.targets) {
            EXPECT_EQ(file.seek(timestamp_of(target)), 0);
            std::vector<std::uint8_t> want = from_sample(ref, target);
            for (std::size_t k : c.damaged) {
                // A damaged frame's place is silence.
                const std::uint64_t begin = std::max<std::uint64_t>(k * 4096, target);
                const std::uint64_t end = (k + 1) * 4096;
                if (begin < end) {
                    std::fill(want.begin() + static_cast<long>((begin - target) * 4),
                              want.begin() + static_cast<long>((end - target) * 4), 0);
                }
            }
            const std::vector<std::uint8_t> got = play_on(file);
            EXPECT_EQ(got.size(), want.size()) << c.what << ", seek to sample " << target;
            EXPECT_TRUE(got == want) << c.what << ", seek to sample " << target << ", first difference at byte "
                                     << (std::mismatch(got.begin(), got.end(), want.begin(), want.end()).first - got.begin());
        }
        testing::internal::GetCapturedStdout();
    }
}

TEST(SeekRecovery, SeekingBackAfterTheEnd) {
    const fixture::Fixture f = stream(4096, 16, 0);
    const fixture::ReferenceStream ref = fixture::reference_decode(f.bytes);
    std::vector<std::uint8_t> id3v1 = f.bytes;
    std::string tag = "TAG";
    tag.resize(128, ' ');
    id3v1.insert(id3v1.end(), tag.begin(), tag.end());
    for (const auto& bytes : {f.bytes, id3v1}) {
        const std::string what = bytes.size() == f.bytes.size() ? "plain" : "an ID3v1 tag after the audio";
        fixture::load_plugin();
        standin::MediaFile file;
        ASSERT_EQ(file.open_memory(bytes.data(), bytes.size()), standin::OpenStatus::kOk);
        testing::internal::CaptureStdout();
        EXPECT_TRUE(play_on(file) == ref.all_pcm()) << what;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << what;
        std::vector<std::uint8_t> pcm;
        EXPECT_EQ(file.read_packet(&pcm), -1) << what;
        for (std::uint64_t target : {on_grid(ref.total_samples / 3), std::uint64_t{0}}) {
            EXPECT_EQ(file.seek(timestamp_of(target)), 0);
            EXPECT_TRUE(play_on(file) == from_sample(ref, target)) << what << ", seek to sample " << target;
        }
    }
}

TEST(SeekRecovery, EverySeekLandsAfterAPlayToTheEndOrAFewPacketsIntoDamageOrACutFile) {
    // What a play from the target gives, a damaged frame's place as silence
    // and a cut frame and everything after it gone, whatever came before the
    // seek: the whole stream played, or a few packets.
    struct Case {
        const char* what;
        unsigned blocksize;
        std::vector<std::size_t> damaged;  // CRC-16 inverted
        std::size_t cut_into_frame;        // 0: not cut
        std::size_t cut_bytes;             // into that frame's header
        std::vector<std::size_t> target_frames;
    };
    std::vector<Case> cases = {
        {"blocks of 16,384, a damaged frame", 16384, {3}, 0, 0, {3, 2, 4, 0, 3}},
        {"blocks of 4,096, two damaged frames", 4096, {2, 3}, 0, 0, {2, 3, 1, 4}},
    };
    for (std::size_t cut : {2u, 3u, 4u, 5u}) {
        cases.push_back({"cut into a frame header", 4096, {}, 5, cut, {1, 4, 0}});
    }
    for (const Case& c : cases) {
        const fixture::Fixture f = stream(c.blocksize, 16, 0);
        const fixture::ReferenceStream ref = fixture::reference_decode(f.bytes);
        ASSERT_TRUE(ref.ok);
        std::vector<std::uint8_t> bytes = f.bytes;
        for (std::size_t k : c.damaged) {
            bytes[fixture::frame_end(f, k) - 1] ^= 0x01;
        }
        std::vector<std::uint8_t> timeline = ref.pcm_with_silence(c.damaged);
        if (c.cut_into_frame > 0) {
            bytes = fixture::cut(bytes, f.frame_offsets[c.cut_into_frame] + c.cut_bytes);
            timeline.resize(c.cut_into_frame * c.blocksize * frame_bytes(ref));
        }
        for (int played : {-1, 2}) {  // -1: to the end
            fixture::load_plugin();
            standin::MediaFile file;
            ASSERT_EQ(file.open_memory(bytes.data(), bytes.size()), standin::OpenStatus::kOk) << c.what;
            testing::internal::CaptureStdout();
            std::vector<std::uint8_t> pcm;
            for (int i = 0; played < 0 || i < played; ++i) {
                if (file.read_packet(&pcm) <= 0) {
                    break;
                }
            }
            // Collected, since a failure printed now would go to the captured console.
            std::vector<std::string> faults;
            for (std::size_t k : c.target_frames) {
                const std::uint64_t target = on_grid(k * c.blocksize + c.blocksize / 3);
                file.seek(timestamp_of(target));
                const std::vector<std::uint8_t> want(timeline.begin() + static_cast<long>(target * frame_bytes(ref)),
                                                     timeline.end());
                const std::vector<std::uint8_t> got = play_on(file);
                if (got != want) {
                    faults.push_back(std::string(c.what) + " (" + std::to_string(c.cut_bytes) + "), played " +
                                     std::to_string(played) + ", seek to sample " + std::to_string(target) + ": " +
                                     std::to_string(got.size()) + " bytes, not " + std::to_string(want.size()) +
                                     (got.size() == want.size() ? " (others)" : ""));
                }
            }
            testing::internal::GetCapturedStdout();
            for (const std::string& fault : faults) {
                ADD_FAILURE() << fault;
            }
        }
    }
}

TEST(SeekCounted, ASeekInAStreamWhoseFramesAreCountedLandsAtItsTargetReadingAboutAFrame) {
    // 65,536-sample frames, which STREAMINFO states as 0: libFLAC's frame
    // numbers say nothing, and its search is not used. Seeks from the open,
    // after some packets, back, and onto a frame's first sample each begin
    // at their target, with no empty packet, and read a few frames' bytes
    // whatever the length.
    for (const bool stated : {true, false}) {
        fixture::StreamShape shape = fixture::shaped(16, 2, 65536, 65536 * 12 + 3000, stated);
        const fixture::Fixture f = fixture::make_verbatim(shape);
        const fixture::ReferenceStream ref = fixture::reference_decode(f.bytes);
        ASSERT_TRUE(ref.ok);
        const std::size_t frame = f.frame_offsets[1] - f.frame_offsets[0];
        fixture::load_plugin();
        standin::MediaFile file;
        ASSERT_EQ(file.open_memory(f.bytes.data(), f.bytes.size()), standin::OpenStatus::kOk);
        struct Step {
            int packets_before;
            std::uint64_t target;
        };
        const Step steps[] = {{0, on_grid(9 * 65536 + 777)}, {2, on_grid(3 * 65536 + 100)},
                              {1, on_grid(11 * 65536 + 40000)}, {0, on_grid(65536 / 2)}, {3, 0}};
        for (const Step& step : steps) {
            std::vector<std::uint8_t> pcm;
            for (int i = 0; i < step.packets_before; ++i) {
                file.read_packet(&pcm);
            }
            const std::uint64_t before = standin_byte_bytes_read(&file.context()->byte_stream);
            EXPECT_EQ(file.seek(timestamp_of(step.target)), 0);
            std::vector<std::uint8_t> first;
            ASSERT_GT(file.read_packet(&first), 0) << "seek to sample " << step.target;
            EXPECT_LE(standin_byte_bytes_read(&file.context()->byte_stream) - before, 6 * frame)
                << (stated ? "stated" : "unstated") << ", seek to sample " << step.target;
            const std::vector<std::uint8_t> want = from_sample(ref, step.target);
            std::vector<std::uint8_t> got = first;
            const std::vector<std::uint8_t> rest = play_on(file);
            got.insert(got.end(), rest.begin(), rest.end());
            EXPECT_TRUE(got == want) << (stated ? "stated" : "unstated") << ", seek to sample " << step.target;
            file.seek(timestamp_of(step.target));  // the next step's packets come from here
        }
    }
}

TEST(SeekCounted, ASeekOntoAFrameBoundaryGivesNoEmptyPacket) {
    // At 32,768 Hz a frame of 65,536 samples lasts 2 s, 200,000 host units,
    // so a timestamp can name a frame's first sample exactly.
    fixture::StreamShape shape = fixture::shaped(16, 2, 65536, 65536 * 5 + 100);
    shape.sample_rate = 32768;
    const fixture::Fixture f = fixture::make_verbatim(shape);
    const fixture::ReferenceStream ref = fixture::reference_decode(f.bytes);
    ASSERT_TRUE(ref.ok);
    fixture::load_plugin();
    for (int frame : {1, 3, 4}) {
        standin::MediaFile file;
        ASSERT_EQ(file.open_memory(f.bytes.data(), f.bytes.size()), standin::OpenStatus::kOk);
        std::vector<std::uint8_t> pcm;
        file.read_packet(&pcm);
        EXPECT_EQ(file.seek(std::int64_t{200000} * frame), 0);
        std::vector<std::uint8_t> got;
        int packets = 0;
        for (int size; (size = file.read_packet(&got)) >= 0; ++packets) {
            EXPECT_GT(size, 0) << "frame " << frame << ", packet " << packets;
        }
        EXPECT_TRUE(got == from_sample(ref, 65536u * static_cast<unsigned>(frame))) << "frame " << frame;
        EXPECT_EQ(packets, 5 - frame + 1) << "frame " << frame;
    }
}

TEST(SeekRecovery, SeeksLandAfterLibflacGaveUpOnAFrame) {
    // VERBATIM frames of 4,410 samples, whose headers take 8 bytes; frame 3's
    // first subframe claims 16 wasted bits of 16, on which libFLAC gives up
    // without a word. Seeks into its place, before it and past it, after a
    // play to the end, each give what a play from there gives.
    const fixture::Fixture f = fixture::make_verbatim(fixture::shaped(16, 2, 4410, 4410 * 8));
    const fixture::ReferenceStream ref = fixture::reference_decode(f.bytes);
    ASSERT_TRUE(ref.ok);
    std::vector<std::uint8_t> bytes = f.bytes;
    fixture::claim_wasted_bits(bytes, f, 3, 16);
    const std::vector<std::uint8_t> timeline = ref.pcm_with_silence({3});
    fixture::load_plugin();
    standin::MediaFile file;
    ASSERT_EQ(file.open_memory(bytes.data(), bytes.size()), standin::OpenStatus::kOk);
    testing::internal::CaptureStdout();
    const std::vector<std::uint8_t> whole = play_on(file);
    std::vector<std::string> faults;
    if (whole != timeline) {
        faults.push_back("the play to the end");
    }
    for (std::uint64_t target : {3 * 4410 + 882, 882, 6 * 4410 + 441, 3 * 4410}) {
        file.seek(timestamp_of(target));
        const std::vector<std::uint8_t> got = play_on(file);
        if (got != std::vector<std::uint8_t>(timeline.begin() + static_cast<long>(target * frame_bytes(ref)), timeline.end())) {
            faults.push_back("the seek to sample " + std::to_string(target));
        }
    }
    testing::internal::GetCapturedStdout();
    for (const std::string& fault : faults) {
        ADD_FAILURE() << fault;
    }
}

}  // namespace
