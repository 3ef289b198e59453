#include "tests/fuzz/damage_streams.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace damage {

namespace {

struct Shape {
    const char* name;
    unsigned bits, channels, blocksize, frames;
    unsigned last_frame;  // samples in the last frame; 0: a whole block
    bool stated;
    unsigned seek_spacing;  // 0: no seek table
    bool comments;
    std::vector<unsigned> silent_frames;  // frames made of digital silence
    unsigned padding = 0;                 // bytes of a last PADDING block; 0: none
};

[[noreturn]] void refuse(const char* name, const char* what) {
    std::fprintf(stderr, "damage streams: %s %s\n", name, what);
    std::abort();
}

// The stream's shape and samples in a foreign format: its block size and
// length, so that frame k there numbers and holds the samples frame k holds
// here, those of another channel count taken from its channels in turn and
// those of another depth scaled to it.
fixture::Fixture foreign_of(const fixture::StreamShape& own, ForeignFormat format) {
    fixture::StreamShape shape = own;
    shape.seek_point_spacing = 0;
    shape.comments.clear();
    shape.extra_blocks.clear();
    shape.compression = 0;  // quick to make; how the samples are coded does not matter here
    switch (format) {
        case kOtherRate:
            shape.sample_rate = 48000;
            break;
        case kRateInHertz:
            shape.sample_rate = 44101;
            break;
        case kOtherChannels: {
            shape.channels = own.channels == 1 ? 2 : own.channels - 1;
            shape.pcm.clear();
            for (std::size_t i = 0; i < own.pcm.size() / own.channels; ++i) {
                for (unsigned c = 0; c < shape.channels; ++c) {
                    shape.pcm.push_back(own.pcm[i * own.channels + c % own.channels]);
                }
            }
            break;
        }
        case kOtherDepth:
            shape.bits = own.bits == 16 ? 24 : 16;
            for (std::int32_t& v : shape.pcm) {
                v = shape.bits > own.bits ? v * (1 << (shape.bits - own.bits)) : v / (1 << (own.bits - shape.bits));
            }
            break;
        case kForeignFormats:
            break;
    }
    return fixture::make(shape);
}

Stream make(const Shape& s) {
    const std::uint64_t samples =
        std::uint64_t{s.blocksize} * (s.frames - (s.last_frame > 0 ? 1 : 0)) + s.last_frame;
    fixture::StreamShape shape = fixture::shaped(s.bits, s.channels, s.blocksize, samples, s.stated);
    shape.seek_point_spacing = s.seek_spacing;
    shape.seed = static_cast<std::uint32_t>(s.frames * 31 + s.bits);
    if (s.comments) {
        shape.comments = {"TITLE=Damaged", "ARTIST=fixture", "ALBUM=fuzz"};
    }
    if (s.padding > 0) {
        shape.extra_blocks = {{fixture::kBlockPadding, std::vector<std::uint8_t>(s.padding, 0)}};
    }
    shape.pcm = fixture::music_like_signal(s.bits, s.channels, samples, shape.seed);
    for (unsigned k : s.silent_frames) {
        const std::size_t begin = std::size_t{k} * s.blocksize * s.channels;
        const std::size_t end = std::min(shape.pcm.size(), begin + std::size_t{s.blocksize} * s.channels);
        std::fill(shape.pcm.begin() + static_cast<long>(begin), shape.pcm.begin() + static_cast<long>(end), 0);
    }
    Stream out;
    out.name = s.name;
    out.fixture = fixture::make(shape);
    out.reference = fixture::reference_decode(out.fixture.bytes);
    out.stated_total = s.stated ? samples : 0;
    if (!out.reference.ok || out.reference.frames.size() != s.frames || out.fixture.frame_offsets.size() != s.frames) {
        refuse(s.name, "did not encode to its frames");
    }
    for (unsigned f = 0; f < kForeignFormats; ++f) {
        out.foreign.push_back(foreign_of(shape, static_cast<ForeignFormat>(f)));
        if (out.foreign.back().frame_offsets.size() != s.frames) {
            refuse(s.name, "in a foreign format did not encode to its frames");
        }
    }
    return out;
}

}  // namespace

std::size_t Stream::frame_end(std::size_t k) const {
    // The last frame has no successor and runs to the end of the file.
    return k + 1 < frames() ? fixture.frame_offsets[k + 1] : fixture.bytes.size();
}

std::vector<std::uint8_t> Stream::foreign_frame(ForeignFormat format, std::size_t k) const {
    const fixture::Fixture& f = foreign.at(format);
    return {f.bytes.begin() + static_cast<long>(f.frame_offsets.at(k)),
            f.bytes.begin() + static_cast<long>(fixture::frame_end(f, k))};
}

const std::vector<Stream>& streams() {
    // Index order is part of every kept recipe: append, never reorder. The
    // 34 bytes of padding are STREAMINFO's length: retyped, a reader that
    // took the block for STREAMINFO would read it whole.
    static const std::vector<Stream> all = [] {
        const Shape shapes[] = {
            {"stereo16_1024_silent_0_to_2", 16, 2, 1024, 10, 0, true, 0, false, {0, 1, 2}},
            {"stereo16_1024_silent_3_and_4", 16, 2, 1024, 10, 0, true, 0, false, {3, 4}},
            {"stereo16_1024_silent_4", 16, 2, 1024, 10, 0, true, 0, false, {4}},
            {"stereo16_1152_seektable_tags", 16, 2, 1152, 24, 700, true, 4410, true, {10, 11}},
            {"mono8_192_seektable", 8, 1, 192, 40, 100, true, 1764, false, {5, 6}},
            {"six12_4096_unstated_tags", 12, 6, 4096, 8, 2000, false, 0, true, {2}},
            {"stereo24_4096_seektable", 24, 2, 4096, 10, 0, true, 8820, false, {}},
            {"eight16_1152_silent_start", 16, 8, 1152, 6, 500, true, 0, false, {0, 1}},
            {"mono16_16384_seektable_tags_padding", 16, 1, 16384, 5, 3000, true, 22050, true, {3}, 34},
            {"mono8_16384_unstated", 8, 1, 16384, 16, 0, false, 0, false, {7}},
            {"three8_4096", 8, 3, 4096, 6, 1000, true, 0, false, {}},
            {"stereo16_192_unstated_tags_padding_silent_start", 16, 2, 192, 40, 0, false, 0, true, {0, 1, 2, 20}, 300},
        };
        std::vector<Stream> out;
        for (const Shape& s : shapes) {
            out.push_back(make(s));
        }
        return out;
    }();
    return all;
}

}  // namespace damage
