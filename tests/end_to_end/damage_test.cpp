// Damaged files through the built module: every intact frame arrives as the
// reference decodes it, and the place of every damaged frame is silence of
// exactly its length, so the timeline holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "tests/support/fixture_encoder.h"
#include "tests/support/plugin_session.h"
#include "tests/support/reference_decoder.h"

namespace {

struct Damaged {
    std::vector<std::uint8_t> bytes;
    std::vector<std::size_t> frames;  // the frames whose place must be silence
};

using Damage = std::function<Damaged(const fixture::Fixture&)>;

std::size_t frame_end(const fixture::Fixture& f, std::size_t k) {
    return k + 1 < f.frame_offsets.size() ? f.frame_offsets[k + 1] : f.bytes.size();
}

// One bit inverted in the middle of frame k.
Damage bit_in_frame(std::size_t (*which)(std::size_t frames)) {
    return [which](const fixture::Fixture& f) {
        const std::size_t k = which(f.frame_offsets.size());
        Damaged d{f.bytes, {k}};
        d.bytes[(f.frame_offsets[k] + frame_end(f, k)) / 2] ^= 0x10;
        return d;
    };
}

// Which frames a damaged byte range [begin, end) touches.
std::vector<std::size_t> frames_touched(const fixture::Fixture& f, std::size_t begin, std::size_t end) {
    std::vector<std::size_t> out;
    for (std::size_t k = 0; k < f.frame_offsets.size(); ++k) {
        if (f.frame_offsets[k] < end && frame_end(f, k) > begin) {
            out.push_back(k);
        }
    }
    return out;
}

std::vector<std::uint8_t> expected_delivery(const fixture::ReferenceStream& ref,
                                            const std::vector<std::size_t>& silent) {
    const std::uint8_t rest = ref.bits == 8 ? 0x80 : 0x00;
    std::vector<std::uint8_t> out;
    for (std::size_t k = 0; k < ref.frames.size(); ++k) {
        const std::vector<std::uint8_t>& pcm = ref.frames[k].pcm;
        if (std::find(silent.begin(), silent.end(), k) != silent.end()) {
            out.insert(out.end(), pcm.size(), rest);
        } else {
            out.insert(out.end(), pcm.begin(), pcm.end());
        }
    }
    return out;
}

// The first frame of the reference whose bytes differ, for the message.
std::string first_difference(const fixture::ReferenceStream& ref, const std::vector<std::uint8_t>& got,
                             const std::vector<std::uint8_t>& want) {
    std::size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) {
        ++at;
    }
    std::size_t offset = 0;
    for (std::size_t k = 0; k < ref.frames.size(); ++k) {
        offset += ref.frames[k].pcm.size();
        if (at < offset) {
            return "first difference in frame " + std::to_string(k) + " (byte " + std::to_string(at) + ")";
        }
    }
    return "first difference at byte " + std::to_string(at) + ", past the reference's end";
}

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
             const std::size_t begin = f.bytes.size() / 2 / 4096 * 4096;
             Damaged d{f.bytes, frames_touched(f, begin, begin + 4096)};
             std::fill(d.bytes.begin() + static_cast<long>(begin), d.bytes.begin() + static_cast<long>(begin + 4096), 0);
             return d;
         }},
        {"garbage between two frames", 16,
         [](const fixture::Fixture& f) {
             Damaged d{f.bytes, {}};
             std::vector<std::uint8_t> garbage(100);
             std::uint32_t x = 12345;
             for (std::uint8_t& b : garbage) {
                 x = x * 1103515245u + 12345u;
                 b = static_cast<std::uint8_t>(x >> 24);
             }
             d.bytes.insert(d.bytes.begin() + static_cast<long>(f.frame_offsets[30]), garbage.begin(), garbage.end());
             return d;
         }},
        {"two frames in a row", 16,
         [](const fixture::Fixture& f) {
             Damaged d{f.bytes, {12, 13}};
             d.bytes[frame_end(f, 12) - 1] ^= 0x01;
             d.bytes[frame_end(f, 13) - 1] ^= 0x01;
             return d;
         }},
    };
    for (const Case& c : cases) {
        const fixture::Fixture f = five_seconds(c.bits);
        const fixture::ReferenceStream ref = fixture::reference_decode(f.bytes);
        ASSERT_TRUE(ref.ok);
        const Damaged damaged = c.damage(f);
        // Left in the scratch folder, to be played by other players side by side.
        std::string name = c.what;
        std::replace(name.begin(), name.end(), ' ', '-');
        fixture::write_file(fixture::scratch_path(name + ".flac"), damaged.bytes);
        testing::internal::CaptureStdout();
        const fixture::Play d = fixture::play(damaged.bytes);
        const std::string console = testing::internal::GetCapturedStdout();
        const std::vector<std::uint8_t> got = d.all_pcm();
        const std::vector<std::uint8_t> want = expected_delivery(ref, damaged.frames);
        const std::size_t bytes_per_sample = (c.bits == 8 ? 1 : 2) * ref.channels;
        std::printf("%-26s %zu of %llu samples\n", c.what, got.size() / bytes_per_sample,
                    static_cast<unsigned long long>(ref.total_samples));
        EXPECT_EQ(got.size(), want.size()) << c.what;
        EXPECT_TRUE(got == want) << c.what << ": " << first_difference(ref, got, want);
        EXPECT_EQ(d.final_result, -1) << c.what;
        EXPECT_EQ(d.releases, 1) << c.what;
        EXPECT_EQ(d.misuses, 0) << c.what;
        const std::size_t largest_packet = 4096 * bytes_per_sample;
        for (const std::vector<std::uint8_t>& p : d.packets) {
            ASSERT_LE(p.size(), largest_packet) << c.what;
            ASSERT_GT(p.size(), 0u) << c.what;
        }
        // At most the first error is printed, and only while the first packet is read.
        EXPECT_LE(std::count(console.begin(), console.end(), '\n'), 1) << c.what << ": " << console;
    }
}

}  // namespace
