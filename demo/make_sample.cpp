// Writes the built-in sample: a few seconds of stereo music-like sound with
// tags, one of them with a non-ASCII character.
#include <cstdio>

#include "tests/support/fixture_encoder.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sample OUT.flac\n");
        return 2;
    }
    fixture::StreamShape shape;
    shape.samples = 44100 * 4;
    shape.seek_point_spacing = 44100;
    shape.seed = 3;
    shape.comments = {
        "TITLE=Étude in four seconds", "ARTIST=The Fixture Ensemble", "ALBUM=Made at build time",
        "COMMENT=tones, a swell and a little noise", "DATE=2026-12-22", "TRACKNUMBER=1/1",
        "GENRE=Test signal",
    };
    fixture::write_file(argv[1], fixture::make(shape).bytes);
    return 0;
}
