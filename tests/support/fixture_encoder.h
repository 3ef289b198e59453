// FLAC streams made in memory for the tests, with libFLAC's encoder, from PCM
// the test chooses; and helpers that damage them.
#ifndef FLACDEC_TESTS_SUPPORT_FIXTURE_ENCODER_H
#define FLACDEC_TESTS_SUPPORT_FIXTURE_ENCODER_H

#include <FLAC/format.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fixture {

// A metadata block as it stands in the stream, without its 4-byte header.
struct RawBlock {
    std::uint8_t type = 0;
    std::vector<std::uint8_t> payload;
};

constexpr std::uint8_t kBlockStreamInfo = 0;
constexpr std::uint8_t kBlockPadding = 1;
constexpr std::uint8_t kBlockApplication = 2;
constexpr std::uint8_t kBlockSeekTable = 3;
constexpr std::uint8_t kBlockVorbisComment = 4;
constexpr std::uint8_t kBlockCueSheet = 5;
constexpr std::uint8_t kBlockPicture = 6;

struct StreamShape {
    unsigned bits = 16;          // 4 to 32
    unsigned channels = 2;       // 1 to 8
    unsigned sample_rate = 44100;
    unsigned blocksize = 4096;   // fixed; the last frame may be shorter
    std::uint64_t samples = 44100;  // per channel
    bool state_total_samples = true;  // false: STREAMINFO says 0
    unsigned seek_point_spacing = 0;  // samples between seek points; 0: no seek table
    // Vorbis comment entries, as raw bytes (so invalid UTF-8 can be made).
    // With none and comment_block false the stream has no VORBIS_COMMENT block.
    std::vector<std::string> comments;
    bool comment_block = false;
    // Further blocks, after STREAMINFO and the comment block, in order.
    std::vector<RawBlock> extra_blocks;
    unsigned compression = 5;
    std::uint32_t seed = 1;
    // Interleaved samples; when empty a music-like signal is made from seed.
    std::vector<std::int32_t> pcm;
};

struct Fixture {
    std::vector<std::uint8_t> bytes;
    std::vector<std::size_t> frame_offsets;  // where each frame starts
    std::vector<std::int32_t> pcm;           // the interleaved samples encoded
    std::size_t metadata_end = 0;            // where the first frame starts
    StreamShape shape;
};

// The shape of a stream of this depth, channel count, block size and length
// at 44.1 kHz, its total stated in STREAMINFO or not.
StreamShape shaped(unsigned bits, unsigned channels, unsigned blocksize, std::uint64_t samples,
                   bool state_total_samples = true);

// Encodes a stream with these settings; aborts the test program when libFLAC refuses them.
Fixture make(const StreamShape& shape);

// A stream of this shape written frame by frame, every subframe VERBATIM
// and the channels independent, so that any block size from 16 to 65,536
// can be made (libFLAC's encoder stops at 65,535). STREAMINFO holds only
// what its fields can: a block size of 65,536 reads 0 there, as in streams
// made by encoders that allow such blocks. Frames carry their frame number,
// or their first sample's number when by_sample_number is set (a stream of
// variable block size, as far as the format can tell). Only STREAMINFO is
// in the metadata; its frame sizes and MD5 read 0.
Fixture make_verbatim(const StreamShape& shape, bool by_sample_number = false);

// The same stream in Ogg, written by libFLAC's own Ogg encoder as logical
// stream serial: the mapping header (STREAMINFO) and the comment packet
// (the shape's comments, or the encoder's vendor alone), then one packet
// per frame. Without a stated total the encoder writes as to a pipe,
// STREAMINFO stating 0. Seek tables and extra blocks are not written.
// frame_offsets holds where each page begins, metadata_end where the first
// page of frames does.
Fixture make_ogg(const StreamShape& shape, long serial = 1);

// The pages of an Ogg stream: where each begins and its length.
struct OggPageSpan {
    std::size_t offset = 0;
    std::size_t bytes = 0;
    std::uint64_t granule = 0;
};
std::vector<OggPageSpan> ogg_pages(const std::vector<std::uint8_t>& bytes);
// The stream without page k.
std::vector<std::uint8_t> without_page(const std::vector<std::uint8_t>& bytes, std::size_t k);
// The Ogg page's CRC over bytes [start, start + count), written at start + 22.
void restamp_ogg_page_crc(std::vector<std::uint8_t>& bytes, std::size_t start, std::size_t count);

// What the flac command (at command) makes of these samples when it reads
// them raw from a pipe and writes to one, as `... | flac - -c > f.flac` does:
// it cannot go back, so STREAMINFO states no total and no frame sizes. The
// raw samples pass through the file raw_path; extra_options go on the
// command line (a block size, say). Aborts when the command fails.
std::vector<std::uint8_t> flac_command_from_pipe(const std::string& command, const std::vector<std::int32_t>& pcm,
                                                 unsigned bits, unsigned channels, unsigned sample_rate,
                                                 const std::string& raw_path, const std::string& extra_options = "");

// The stream's metadata blocks, in order.
std::vector<RawBlock> metadata_blocks(const std::vector<std::uint8_t>& bytes);
// The stream's STREAMINFO block, read from its bytes as libFLAC hands it
// over; aborts when the stream has none.
FLAC__StreamMetadata_StreamInfo stream_info_of(const std::vector<std::uint8_t>& bytes);
// The marker, these blocks (the last one flagged as last), then the frames
// of f. Blocks may be left out or put in any order, STREAMINFO too.
std::vector<std::uint8_t> with_metadata(const Fixture& f, const std::vector<RawBlock>& blocks);
// The stream with STREAMINFO's minimum and maximum block sizes overwritten;
// STREAMINFO must be the first block.
std::vector<std::uint8_t> with_stream_info_block_sizes(std::vector<std::uint8_t> bytes, std::uint16_t min,
                                                       std::uint16_t max);

