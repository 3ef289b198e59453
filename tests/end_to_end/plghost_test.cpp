// plghost, the command-line host, as a person uses it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>

#include "tests/support/fixture_encoder.h"
#include "tests/support/plugin_session.h"

namespace {

// Runs plghost with the arguments; its exit status, with standard output
// and standard error together in *output.
int plghost(const std::string& args, std::string* output) {
    // The arguments go into the command line as they are, so a caller has to quote whatever the
    // shell would split. Standard error is redirected after standard output, which sends both to
    // the log; in the other order the messages would miss it.
    const std::string log = fixture::scratch_path("plghost.log");
    const int status = fixture::run_command(std::string(PLGHOST_PATH) + " " + args + " > " + log + " 2>&1");
    const std::vector<std::uint8_t> bytes = fixture::read_file(log);
    // Callers use one string for several runs. Without this, text from an earlier run could
    // satisfy a later search.
    output->clear();
    for (std::uint8_t b : bytes) {
#if defined(_WIN32)
        if (b == '\r') {
            continue;  // text-mode output ends lines with CR LF
        }
#endif
        output->push_back(static_cast<char>(b));
    }
    return status;
}

// The sample data of a WAV file (everything in its data chunk).
std::vector<std::uint8_t> wav_samples(const std::vector<std::uint8_t>& wav) {
    // Chunks start behind the 12 bytes of RIFF, size and WAVE. Each has a four-byte name and a
    // little-endian size, and the loop condition makes sure these 8 bytes are there before they
    // are read. A file without a data chunk gives an empty result.
    for (std::size_t at = 12; at + 8 <= wav.size();) {
        // The top byte is widened to unsigned before its shift, because a byte of 0x80 or more
        // shifted by 24 as an int would run into the sign bit.
        const std::uint32_t size = wav[at + 4] | (wav[at + 5] << 8) | (wav[at + 6] << 16) |
                                   (static_cast<std::uint32_t>(wav[at + 7]) << 24);
        if (std::string(wav.begin() + static_cast<long>(at), wav.begin() + static_cast<long>(at) + 4) == "data") {
            return std::vector<std::uint8_t>(wav.begin() + static_cast<long>(at) + 8,
                                             wav.begin() + static_cast<long>(at + 8 + size));
        }
        // A chunk of odd size is followed by a pad byte that its size doesn't count: a size of 5
        // moves on by 8 + 5 + 1 = 14 bytes.
        at += 8 + size + (size & 1);
    }
    return {};
}

// Holds for a file whose fmt chunk comes first: 12 bytes of RIFF header, 8 of chunk header and 14
// of fields put the bits per sample at offset 34. The file must have at least 36 bytes, as nothing
// is checked here.
std::uint16_t wav_bits(const std::vector<std::uint8_t>& wav) { return static_cast<std::uint16_t>(wav[34] | (wav[35] << 8)); }

// Encodes known samples, decodes them with plghost and compares the WAV data with the same samples
// packed by the fixture code. The depths include 12 and 24 bits, which don't come out at their own
// size.
TEST(Plghost, DecodeEqualsTheEncodedSamples) {
    struct Case {
        unsigned bits, channels;
    };
    for (const Case& c : {Case{16, 2}, Case{8, 1}, Case{16, 6}, Case{24, 2}, Case{12, 1}}) {
        fixture::StreamShape shape;
        shape.bits = c.bits;
        shape.channels = c.channels;
        // 44,199 is an odd number, so the 8-bit mono case also has a data chunk of odd size.
        shape.samples = 44100 + 99;
        const fixture::Fixture f = fixture::make(shape);
        const std::string in = fixture::scratch_path("plghost_in.flac");
        const std::string out = fixture::scratch_path("plghost_out.wav");
        fixture::write_file(in, f.bytes);
        std::string output;
        ASSERT_EQ(plghost("decode " + in + " -o " + out, &output), 0) << output;
        const std::vector<std::uint8_t> wav = fixture::read_file(out);
        // 8 bits stay 8; 12, 16 and 24 bits are all delivered as 16.
        EXPECT_EQ(wav_bits(wav), c.bits == 8 ? 8 : 16);
        EXPECT_EQ(wav_samples(wav), fixture::packed_pcm(f.pcm.data(), f.pcm.size(), c.bits))
            << c.bits << " bits, " << c.channels << " channels";
    }
}

#if defined(FLAC_COMMAND)
// Here the flac command both encodes the input and gives the samples to compare with, so the
// result doesn't rest on the fixture encoder. Only depths that plghost delivers unchanged are
// used, as the two WAV files must match byte for byte.
TEST(Plghost, DecodeEqualsTheFlacCommandsOwnDecode) {
    struct Case {
        unsigned bits, channels;
    };
    for (const Case& c : {Case{16, 2}, Case{8, 1}, Case{16, 6}}) {
        const std::vector<std::int32_t> pcm = fixture::music_like_signal(c.bits, c.channels, 44100 + 99, 9);
        const std::string raw = fixture::scratch_path("plghost_in.raw");
        const std::string flac = fixture::scratch_path("plghost_in.flac");
        fixture::write_file(raw, fixture::packed_pcm(pcm.data(), pcm.size(), c.bits));
        // 8-bit raw input is signed for the flac command; 16-bit is what it is.
        std::vector<std::uint8_t> signed_raw = fixture::read_file(raw);
        // The packed 8-bit samples are unsigned, with silence at 0x80. Flipping the top bit makes
        // them signed: 0x80 becomes 0x00 and 0xFF becomes 0x7F. The raw file is then written
        // again, as that is what the command reads.
        if (c.bits == 8) {
            for (std::uint8_t& b : signed_raw) {
                b = static_cast<std::uint8_t>(b ^ 0x80);
            }
            fixture::write_file(raw, signed_raw);
        }
        // Raw input has no header, so byte order, sign, channels, depth and rate must all be
        // given. A wrong one would still encode, but as other samples.
        ASSERT_EQ(fixture::run_command(std::string(FLAC_COMMAND) + " -s -f -8 --force-raw-format --endian=little" +
                                       " --sign=signed --channels=" + std::to_string(c.channels) + " --bps=" +
                                       std::to_string(c.bits) + " --sample-rate=44100 -o " + flac + " " + raw),
                  0);
        const std::string ours = fixture::scratch_path("plghost_out.wav");
        const std::string theirs = fixture::scratch_path("flac_out.wav");
        std::string output;
        ASSERT_EQ(plghost("decode " + flac + " -o " + ours, &output), 0) << output;
        ASSERT_EQ(fixture::run_command(std::string(FLAC_COMMAND) + " -s -f -d -o " + theirs + " " + flac), 0);
        const std::vector<std::uint8_t> a = fixture::read_file(ours);
        const std::vector<std::uint8_t> b = fixture::read_file(theirs);
        EXPECT_EQ(wav_bits(a), c.bits);
        EXPECT_EQ(wav_samples(a), wav_samples(b)) << c.bits << " bits, " << c.channels << " channels";
        // Two files without a data chunk would compare equal above, so the samples must also be
        // there.
        EXPECT_FALSE(wav_samples(a).empty());
    }
}
#endif

TEST(Plghost, DecodeFromASeekPoint) {
    fixture::StreamShape shape;
    shape.samples = 44100 * 3;
    const fixture::Fixture f = fixture::make(shape);
    const std::string path = fixture::scratch_path("plghost_seek.flac");
    fixture::write_file(path, f.bytes);
    const std::string out = fixture::scratch_path("plghost_seek.wav");
    std::string output;
    ASSERT_EQ(plghost("decode " + path + " -o " + out + " --seek 1.5", &output), 0) << output;
    // 1.5 s is sample 66,150: the output starts there.
    const std::vector<std::uint8_t> samples = wav_samples(fixture::read_file(out));
    // The samples are interleaved in stereo, so the offset counts two values for each: 66,150 * 2
    // = 132,300.
    const std::size_t first = 66150 * 2;
    // The whole rest of the stream is compared, so a start that is off by one sample fails, and so
    // does an end that comes too soon.
    EXPECT_EQ(samples, fixture::packed_pcm(f.pcm.data() + first, f.pcm.size() - first, 16));
}

// The same tags, as TITLE=Café €, ARTIST=Someone, DATE=1987-06-05,
// TRACKNUMBER=9/10 and GENRE=Ambient, in 8,000 samples of stereo.
const char* const kTags[] = {"TITLE=Caf\xC3\xA9 \xE2\x82\xAC", "ARTIST=Someone", "DATE=1987-06-05",
                             "TRACKNUMBER=9/10", "GENRE=Ambient"};

// What info shows of them: the fields reach plghost in the ANSI code page
// and are shown as UTF-8 again.
void expect_info_shows_the_tags(const std::string& path) {
    std::string output;
    ASSERT_EQ(plghost("info " + path, &output), 0) << output;
    // The year is cut out of the full date and the track number out of 9/10. The duration is 8,000
    // / 44,100 = 0.1814 s. Each text ends in its line break, so a track shown as 9/10 would not
    // match.
    for (const char* line : {"title:       Caf\xC3\xA9 \xE2\x82\xAC\n", "artist:      Someone\n",
                             "year:        1987\n", "track:       9\n", "genre:       Ambient\n",
                             "duration:    0:00:00.181\n", "channels:    2\n"}) {
        EXPECT_NE(output.find(line), std::string::npos) << line << " in\n" << output;
    }
}

TEST(Plghost, InfoShowsTheTags) {
    fixture::StreamShape shape;
    shape.samples = 8000;
    // Replaces whatever comments the shape starts with, so the file carries just these five.
    shape.comments.assign(std::begin(kTags), std::end(kTags));
    const std::string path = fixture::scratch_path("plghost_tags.flac");
    fixture::write_file(path, fixture::make(shape).bytes);
    expect_info_shows_the_tags(path);
}

TEST(Plghost, InfoShowsTheDurationInDoubleArithmetic) {
    // 1,323 samples at 44,100 Hz are 30 ms exactly. plghost runs with the x87
    // at 64-bit precision, where the length comes out one microsecond short
    // unless the plugin does its arithmetic in double precision.
    fixture::StreamShape shape;
    shape.samples = 1323;
    const std::string path = fixture::scratch_path("plghost_duration.flac");
    fixture::write_file(path, fixture::make(shape).bytes);
    std::string output;
    ASSERT_EQ(plghost("info " + path, &output), 0) << output;
    // Durations are cut to milliseconds, not rounded, so a length of 29,999 microseconds would be
    // shown as 0:00:00.029 and fail here.
    EXPECT_NE(output.find("duration:    0:00:00.030\n"), std::string::npos) << output;
}

TEST(Plghost, InfoShowsTheMeasuredDurationOfAStreamThatDoesNotStateIt) {
    // 50,000 samples at 44.1 kHz; a damaged last frame leaves the length unknown.
    fixture::StreamShape shape;
    shape.samples = 50000;
    shape.state_total_samples = false;
    const fixture::Fixture f = fixture::make(shape);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* line;
    };
    // 50,000 / 44,100 is 1.1337 s, shown as 1.133 because the rest is cut off. The line also has
    // to say that the length was measured.
    const Case cases[] = {
        {"intact", f.bytes, "duration:    0:00:01.133 (measured: the stream does not state it)\n"},
        {"damaged last frame", fixture::damage_frame_crc(f, f.frame_offsets.size() - 1),
         "duration:    unknown (the stream does not state it)\n"},
    };
    for (const Case& c : cases) {
        const std::string path = fixture::scratch_path("plghost_unstated.flac");
        fixture::write_file(path, c.bytes);
        std::string output;
        // Not knowing the length is no error: info has to succeed for the damaged stream too, and
        // so does decode below.
        ASSERT_EQ(plghost("info " + path, &output), 0) << c.what << ": " << output;
        EXPECT_NE(output.find(c.line), std::string::npos) << c.what << ": " << output;
        const std::string out = fixture::scratch_path("plghost_unstated.wav");
        ASSERT_EQ(plghost("decode " + path + " -o " + out, &output), 0) << c.what << ": " << output;
        // The same line is looked for in what decode prints. The string was cleared by the second
        // run, so a match can't be left over from info.
        EXPECT_NE(output.find(c.line), std::string::npos) << c.what << ": " << output;
    }
}

