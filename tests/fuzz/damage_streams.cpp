/*
 * Builds the fixed FLAC streams that recipes damage. Each shape is made into a synthetic signal
 * with some frames zeroed, encoded, and decoded again to get the reference frames. streams() does
 * this for the whole list at its first call and hands out the same list from then on. A stream
 * that does not split into the frames its shape asks for ends the process, because silent frames
 * and damage are both placed by frame number.
 */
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
};

Stream make(const Shape& s) {
    // A short last frame replaces one whole block: 24 frames of 1,152 with 700 in the last give 23
    // * 1152 + 700 = 27,196 samples.
    const std::uint64_t samples =
        std::uint64_t{s.blocksize} * (s.frames - (s.last_frame > 0 ? 1 : 0)) + s.last_frame;
    fixture::StreamShape shape = fixture::shaped(s.bits, s.channels, s.blocksize, samples, s.stated);
    shape.seek_point_spacing = s.seek_spacing;
    // Depends on the shape alone. The first three shapes get the same seed, 10 * 31 + 16 = 326,
    // and differ only in their silent frames.
    shape.seed = static_cast<std::uint32_t>(s.frames * 31 + s.bits);
    if (s.comments) {
        shape.comments = {"TITLE=Damaged", "ARTIST=fixture", "ALBUM=fuzz"};
    }
    shape.pcm = fixture::music_like_signal(s.bits, s.channels, samples, shape.seed);
    for (unsigned k : s.silent_frames) {
        // Positions count single values with the channels interleaved: frame 3 of a 1,024-sample
        // stereo stream is 6144 up to 8192.
        const std::size_t begin = std::size_t{k} * s.blocksize * s.channels;
        // Keeps the fill within the signal when a silent frame is a short last one.
        const std::size_t end = std::min(shape.pcm.size(), begin + std::size_t{s.blocksize} * s.channels);
        std::fill(shape.pcm.begin() + static_cast<long>(begin), shape.pcm.begin() + static_cast<long>(end), 0);
    }
    Stream out;
    out.name = s.name;
    out.fixture = fixture::make(shape);
    out.reference = fixture::reference_decode(out.fixture.bytes);
    // 0 stands for a total that is not stated.
    out.stated_total = s.stated ? samples : 0;
    if (!out.reference.ok || out.reference.frames.size() != s.frames || out.fixture.frame_offsets.size() != s.frames) {
        std::fprintf(stderr, "damage streams: %s did not encode to %u frames\n", s.name, s.frames);
        std::abort();
    }
    return out;
}

}  // namespace

std::size_t Stream::frame_end(std::size_t k) const {
    // The last frame has no successor and runs to the end of the file.
    return k + 1 < frames() ? fixture.frame_offsets[k + 1] : fixture.bytes.size();
}

const std::vector<Stream>& streams() {
    // Index order is part of every kept recipe: append, never reorder.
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
            {"mono16_16384_seektable", 16, 1, 16384, 5, 3000, true, 22050, false, {3}},
            {"mono8_16384_unstated", 8, 1, 16384, 16, 0, false, 0, false, {7}},
            {"three8_4096", 8, 3, 4096, 6, 1000, true, 0, false, {}},
            {"stereo16_192_unstated_silent_start", 16, 2, 192, 40, 0, false, 0, true, {0, 1, 2, 20}},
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