// The stream with STREAMINFO's total samples overwritten (0: none stated);
// STREAMINFO must be the first block.
std::vector<std::uint8_t> with_stream_info_total(std::vector<std::uint8_t> bytes, std::uint64_t total);
// The stream without frames first .. first + count - 1: its metadata, then
// the frames from first + count on, whose numbers stay as they were.
std::vector<std::uint8_t> without_frames(const Fixture& f, std::size_t first, std::size_t count);

// Tags other programs put around a stream. An ID3v2 tag of major version 2,
// 3 or 4 whose body of body_bytes holds a title frame and picture-like
// noise (false frame syncs and a "fLaC" among it); footer adds the 10-byte
// footer a version 4 tag may have, and sets the flag that says so.
std::vector<std::uint8_t> id3v2_tag(unsigned major, std::size_t body_bytes, bool footer = false);
// A 128-byte ID3v1 tag.
std::vector<std::uint8_t> id3v1_tag();
// An APEv2 tag with its header and footer and one item of value_bytes.
std::vector<std::uint8_t> apev2_tag(std::size_t value_bytes);
// a followed by b.
std::vector<std::uint8_t> joined(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b);

// Tones with a slow swell plus a little noise, within the depth's range.
std::vector<std::int32_t> music_like_signal(unsigned bits, unsigned channels, std::uint64_t samples,
                                            std::uint32_t seed);

// A VORBIS_COMMENT block's payload holding exactly these entries.
RawBlock vorbis_comment_block(const std::vector<std::string>& entries,
                              const std::string& vendor = "fixture encoder");

// A sample of this depth as the packets carry it when it is not 8 bits:
// shifted up from below 16, rounded to the nearest 16-bit value (ties up)
// and saturated at 32,767 from above.
std::int32_t sample_as_16_bits(std::int32_t sample, unsigned bits);

// The packet layout of interleaved samples: unsigned bytes for 8 bits,
// little-endian 16-bit pairs for every other depth. A plain loop, kept
// apart from the plugin's.
std::vector<std::uint8_t> packed_pcm(const std::int32_t* samples, std::size_t count, unsigned bits);

// Where frame k of f ends: where the next one begins, or the stream's end.
std::size_t frame_end(const Fixture& f, std::size_t k);

// Damage: inverts the byte at offset.
void flip_byte(std::vector<std::uint8_t>& bytes, std::size_t offset);
// The stream with the last byte of frame k, its CRC-16, inverted.
std::vector<std::uint8_t> damage_frame_crc(const Fixture& f, std::size_t k);
// The console line the plugin prints for a frame whose CRC-16 fails.
constexpr char kCrcMismatchLine[] =
    "ERROR: got error callback: err = 2 (FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH)\n";
// Writes a new CRC-16 at the end of the frame [start, end), so that damage
// put into the frame before stays hidden from that check.
void restamp_frame_crc16(std::vector<std::uint8_t>& bytes, std::size_t start, std::size_t end);
// Frame k of a stream made by make_verbatim, its header of 8 bytes (a frame
// number below 128): its first subframe claims count wasted bits, and its
// CRC-16 is made to hold again, so that the claim is all that is wrong. A
// count of the depth or more is a frame libFLAC gives up on without
// reporting an error.
void claim_wasted_bits(std::vector<std::uint8_t>& bytes, const Fixture& f, std::size_t k, unsigned count);
// Writes a new CRC-8 at crc_at, over the frame header [start, crc_at), so
// that a header changed on purpose still passes that check.
void restamp_frame_header_crc8(std::vector<std::uint8_t>& bytes, std::size_t start, std::size_t crc_at);
// The frames of f from frame k on, with no marker and no metadata before
// them, as a capture or a pipe carries them.
std::vector<std::uint8_t> frames_only(const Fixture& f, std::size_t k = 0);
// The stream with frame k's header leaving its sample rate (or its depth) to
// STREAMINFO, code 0, and both its CRCs made to hold again. The header must
// state its rate by its code alone (44.1 or 48 kHz, say).
enum class LeftToStreamInfo { kRate, kDepth };
std::vector<std::uint8_t> with_header_leaving(std::vector<std::uint8_t> bytes, const Fixture& f, std::size_t k,
                                              LeftToStreamInfo what);
// The first n bytes.
std::vector<std::uint8_t> cut(const std::vector<std::uint8_t>& bytes, std::size_t n);

// Writes the bytes to a file; aborts when it cannot.
void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> read_file(const std::string& path);
// The files kept in a folder (its README aside), by name, with their bytes;
// *listed is false when the folder could not be read.
struct KeptInput {
    std::string name;
    std::vector<std::uint8_t> bytes;
};
std::vector<KeptInput> kept_inputs(const std::string& dir, bool* listed);
// A PCM WAV of the interleaved samples at their own depth, as an encoder
// takes it: canonical for 8 and 16 bits, WAVE_FORMAT_EXTENSIBLE with the
// samples left-justified in whole bytes for the others.
std::vector<std::uint8_t> wav_bytes(const std::vector<std::int32_t>& pcm, unsigned bits,
                                    unsigned channels, unsigned sample_rate);

}  // namespace fixture

#endif