#if defined(METAFLAC_COMMAND)
// The file is written without the tags and metaflac adds them afterwards. The expectations are
// those of InfoShowsTheTags, so tags from either writer must be shown alike.
TEST(Plghost, InfoShowsTagsWrittenByMetaflac) {
    fixture::StreamShape shape;
    shape.samples = 8000;
    const std::string path = fixture::scratch_path("plghost_tags.flac");
    fixture::write_file(path, fixture::make(shape).bytes);
    // The tags are UTF-8 already, whatever the locale says.
    std::string command = std::string(METAFLAC_COMMAND) + " --no-utf8-convert";
    for (const char* tag : kTags) {
        // The single quotes keep a tag with a space, such as the title, in one argument. This
        // works as long as no tag has a single quote in it.
        command += std::string(" '--set-tag=") + tag + "'";
    }
    ASSERT_EQ(fixture::run_command(command + " " + path), 0);
    expect_info_shows_the_tags(path);
}
#endif

// Each way of going wrong must give both an exit status other than 0 and a message that names the
// trouble. The inputs are a text file, a stream cut short, one without STREAMINFO, and command
// lines that can't be carried out.
TEST(Plghost, ClearErrors) {
    const std::string text = fixture::scratch_path("plghost_text.txt");
    fixture::write_file(text, std::vector<std::uint8_t>(3000, 'a'));
    fixture::StreamShape shape;
    shape.samples = 44100;
    fixture::Fixture f = fixture::make(shape);
    // Cut inside frame 5: the frames before it arrive.
    const std::string broken = fixture::scratch_path("plghost_broken.flac");
    // Frames count from 0, so frames 0 to 4 are whole. Each gives 4,096 stereo samples of 16 bits,
    // 16,384 bytes, and five of them make the 81,920 bytes in the message expected below.
    fixture::write_file(broken, fixture::cut(f.bytes, f.frame_offsets[5] + 100));
    // The marker, a lone padding block, then the frames of a real stream,
    // the first leaving its rate to STREAMINFO: without STREAMINFO it does
    // not open.
    const std::uint8_t head[] = {'f', 'L', 'a', 'C', 0x81, 0, 0, 4, 0, 0, 0, 0};
    const std::vector<std::uint8_t> leaving = fixture::with_header_leaving(f.bytes, f, 0, fixture::LeftToStreamInfo::kRate);
    // Starts the copy 12 bytes before the first frame, and the copy below then overwrites exactly
    // those 12 with the new head. The frames thus follow directly behind the padding block, with
    // nothing left of the old metadata.
    std::vector<std::uint8_t> bare(leaving.begin() + static_cast<long>(f.metadata_end - sizeof head), leaving.end());
    std::copy(std::begin(head), std::end(head), bare.begin());
    const std::string no_stream_info = fixture::scratch_path("plghost_no_stream_info.flac");
    fixture::write_file(no_stream_info, bare);
    const std::string out = fixture::scratch_path("plghost_err.wav");
    struct Case {
        std::string args;
        std::string message;
    };
    const Case cases[] = {
        {"info /nonexistent/file.flac", "no such file"},
        {"info " + text, "not a FLAC file"},
        {"decode " + broken + " -o " + out, "decoding ended early: 5 packets, 81920 bytes"},
        {"decode " + no_stream_info + " -o " + out, "could not open it (result -1)"},
        {"decode " + broken, "decode needs -o"},
        {"--plugin /nonexistent.plg list", "cannot load /nonexistent.plg"},
        {"frobnicate", "usage"},
    };
    // These are EXPECTs, so a case that fails doesn't keep the remaining ones from running.
    for (const Case& c : cases) {
        std::string output;
        EXPECT_NE(plghost(c.args, &output), 0) << c.args;
        EXPECT_NE(output.find(c.message), std::string::npos) << c.args << ": " << output;
    }
}

