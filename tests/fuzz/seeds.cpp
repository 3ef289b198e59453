/*
 * Builds a fixed list of small streams in memory: native FLAC from a table of shapes, one stream
 * behind an ID3v2 tag, and two in Ogg. Each is encoded afresh on every call. The names end up as
 * file names when the seeds are written to a folder, so they must stay unique and valid there.
 */
#include "tests/fuzz/seeds.h"

#include "tests/support/fixture_encoder.h"

namespace fuzz {

std::vector<Seed> seeds() {
    fixture::RawBlock picture;
    picture.type = fixture::kBlockPicture;
    // Zeros make the picture's type and lengths all 0; its eight fields need 32 of the 64 bytes,
    // and the rest is surplus.
    picture.payload.assign(64, 0);
    fixture::RawBlock application;
    application.type = fixture::kBlockApplication;
    application.payload = {'t', 'e', 's', 't', 1, 2, 3};
    fixture::RawBlock padding;
    padding.type = fixture::kBlockPadding;
    padding.payload.assign(300, 0);

    struct Case {
        const char* name;
        unsigned bits, channels, blocksize;
        std::uint64_t samples;
        bool stated;
        unsigned seek_spacing;
        std::vector<std::string> comments;
        std::vector<fixture::RawBlock> extra;
    };
    // The sample counts divide evenly by the block size only for mono12 (5 blocks) and
    // mono16_tiny_frames (75). The others end in a short block: mono8 has 10 blocks of 192 and one
    // of 80.
    const Case cases[] = {
        {"stereo16_tags_seektable", 16, 2, 256, 3000, true, 1024,
         {"TITLE=Caf\xC3\xA9", "ARTIST=a", "ALBUM=b", "COMMENT=c", "DATE=1999", "TRACKNUMBER=3/9", "GENRE=g"},
         {}},
        {"mono8", 8, 1, 192, 2000, true, 0, {}, {}},
        {"six16_unstated", 16, 6, 576, 2400, false, 0, {"TITLE=\xE2\x82\xAC"}, {}},
        {"eight8_blocks", 8, 8, 128, 1000, true, 512, {}, {picture, application, padding}},
        {"stereo24", 24, 2, 256, 1500, true, 0, {}, {}},
        {"mono12", 12, 1, 320, 1600, true, 0, {}, {}},
        {"mono16_tiny_frames", 16, 1, 16, 1200, true, 256, {}, {padding}},
    };
    std::vector<Seed> out;
    for (const Case& c : cases) {
        fixture::StreamShape shape = fixture::shaped(c.bits, c.channels, c.blocksize, c.samples, c.stated);
        shape.seek_point_spacing = c.seek_spacing;
        shape.comments = c.comments;
        shape.extra_blocks = c.extra;
        out.push_back({c.name, fixture::make(shape).bytes});
    }
    // An ID3v2 tag in front of a stream that states no length.
    const fixture::StreamShape tagged = fixture::shaped(16, 2, 512, 3000, false);
    out.push_back({"stereo16_unstated_behind_id3v2", fixture::joined(fixture::id3v2_tag(3, 200), fixture::make(tagged).bytes)});
    // Ogg FLAC, as libFLAC's Ogg encoder writes it, with and without a
    // stated total.
    fixture::StreamShape ogg = fixture::shaped(16, 2, 256, 3000);
    ogg.comments = {"TITLE=Ogg"};
    out.push_back({"ogg_stereo16_tags", fixture::make_ogg(ogg).bytes});
    out.push_back({"ogg_mono8_unstated", fixture::make_ogg(fixture::shaped(8, 1, 192, 2000, false)).bytes});
    return out;
}

}  // namespace fuzz