// Where STREAMINFO stands in a file: first, behind other blocks, or first
// behind an ID3v2 tag.
// STREAMINFO first, after other blocks, behind an ID3v2 tag; or none, and
// the first frame's header says the depth: after the marker and padding, or
// with no marker.
enum class Placement { kFirst, kAfterOtherBlocks, kBehindATag, kNoStreamInfo, kNoMarker };

// Builds the file for a placement out of one encoded stream. The frames are carried over in each
// case; what changes is what stands in front of them.
std::vector<std::uint8_t> placed(const fixture::Fixture& f, Placement where) {
    switch (where) {
        case Placement::kFirst:
            return f.bytes;
        case Placement::kAfterOtherBlocks: {
            std::vector<fixture::RawBlock> blocks = fixture::metadata_blocks(f.bytes);
            fixture::RawBlock padding;
            padding.type = fixture::kBlockPadding;
            padding.payload.assign(100, 0);
            // Both blocks go in front of the file's own, so a reader that takes the first block
            // for STREAMINFO finds a comment block there.
            blocks.insert(blocks.begin(), {fixture::vorbis_comment_block({"TITLE=x"}), padding});
            return fixture::with_metadata(f, blocks);
        }
        case Placement::kBehindATag:
            return fixture::joined(fixture::id3v2_tag(3, 3000), f.bytes);
        case Placement::kNoStreamInfo: {
            fixture::RawBlock padding;
            padding.type = fixture::kBlockPadding;
            padding.payload.assign(100, 0);
            // The padding is the only block, which leaves the frame headers as the one place that
            // gives the depth.
            return fixture::with_metadata(f, {padding});
        }
        case Placement::kNoMarker:
            return fixture::frames_only(f);
    }
    // No enumerator gets here, but without a return the function would have a path that ends
    // without a value.
    return {};
}

// Looks at the sample size and not at the samples: the WAV header and the printed line must both
// have the right depth, wherever the decode starts and wherever the stream states it.
TEST(Plghost, SampleSizeComesFromStreamInfoWhereverItStandsAndWhateverTheSeek) {
    // Three seconds of mono. 2.99 s lies in the last frame, whose rest
    // arrives; 700 s lies past the end, which seeks to the start. With
    // blocks of 16,384 samples and a last one of 10,000, 2.975 s lies in the
    // last frame, 9,877 samples before the end.
    struct Case {
        unsigned bits;
        unsigned blocksize;
        std::uint64_t samples;
        const char* seek;
        Placement where;
    };
    // 132,300 samples. In blocks of 4,096 the last frame starts at sample 131,072, and 2.99 s is
    // sample 131,859, which lies inside it.
    const std::uint64_t three_seconds = 44100 * 3;
    for (const Case& c : {Case{16, 4096, three_seconds, "2.99", Placement::kFirst},
                          Case{8, 4096, three_seconds, "2.99", Placement::kFirst},
                          Case{16, 4096, three_seconds, "700", Placement::kFirst},
                          Case{8, 4096, three_seconds, "700", Placement::kFirst},
                          Case{8, 4096, three_seconds, "1.5", Placement::kFirst},
                          Case{24, 4096, three_seconds, "2.99", Placement::kFirst},
                          Case{16, 16384, 16384 * 8 + 10000, "2.975", Placement::kFirst},
                          Case{8, 4096, three_seconds, "1.5", Placement::kAfterOtherBlocks},
                          Case{8, 4096, three_seconds, "1.5", Placement::kBehindATag},
                          Case{24, 4096, three_seconds, "1.5", Placement::kBehindATag},
                          Case{8, 4096, three_seconds, "1.5", Placement::kNoStreamInfo},
                          Case{8, 4096, three_seconds, "1.5", Placement::kNoMarker},
                          Case{24, 4096, three_seconds, "1.5", Placement::kNoMarker}}) {
        fixture::StreamShape shape;
        shape.bits = c.bits;
        shape.channels = 1;
        shape.samples = c.samples;
        shape.blocksize = c.blocksize;
        const std::string in = fixture::scratch_path("plghost_depth.flac");
        const std::string out = fixture::scratch_path("plghost_depth.wav");
        fixture::write_file(in, placed(fixture::make(shape), c.where));
        // The placement is printed as its number in the enum, from 0 for kFirst to 4 for
        // kNoMarker.
        const std::string what = std::to_string(c.bits) + " bits, blocks of " + std::to_string(c.blocksize) +
                                 ", --seek " + c.seek + ", placement " + std::to_string(static_cast<int>(c.where));
        std::string output;
        // The checks below need a finished WAV file, so a failed run is recorded and its case
        // left. An ASSERT would end the test and drop the cases after it.
        if (plghost("decode " + in + " -o " + out + " --seek " + c.seek, &output) != 0) {
            ADD_FAILURE() << what << ": " << output;
            continue;
        }
        // 24-bit streams come out as 16 bits, so a depth copied straight from the stream would be
        // wrong for them.
        const unsigned delivered = c.bits == 8 ? 8 : 16;
        EXPECT_EQ(wav_bits(fixture::read_file(out)), delivered) << what;
        EXPECT_NE(output.find(", " + std::to_string(delivered) + "-bit, to"), std::string::npos) << what << ": " << output;
        // The space in front makes this match a count of zero only, and not 10 or 20 packets. A
        // seek that gave no audio would otherwise pass with just a header.
        EXPECT_EQ(output.find(" 0 packets"), std::string::npos) << what << ": " << output;
        // The depth has to be known from the stream, so output that speaks of a guess fails the
        // case even when the number is right.
        EXPECT_EQ(output.find("guess"), std::string::npos) << what << ": " << output;
    }
}

// Checks how the plugin presents itself in the list, then what it answers when probed with a very
// small file.
TEST(Plghost, ListAndProbe) {
    std::string output;
    ASSERT_EQ(plghost("list", &output), 0);
    EXPECT_NE(output.find("flac_decore: flac decore format (private data 12 bytes)"), std::string::npos) << output;
    EXPECT_NE(output.find("flac: type 1, id 0xF0464C44"), std::string::npos) << output;
    const std::string small = fixture::scratch_path("plghost_small.flac");
    fixture::StreamShape shape;
    // One block of 16 samples keeps the file small enough for the size limit noted below. The
    // stream itself is valid, so the score of 0 comes from its size, and probe still has to exit
    // with 0.
    shape.samples = 16;
    shape.blocksize = 16;
    fixture::write_file(small, fixture::make(shape).bytes);
    ASSERT_EQ(plghost("probe " + small, &output), 0);
    EXPECT_NE(output.find("flac_decore: score 0"), std::string::npos) << output;  // 1,024 bytes or fewer
}

}  // namespace
