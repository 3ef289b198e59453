/*
 * Makes FLAC streams for tests, native or in Ogg, by driving libFLAC through memory callbacks or
 * by writing verbatim frames bit by bit. Each maker starts from a StreamShape, takes its PCM or
 * synthesizes some, and returns a Fixture holding the bytes, the PCM and the offsets at which
 * frames or pages start. The helpers further down work on those bytes: they cut, drop, patch or
 * damage parts at the recorded offsets, and restamp checksums where the result must still pass
 * them. Others build foreign tags, WAV files and expected PCM to set beside the streams. Most
 * failures end in die(), which aborts, so callers get no error to handle.
 */
#include "tests/support/fixture_encoder.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace fixture {

namespace {

[[noreturn]] void die(const std::string& why) {
    std::fprintf(stderr, "fixture encoder: %s\n", why.c_str());
    std::abort();
}

// Shared by the three callbacks below through the encoder's client data pointer. It acts as a
// seekable file: position is where the next write lands, which may lie before the end of bytes
// once the encoder has seeked back.
struct Sink {
    std::vector<std::uint8_t> bytes;
    std::size_t position = 0;
    std::vector<std::size_t> frame_offsets;
};

FLAC__StreamEncoderWriteStatus on_write(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                        uint32_t samples, uint32_t, void* data) {
    Sink& sink = *static_cast<Sink*>(data);
    // libFLAC passes a sample count of zero when it writes metadata, so this test keeps the stream
    // marker, the metadata blocks and the later STREAMINFO rewrite out of frame_offsets.
    if (samples > 0) {
        sink.frame_offsets.push_back(sink.position);
    }
    // Grow only when the write passes the end. A write after a seek back overwrites bytes in place
    // and must leave the frames behind it as they are.
    if (sink.position + bytes > sink.bytes.size()) {
        sink.bytes.resize(sink.position + bytes);
    }
    std::memcpy(sink.bytes.data() + sink.position, buffer, bytes);
    sink.position += bytes;
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

FLAC__StreamEncoderSeekStatus on_seek(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* data) {
    static_cast<Sink*>(data)->position = static_cast<std::size_t>(offset);
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus on_tell(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* data) {
    *offset = static_cast<Sink*>(data)->position;
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

void put_le32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
}

// A metadata block has a four-byte header: one bit for the last block, seven for the type, then
// the payload length in 24 bits, high byte first. A payload must therefore stay below 16 MiB, or
// the length would be cut. The caller must set last on the final block alone, since split_metadata
// stops at that bit.
void put_block(std::vector<std::uint8_t>& out, const RawBlock& block, bool last) {
    const std::size_t n = block.payload.size();
    out.push_back(static_cast<std::uint8_t>((last ? 0x80 : 0) | (block.type & 0x7F)));
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    out.push_back(static_cast<std::uint8_t>(n >> 8));
    out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), block.payload.begin(), block.payload.end());
}

// The stream's metadata blocks, and where the frames begin.
std::vector<RawBlock> split_metadata(const std::vector<std::uint8_t>& bytes, std::size_t* end) {
    std::vector<RawBlock> blocks;
    // Skips the four-byte fLaC marker, whose value is not checked here.
    std::size_t at = 4;
    for (bool last = false; !last;) {
        if (at + 4 > bytes.size()) {
            die("metadata runs past the stream");
        }
        // The flag is read before the block is stored, so the last block is still collected and at
        // ends just past it, on the first frame.
        last = (bytes[at] & 0x80) != 0;
        RawBlock block;
        block.type = bytes[at] & 0x7F;
        const std::size_t n = (std::size_t{bytes[at + 1]} << 16) | (std::size_t{bytes[at + 2]} << 8) | bytes[at + 3];
        block.payload.assign(bytes.begin() + static_cast<long>(at + 4), bytes.begin() + static_cast<long>(at + 4 + n));
        blocks.push_back(block);
        at += 4 + n;
    }
    *end = at;
    return blocks;
}

constexpr double kTwoPi = 6.28318530717958647692;

}  // namespace

// Three partials under a slow swell, plus a little noise, so that there is something to predict
// and a residual left over. The result depends on the arguments alone, so equal seeds give equal
// PCM. Samples are interleaved, samples * channels in all, and time runs at 44100 per second
// whatever rate the stream states.
std::vector<std::int32_t> music_like_signal(unsigned bits, unsigned channels, std::uint64_t samples,
                                            std::uint32_t seed) {
    std::vector<std::int32_t> pcm(static_cast<std::size_t>(samples) * channels);
    // Largest positive sample at this depth, for example 32767 for 16 bits.
    const double full = std::ldexp(1.0, static_cast<int>(bits) - 1) - 1.0;
    std::uint32_t noise = seed * 2654435761u + 12345u;
    // The seed moves the pitch in seven steps from 110 Hz to just under 220 Hz, so seeds 0 and 7
    // share a pitch and differ in their noise.
    const double base = 110.0 * (1.0 + (seed % 7) / 7.0);
    for (std::uint64_t i = 0; i < samples; ++i) {
        const double t = static_cast<double>(i) / 44100.0;
        const double swell = 0.55 + 0.35 * std::sin(kTwoPi * 0.3 * t);
        for (unsigned c = 0; c < channels; ++c) {
            const double f = base * (1.0 + 0.5 * c);
            double v = 0.5 * std::sin(kTwoPi * f * t) + 0.25 * std::sin(kTwoPi * 2.01 * f * t + c) +
                       0.12 * std::sin(kTwoPi * 3.02 * f * t);
            // Stepped once per channel and sample, so channels get different noise. The unsigned
            // arithmetic wraps at 32 bits as the generator needs, and the top 24 bits are scaled
            // to the range from -1 up to just below 1.
            noise = noise * 1664525u + 1013904223u;
            v = v * swell + 0.04 * (static_cast<double>(noise >> 8) / 8388608.0 - 1.0);
            double s = std::round(v * full * 0.9);
            // A guard on the range of the depth. With the present gains the peak is (0.87 * 0.90 +
            // 0.04) * 0.9, about 0.74 of full scale, so it matters when the gains are raised.
            if (s > full) {
                s = full;
            }
            if (s < -full - 1) {
                s = -full - 1;
            }
            pcm[static_cast<std::size_t>(i) * channels + c] = static_cast<std::int32_t>(s);
        }
    }
    return pcm;
}

// Lengths and counts in a Vorbis comment are little-endian, unlike the FLAC block header around
// it. The vendor string comes first, then the number of entries, then each entry with its length.
// Entries are stored as given, so the caller supplies the whole NAME=value text. The framing bit
// of Ogg Vorbis is left out, as FLAC has none.
RawBlock vorbis_comment_block(const std::vector<std::string>& entries, const std::string& vendor) {
    RawBlock block;
    block.type = kBlockVorbisComment;
    put_le32(block.payload, static_cast<std::uint32_t>(vendor.size()));
    block.payload.insert(block.payload.end(), vendor.begin(), vendor.end());
    put_le32(block.payload, static_cast<std::uint32_t>(entries.size()));
    for (const std::string& e : entries) {
        put_le32(block.payload, static_cast<std::uint32_t>(e.size()));
        block.payload.insert(block.payload.end(), e.begin(), e.end());
    }
    return block;
}

namespace {

// A new encoder set to the shape, for a stream of this many samples.
FLAC__StreamEncoder* shaped_encoder(const StreamShape& shape, std::uint64_t samples) {
    FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
    if (encoder == nullptr) {
        die("no encoder");
    }
    FLAC__stream_encoder_set_verify(encoder, false);
    // With the subset off, the encoder accepts block sizes, rates and depths outside the
    // streamable subset, which test shapes may ask for.
    FLAC__stream_encoder_set_streamable_subset(encoder, false);
    FLAC__stream_encoder_set_compression_level(encoder, shape.compression);
    FLAC__stream_encoder_set_channels(encoder, shape.channels);
    FLAC__stream_encoder_set_bits_per_sample(encoder, shape.bits);
    FLAC__stream_encoder_set_sample_rate(encoder, shape.sample_rate);
    FLAC__stream_encoder_set_blocksize(encoder, shape.blocksize);
    // An estimate of 0 means unknown. In a stream that cannot be seeked this value is what stays
    // in STREAMINFO, so a shape that does not state its total ends up with 0 there.
    FLAC__stream_encoder_set_total_samples_estimate(encoder, shape.state_total_samples ? samples : 0);
    return encoder;
}

}  // namespace

// Encodes the shape with libFLAC into a Sink, then rebuilds the metadata in front of the frames.
// The order is fixed by the library: settings and metadata before init, then process, then finish,
// which flushes the last frame and patches STREAMINFO. The frame bytes themselves are copied
// unchanged.
Fixture make(const StreamShape& shape) {
    Fixture out;
    out.shape = shape;
    out.pcm = shape.pcm.empty() ? music_like_signal(shape.bits, shape.channels, shape.samples, shape.seed) : shape.pcm;
    // Counted from the PCM and not from shape.samples, because a shape that brings its own PCM may
    // differ from that field. The unit is samples per channel.
    const std::uint64_t samples = out.pcm.size() / shape.channels;

    FLAC__StreamEncoder* encoder = shaped_encoder(shape, samples);

    FLAC__StreamMetadata* seek_table = nullptr;
    if (shape.seek_point_spacing > 0) {
        // The spaced points are laid out from the total before encoding starts, and the encoder
        // fills in their offsets by seeking back at the end. The branch without a total installs
        // no seek callback, so the two cannot be combined.
        if (!shape.state_total_samples) {
            die("a seek table needs the total samples");
        }
        seek_table = FLAC__metadata_object_new(FLAC__METADATA_TYPE_SEEKTABLE);
        if (seek_table == nullptr ||
            !FLAC__metadata_object_seektable_template_append_spaced_points_by_samples(
                seek_table, shape.seek_point_spacing, samples) ||
            !FLAC__metadata_object_seektable_template_sort(seek_table, true)) {
            die("seek table");
        }
        // The encoder keeps using this object until finish, so it is deleted after the encoder and
        // not here.
        FLAC__stream_encoder_set_metadata(encoder, &seek_table, 1);
    }

    Sink sink;
    // Without seek and tell callbacks the encoder cannot return to STREAMINFO, so what it wrote at
    // init stays: a total of 0 and an MD5 of zeros. With them it rewrites the block in finish.
    const FLAC__StreamEncoderInitStatus init =
        shape.state_total_samples
            ? FLAC__stream_encoder_init_stream(encoder, on_write, on_seek, on_tell, nullptr, &sink)
            : FLAC__stream_encoder_init_stream(encoder, on_write, nullptr, nullptr, nullptr, &sink);
    if (init != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
        die(std::string("init: ") + FLAC__StreamEncoderInitStatusString[init]);
    }
    if (samples > 0 &&
        !FLAC__stream_encoder_process_interleaved(encoder, out.pcm.data(), static_cast<uint32_t>(samples))) {
        die("process");
    }
    if (!FLAC__stream_encoder_finish(encoder)) {
        die("finish");
    }
    FLAC__stream_encoder_delete(encoder);
    if (seek_table != nullptr) {
        FLAC__metadata_object_delete(seek_table);
    }

    // Rebuild the metadata: STREAMINFO (and the seek table), then the
    // test's own comment block and extra blocks; the encoder's vendor-only
    // comment block is dropped.
    std::size_t old_end = 0;
    std::vector<RawBlock> blocks;
    for (const RawBlock& b : split_metadata(sink.bytes, &old_end)) {
        // The seek table stays valid although the metadata changes size, because its offsets count
        // from the first frame and not from the start of the file.
        if (b.type == kBlockStreamInfo || b.type == kBlockSeekTable) {
            blocks.push_back(b);
        }
    }
    // comment_block asks for a comment block even when there are no entries, which gives one with
    // an entry count of 0.
    if (shape.comment_block || !shape.comments.empty()) {
        blocks.push_back(vorbis_comment_block(shape.comments));
    }
    blocks.insert(blocks.end(), shape.extra_blocks.begin(), shape.extra_blocks.end());

    out.bytes = {'f', 'L', 'a', 'C'};
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        put_block(out.bytes, blocks[i], i + 1 == blocks.size());
    }
    out.metadata_end = out.bytes.size();
    out.bytes.insert(out.bytes.end(), sink.bytes.begin() + static_cast<long>(old_end), sink.bytes.end());
    for (std::size_t offset : sink.frame_offsets) {
        // The offsets were taken in the encoder's own stream and move with the metadata. If that
        // ended at 86 and the rebuilt one ends at 42, a frame at 100 is now at 56.
        out.frame_offsets.push_back(offset - old_end + out.metadata_end);
    }
    return out;
}

namespace {

// The counterpart of Sink for Ogg output. It records no frame offsets; make_ogg finds the pages
// afterwards by walking the finished bytes.
struct OggSink {
    std::vector<std::uint8_t> bytes;
    std::size_t position = 0;
};

FLAC__StreamEncoderWriteStatus on_ogg_write(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                            uint32_t, uint32_t, void* data) {
    OggSink& sink = *static_cast<OggSink*>(data);
    if (sink.position + bytes > sink.bytes.size()) {
        sink.bytes.resize(sink.position + bytes);
    }
    std::memcpy(sink.bytes.data() + sink.position, buffer, bytes);
    sink.position += bytes;
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

FLAC__StreamEncoderSeekStatus on_ogg_seek(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* data) {
    static_cast<OggSink*>(data)->position = static_cast<std::size_t>(offset);
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus on_ogg_tell(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* data) {
    *offset = static_cast<OggSink*>(data)->position;
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

// Needed beside seek for Ogg: to patch STREAMINFO the encoder must read back the page that holds
// it, change it and write it again with a new checksum. On entry *bytes is the room in buffer, on
// return the number delivered. A position at or past the end gives 0 and end of stream.
FLAC__StreamEncoderReadStatus on_ogg_read(const FLAC__StreamEncoder*, FLAC__byte buffer[], size_t* bytes,
                                          void* data) {
    OggSink& sink = *static_cast<OggSink*>(data);
    const std::size_t left = sink.position < sink.bytes.size() ? sink.bytes.size() - sink.position : 0;
    *bytes = std::min(*bytes, left);
    if (*bytes == 0) {
        return FLAC__STREAM_ENCODER_READ_STATUS_END_OF_STREAM;
    }
    std::memcpy(buffer, sink.bytes.data() + sink.position, *bytes);
    sink.position += *bytes;
    return FLAC__STREAM_ENCODER_READ_STATUS_CONTINUE;
}

// The page checksum of Ogg: polynomial 0x04C11DB7, high bit first, starting from 0 and with no
// final inversion. It is therefore not the reflected CRC-32 of zlib, which cannot stand in for it.
std::uint32_t ogg_crc(const std::uint8_t* p, std::size_t n) {
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= std::uint32_t{p[i]} << 24;
        for (int b = 0; b < 8; ++b) {
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
        }
    }
    return crc;
}

}  // namespace

// Like make, but the bytes stay as the encoder wrote them, since metadata inside Ogg pages cannot
// be swapped without repacking the pages. Comments go through libFLAC for that reason, and
// shape.extra_blocks and shape.seek_point_spacing have no effect here.
Fixture make_ogg(const StreamShape& shape, long serial) {
    Fixture out;
    out.shape = shape;
    out.pcm = shape.pcm.empty() ? music_like_signal(shape.bits, shape.channels, shape.samples, shape.seed) : shape.pcm;
    const std::uint64_t samples = out.pcm.size() / shape.channels;

    FLAC__StreamEncoder* encoder = shaped_encoder(shape, samples);
    FLAC__stream_encoder_set_ogg_serial_number(encoder, serial);
    FLAC__StreamMetadata* comments = nullptr;
    if (shape.comment_block || !shape.comments.empty()) {
        comments = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
        for (const std::string& c : shape.comments) {
            FLAC__StreamMetadata_VorbisComment_Entry entry;
            entry.length = static_cast<FLAC__uint32>(c.size());
            // The entry borrows the string's memory. The final true in the append call makes
            // libFLAC take its own copy, so the const_cast leads to no write and the object does
            // not depend on the string.
            entry.entry = reinterpret_cast<FLAC__byte*>(const_cast<char*>(c.data()));
            if (comments == nullptr || !FLAC__metadata_object_vorbiscomment_append_comment(comments, entry, true)) {
                die("comments");
            }
        }
        FLAC__stream_encoder_set_metadata(encoder, &comments, 1);
    }
    OggSink sink;
    const FLAC__StreamEncoderInitStatus init =
        shape.state_total_samples
            ? FLAC__stream_encoder_init_ogg_stream(encoder, on_ogg_read, on_ogg_write, on_ogg_seek, on_ogg_tell,
                                                   nullptr, &sink)
            : FLAC__stream_encoder_init_ogg_stream(encoder, nullptr, on_ogg_write, nullptr, nullptr, nullptr, &sink);
    if (init != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
        die(std::string("ogg init: ") + FLAC__StreamEncoderInitStatusString[init]);
    }
    if (samples > 0 &&
        !FLAC__stream_encoder_process_interleaved(encoder, out.pcm.data(), static_cast<uint32_t>(samples))) {
        die("ogg process");
    }
    if (!FLAC__stream_encoder_finish(encoder)) {
        die("ogg finish");
    }
    FLAC__stream_encoder_delete(encoder);
    if (comments != nullptr) {
        FLAC__metadata_object_delete(comments);
    }
    out.bytes = sink.bytes;
    // For Ogg, frame_offsets holds the start of each page, header pages included, and not of each
    // frame. Index k here is the same k that without_page takes.
    for (const OggPageSpan& page : ogg_pages(out.bytes)) {
        out.frame_offsets.push_back(page.offset);
    }
    // The mapping header's page and the comment page come first.
    out.metadata_end = out.frame_offsets.size() > 2 ? out.frame_offsets[2] : out.bytes.size();
    return out;
}

// Walks page by page using the lengths in the headers. A page is 27 fixed bytes, a table of
// segment lengths, and a body as long as their sum: two segments of 255 and 10 give 27 + 2 + 265 =
// 294 bytes. A tail shorter than 27 bytes ends the walk without an error, while any other start
// than OggS aborts.
std::vector<OggPageSpan> ogg_pages(const std::vector<std::uint8_t>& bytes) {
    std::vector<OggPageSpan> pages;
    for (std::size_t at = 0; at + 27 <= bytes.size();) {
        if (std::memcmp(bytes.data() + at, "OggS", 4) != 0) {
            die("not an Ogg page");
        }
        const std::size_t segments = bytes[at + 26];
        std::size_t body = 0;
        for (std::size_t i = 0; i < segments; ++i) {
            body += bytes[at + 27 + i];
        }
        OggPageSpan page;
        page.offset = at;
        page.bytes = 27 + segments + body;
        // The granule position is little-endian at bytes 6 to 13, so it is read from its high byte
        // down.
        for (int i = 7; i >= 0; --i) {
            page.granule = (page.granule << 8) | bytes[at + 6 + static_cast<std::size_t>(i)];
        }
        pages.push_back(page);
        at += page.bytes;
    }
    return pages;
}

// The pages that remain keep their sequence numbers and checksums, so each is still valid alone
// and the loss shows as a gap in the numbering. An index past the last page throws from at().
std::vector<std::uint8_t> without_page(const std::vector<std::uint8_t>& bytes, std::size_t k) {
    const OggPageSpan page = ogg_pages(bytes).at(k);
    std::vector<std::uint8_t> out(bytes.begin(), bytes.begin() + static_cast<long>(page.offset));
    out.insert(out.end(), bytes.begin() + static_cast<long>(page.offset + page.bytes), bytes.end());
    return out;
}

void restamp_ogg_page_crc(std::vector<std::uint8_t>& bytes, std::size_t start, std::size_t count) {
    // The checksum is defined over the whole page with its own field, bytes 22 to 25, set to zero.
    // Skipping this would mix the old value into the new one. count must be the full page length,
    // as OggPageSpan::bytes gives it.
    for (std::size_t i = 22; i < 26; ++i) {
        bytes[start + i] = 0;
    }
    const std::uint32_t crc = ogg_crc(bytes.data() + start, count);
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[start + 22 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
    }
}

namespace {

// Bits written most significant first, as FLAC frames hold them.
class BitWriter {
public:
    // Collects bits in pending_ and moves them to bytes at every eighth one. Up to seven bits can
    // thus be missing from bytes until pad_to_byte is called, so call that before reading bytes
    // unless the total is known to be a multiple of eight.
    void put(std::uint64_t value, unsigned bits) {
        for (unsigned i = bits; i-- > 0;) {
            pending_ = static_cast<std::uint8_t>((pending_ << 1) | ((value >> i) & 1));
            if (++count_ == 8) {
                bytes.push_back(pending_);
                pending_ = 0;
                count_ = 0;
            }
        }
    }
    void pad_to_byte() {
        while (count_ != 0) {
            put(0, 1);
        }
    }
    std::vector<std::uint8_t> bytes;

private:
    std::uint8_t pending_ = 0;
    unsigned count_ = 0;
};

// The frame CRCs, bit by bit from their polynomials.
std::uint8_t crc8_of(const std::uint8_t* p, std::size_t n) {
    unsigned crc = 0;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b) {
            crc = ((crc << 1) ^ ((crc & 0x80) != 0 ? 0x07 : 0)) & 0xFF;
        }
    }
    return static_cast<std::uint8_t>(crc);
}

// Polynomial 0x8005, starting from 0; the single byte 0x01 gives 0x8005. Frames store the result
// high byte first.
std::uint16_t crc16_of(const std::uint8_t* p, std::size_t n) {
    unsigned crc = 0;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= unsigned{p[i]} << 8;
        for (int b = 0; b < 8; ++b) {
            crc = ((crc << 1) ^ ((crc & 0x8000) != 0 ? 0x8005 : 0)) & 0xFFFF;
        }
    }
    return static_cast<std::uint16_t>(crc);
}

// The coded number of a frame header: UTF-8's scheme, stretched to 36 bits.
void put_coded_number(std::vector<std::uint8_t>& out, std::uint64_t v) {
    if (v < 0x80) {
        out.push_back(static_cast<std::uint8_t>(v));
        return;
    }
    int extra = 1;
    // With extra continuation bytes the code holds 6 * extra + 6 - extra bits: 11 for one, 16 for
    // two, 31 for five. Six hold 36 bits, the most a sample number needs, so the search stops
    // there.
    while (extra < 6 && v >= (std::uint64_t{1} << (6 * extra + 6 - extra))) {
        ++extra;
    }
    // Gives a lead byte with extra + 1 leading ones. For v = 200, extra is 1 and the mask 0xC0, so
    // the bytes are 0xC0 | 3 = 0xC3 and 0x80 | 8 = 0x88.
    const unsigned lead_mask = (0xFF00u >> (extra + 1)) & 0xFF;
    out.push_back(static_cast<std::uint8_t>(lead_mask | (v >> (6 * extra))));
    for (int i = extra - 1; i >= 0; --i) {
        out.push_back(static_cast<std::uint8_t>(0x80 | ((v >> (6 * i)) & 0x3F)));
    }
}

// The fields add up to 144 bits, and the 16 bytes of MD5 bring the payload to the required 34, so
// no padding is needed. Zero stands for unknown in the frame sizes, the MD5 and, when the caller
// passes 0, the total.
RawBlock stream_info_block(const StreamShape& shape, std::uint64_t total) {
    BitWriter w;
    w.put(shape.blocksize & 0xFFFF, 16);
    w.put(shape.blocksize & 0xFFFF, 16);
    w.put(0, 24);
    w.put(0, 24);
    w.put(shape.sample_rate, 20);
    w.put(shape.channels - 1, 3);
    w.put(shape.bits - 1, 5);
    w.put(total, 36);
    for (int i = 0; i < 16; ++i) {
        w.put(0, 8);
    }
    RawBlock block;
    block.type = kBlockStreamInfo;
    block.payload = w.bytes;
    return block;
}

}  // namespace

// Writes the stream without libFLAC, so the header bytes are known exactly. by_sample_number
// selects the variable block size form, whose headers carry the first sample's number, where the
// fixed form carries the frame's number. With one-byte numbers each frame header is eight bytes
// long, which claim_wasted_bits relies on.
Fixture make_verbatim(const StreamShape& shape, bool by_sample_number) {
    Fixture out;
    out.shape = shape;
    out.pcm = shape.pcm.empty() ? music_like_signal(shape.bits, shape.channels, shape.samples, shape.seed) : shape.pcm;
    const std::uint64_t samples = out.pcm.size() / shape.channels;
    out.bytes = {'f', 'L', 'a', 'C'};
    put_block(out.bytes, stream_info_block(shape, shape.state_total_samples ? samples : 0), true);
    out.metadata_end = out.bytes.size();

    static const unsigned kRateCodes[][2] = {{44100, 9}, {48000, 10}, {96000, 11}, {8000, 4}};
    unsigned rate_code = 0;  // as STREAMINFO says
    for (const auto& r : kRateCodes) {
        rate_code = r[0] == shape.sample_rate ? r[1] : rate_code;
    }
    // Indexed by bits per sample, so depths up to 32 fit. A depth without a code of its own, such
    // as 13, gets 0, which refers the decoder to STREAMINFO as rate code 0 does.
    static const unsigned kDepthCodes[33] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 4,
                                             0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0, 7};
    for (std::uint64_t first = 0, frame = 0; first < samples; first += shape.blocksize, ++frame) {
        // The last frame takes what is left: 10000 samples in blocks of 4096 give 4096, 4096 and
        // 1808. Its header then stores 1807, as the bytes 0x07 and 0x0F.
        const std::uint64_t block = std::min<std::uint64_t>(shape.blocksize, samples - first);
        // The sync code with the blocking strategy in its lowest bit, then block size code 7,
        // meaning that the size less one follows in 16 bits, beside the rate code. The fourth byte
        // holds the channel count less one, for independent channels, and the depth code.
        std::vector<std::uint8_t> f = {0xFF, static_cast<std::uint8_t>(by_sample_number ? 0xF9 : 0xF8),
                                       static_cast<std::uint8_t>(0x70 | rate_code),
                                       static_cast<std::uint8_t>(((shape.channels - 1) << 4) | (kDepthCodes[shape.bits] << 1))};
        put_coded_number(f, by_sample_number ? first : frame);
        f.push_back(static_cast<std::uint8_t>((block - 1) >> 8));
        f.push_back(static_cast<std::uint8_t>(block - 1));
        // The CRC-8 covers the header from its sync code up to here, so it must come after the
        // coded number and the block size. The CRC-16 below covers the CRC-8 too and comes last.
        f.push_back(crc8_of(f.data(), f.size()));
        BitWriter w;
        for (unsigned c = 0; c < shape.channels; ++c) {
            w.put(0x02, 8);  // VERBATIM, no wasted bits
            for (std::uint64_t i = 0; i < block; ++i) {
                const std::int32_t v = out.pcm[static_cast<std::size_t>((first + i) * shape.channels + c)];
                // Keeps the two's complement bits of the depth, so -3 at 16 bits becomes 0xFFFD.
                // Depth 32 has its own mask because shifting a 32-bit value by 32 is undefined.
                w.put(static_cast<std::uint32_t>(v) & (shape.bits == 32 ? 0xFFFFFFFFu : (1u << shape.bits) - 1), shape.bits);
            }
        }
        w.pad_to_byte();
        f.insert(f.end(), w.bytes.begin(), w.bytes.end());
        const std::uint16_t crc = crc16_of(f.data(), f.size());
        f.push_back(static_cast<std::uint8_t>(crc >> 8));
        f.push_back(static_cast<std::uint8_t>(crc));
        out.frame_offsets.push_back(out.bytes.size());
        out.bytes.insert(out.bytes.end(), f.begin(), f.end());
    }
    return out;
}

// Runs the command line encoder with pipes on both sides, so it can neither learn the input's
// length nor seek back in its output. Samples go in as little-endian signed integers in the fewest
// whole bytes, sign-extended: -3 at 12 bits is FD FF. raw_path names the input file, and the
// output is left beside it with .flac added. extra_options is not quoted, so it may hold several
// options.
std::vector<std::uint8_t> flac_command_from_pipe(const std::string& command, const std::vector<std::int32_t>& pcm,
                                                 unsigned bits, unsigned channels, unsigned sample_rate,
                                                 const std::string& raw_path, const std::string& extra_options) {
    const unsigned container = (bits + 7) / 8;
    std::vector<std::uint8_t> raw;
    for (const std::int32_t sample : pcm) {
        for (unsigned b = 0; b < container; ++b) {
            raw.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(sample) >> (8 * b)));
        }
    }
    std::error_code ignored;
    // The error is dropped because a directory that is really missing makes write_file abort on
    // the next line.
    std::filesystem::create_directories(std::filesystem::path(raw_path).parent_path(), ignored);
    write_file(raw_path, raw);
    const std::string out_path = raw_path + ".flac";
    // cat makes standard input a pipe, so the command cannot see its length.
    const std::string line = "cat '" + raw_path + "' | '" + command + "' -s --force-raw-format --endian=little" +
                             " --sign=signed --channels=" + std::to_string(channels) + " --bps=" +
                             std::to_string(bits) + " --sample-rate=" + std::to_string(sample_rate) + " " +
                             extra_options + " - -c | cat > '" + out_path + "'";
    if (std::system(line.c_str()) != 0) {
        die("failed: " + line);
    }
    return read_file(out_path);
}

std::vector<RawBlock> metadata_blocks(const std::vector<std::uint8_t>& bytes) {
    std::size_t end = 0;
    return split_metadata(bytes, &end);
}

// Undoes the packing of stream_info_block. For 44100 Hz, stereo, 16 bits, bytes 10 to 13 are 0A C4
// 42 F0: the rate is 0x0AC44, and the channel and depth fields hold 1 and 15, each one less than
// the real value. The MD5 is not read and stays zero in the result.
FLAC__StreamMetadata_StreamInfo stream_info_of(const std::vector<std::uint8_t>& bytes) {
    for (const RawBlock& b : metadata_blocks(bytes)) {
        if (b.type != kBlockStreamInfo) {
            continue;
        }
        const std::uint8_t* p = b.payload.data();
        FLAC__StreamMetadata_StreamInfo info{};
        info.min_blocksize = (p[0] << 8) | p[1];
        info.max_blocksize = (p[2] << 8) | p[3];
        info.min_framesize = (p[4] << 16) | (p[5] << 8) | p[6];
        info.max_framesize = (p[7] << 16) | (p[8] << 8) | p[9];
        info.sample_rate = (p[10] << 12) | (p[11] << 4) | (p[12] >> 4);
        info.channels = ((p[12] >> 1) & 7) + 1;
        info.bits_per_sample = (((p[12] & 1) << 4) | (p[13] >> 4)) + 1;
        info.total_samples = (std::uint64_t{p[13] & 0x0Fu} << 32) | (std::uint64_t{p[14]} << 24) |
                             (std::uint64_t{p[15]} << 16) | (std::uint64_t{p[16]} << 8) | p[17];
        return info;
    }
    die("no STREAMINFO");
}

// Replaces all the metadata and keeps everything from metadata_end on. The frame offsets of f fit
// the result only when the new blocks take as many bytes as the old ones.
std::vector<std::uint8_t> with_metadata(const Fixture& f, const std::vector<RawBlock>& blocks) {
    std::vector<std::uint8_t> out = {'f', 'L', 'a', 'C'};
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        put_block(out, blocks[i], i + 1 == blocks.size());
    }
    out.insert(out.end(), f.bytes.begin() + static_cast<long>(f.metadata_end), f.bytes.end());
    return out;
}

std::vector<std::uint8_t> with_stream_info_block_sizes(std::vector<std::uint8_t> bytes, std::uint16_t min,
                                                       std::uint16_t max) {
    // The marker takes bytes 0 to 3 and the block header 4 to 7, so the payload starts at 8 with
    // the minimum and then the maximum block size. Metadata blocks carry no checksum, so nothing
    // needs restamping.
    if (bytes.size() < 12 || (bytes[4] & 0x7F) != kBlockStreamInfo) {
        die("STREAMINFO is not the first block");
    }
    bytes[8] = static_cast<std::uint8_t>(min >> 8);
    bytes[9] = static_cast<std::uint8_t>(min);
    bytes[10] = static_cast<std::uint8_t>(max >> 8);
    bytes[11] = static_cast<std::uint8_t>(max);
    return bytes;
}

std::vector<std::uint8_t> with_stream_info_total(std::vector<std::uint8_t> bytes, std::uint64_t total) {
    if (bytes.size() < 26 || (bytes[4] & 0x7F) != kBlockStreamInfo) {
        die("STREAMINFO is not the first block");
    }
    // 36 bits: the low four of byte 21, then bytes 22 to 25.
    bytes[21] = static_cast<std::uint8_t>((bytes[21] & 0xF0) | ((total >> 32) & 0x0F));
    for (int i = 0; i < 4; ++i) {
        bytes[22 + i] = static_cast<std::uint8_t>(total >> (24 - 8 * i));
    }
    return bytes;
}

// Closes the gap but leaves the numbers in the later frame headers and the total in STREAMINFO as
// they were, so the loss can be noticed. When first + count reaches the last frame or passes it,
// the cut runs to the end of the stream. first must be a valid frame index.
std::vector<std::uint8_t> without_frames(const Fixture& f, std::size_t first, std::size_t count) {
    std::vector<std::uint8_t> bytes = f.bytes;
    const std::size_t end = first + count < f.frame_offsets.size() ? f.frame_offsets[first + count] : f.bytes.size();
    bytes.erase(bytes.begin() + static_cast<long>(f.frame_offsets[first]), bytes.begin() + static_cast<long>(end));
    return bytes;
}

// Builds a tag with one title frame and filler up to exactly body_bytes. A body smaller than the
// title frame cuts that frame short. body_bytes must stay below 2^28, the limit of the size field.
std::vector<std::uint8_t> id3v2_tag(unsigned major, std::size_t body_bytes, bool footer) {
    std::vector<std::uint8_t> body;
    const std::string title = "A title";
    // Version 2 frames have three-letter names and three-byte sizes; later ones have four of each
    // and two flag bytes. The size, 8 here, counts the seven letters and the text encoding byte
    // before them.
    if (major == 2) {
        body = {'T', 'T', '2', 0, 0, static_cast<std::uint8_t>(title.size() + 1), 0};
    } else {
        body = {'T', 'I', 'T', '2', 0, 0, 0, static_cast<std::uint8_t>(title.size() + 1), 0, 0, 0};
    }
    body.insert(body.end(), title.begin(), title.end());
    std::uint32_t noise = 7;
    while (body.size() < body_bytes) {
        noise = noise * 1664525u + 1013904223u;
        body.push_back(static_cast<std::uint8_t>(noise >> 24));
        // Plants a frame sync code and a stream marker whenever the body's length reaches a
        // multiple of 997. A reader that searches for audio instead of skipping the tag by its
        // size will stop at one of these.
        if (body.size() % 997 == 0) {
            body.insert(body.end(), {0xFF, 0xF8, 'f', 'L', 'a', 'C'});
        }
    }
    body.resize(body_bytes);
    const std::uint32_t n = static_cast<std::uint32_t>(body_bytes);
    // Seven bits per byte, so that no size byte has its high bit set. A body of 1000 bytes is 7 *
    // 128 + 104 and gives 00 00 07 68. The ten bytes of the header and of the footer are not
    // counted.
    const std::uint8_t size[4] = {static_cast<std::uint8_t>((n >> 21) & 0x7F), static_cast<std::uint8_t>((n >> 14) & 0x7F),
                                  static_cast<std::uint8_t>((n >> 7) & 0x7F), static_cast<std::uint8_t>(n & 0x7F)};
    const std::uint8_t flags = footer ? 0x10 : 0;
    std::vector<std::uint8_t> out = {'I', 'D', '3', static_cast<std::uint8_t>(major), 0, flags,
                                     size[0], size[1], size[2], size[3]};
    out.insert(out.end(), body.begin(), body.end());
    if (footer) {
        out.insert(out.end(), {'3', 'D', 'I', static_cast<std::uint8_t>(major), 0, flags, size[0], size[1], size[2], size[3]});
    }
    return out;
}

std::vector<std::uint8_t> id3v1_tag() {
    std::vector<std::uint8_t> out = {'T', 'A', 'G'};
    const std::string title = "A title";
    out.insert(out.end(), title.begin(), title.end());
    // Pads with zeros so that the genre falls on the last of the tag's 128 bytes.
    out.resize(127, 0);
    out.push_back(12);  // genre
    return out;
}

// One item between a header and a footer of 32 bytes each. An item is the value's length, its
// flags, the key with a closing zero, then the value.
std::vector<std::uint8_t> apev2_tag(std::size_t value_bytes) {
    std::vector<std::uint8_t> item;
    put_le32(item, static_cast<std::uint32_t>(value_bytes));
    put_le32(item, 0);
    for (const char c : std::string("Title")) {
        item.push_back(static_cast<std::uint8_t>(c));
    }
    item.push_back(0);
    for (std::size_t i = 0; i < value_bytes; ++i) {
        item.push_back(static_cast<std::uint8_t>('a' + i % 26));
    }
    // The size field counts the items and the footer but not the header. A value of 10 bytes makes
    // an item of 24, a size of 56 and a whole tag of 88 bytes.
    const std::uint32_t size = static_cast<std::uint32_t>(item.size() + 32);
    auto header = [&](bool is_header) {
        std::vector<std::uint8_t> h = {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X'};
        put_le32(h, 2000);
        put_le32(h, size);
        put_le32(h, 1);
        // Bit 31 says that the tag has a header, and is set in both copies; bit 29 marks the copy
        // that is the header. The two are otherwise identical.
        put_le32(h, 0x80000000u | (is_header ? 0x20000000u : 0));
        h.resize(32, 0);
        return h;
    };
    std::vector<std::uint8_t> out = header(true);
    out.insert(out.end(), item.begin(), item.end());
    const std::vector<std::uint8_t> footer = header(false);
    out.insert(out.end(), footer.begin(), footer.end());
    return out;
}

std::vector<std::uint8_t> joined(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Gives the value expected from a decoder that outputs 16 bits. Lower depths are scaled up
// exactly, so an 8-bit 1 becomes 256; higher ones are rounded to the nearest value.
std::int32_t sample_as_16_bits(std::int32_t sample, unsigned bits) {
    // Plain arithmetic on 64 bits, kept apart from the plugin's shifts.
    const std::int64_t s = sample;
    if (bits <= 16) {
        return static_cast<std::int32_t>(s * (std::int64_t{1} << (16 - bits)));
    }
    const std::int64_t step = std::int64_t{1} << (bits - 16);
    const std::int64_t shifted = s + step / 2;
    // Division toward minus infinity: the nearest value, ties up.
    std::int64_t rounded = shifted / step;
    // C++ division drops the fraction toward zero, which is one too high for negative values. At
    // 24 bits step is 256: -385 becomes -257 after the half step, divides to -1 and is lowered to
    // -2. The tie -384 becomes -256, divides evenly and stays -1.
    if (shifted % step != 0 && shifted < 0) {
        rounded -= 1;
    }
    // Rounding up can pass the top: 8388607 at 24 bits comes to 32768. The bottom needs no limit,
    // as the lowest sample gives exactly -32768.
    return static_cast<std::int32_t>(rounded > 32767 ? 32767 : rounded);
}

// Eight-bit PCM is unsigned with its middle at 128, so -128 is stored as 0. Every other depth
// comes out as 16 bits, low byte first, including depths below 8. count is the number of values
// over all channels.
std::vector<std::uint8_t> packed_pcm(const std::int32_t* samples, std::size_t count, unsigned bits) {
    std::vector<std::uint8_t> out;
    out.reserve(count * (bits == 8 ? 1 : 2));
    for (std::size_t i = 0; i < count; ++i) {
        if (bits == 8) {
            out.push_back(static_cast<std::uint8_t>(samples[i] + 128));
        } else {
            const std::int32_t v = sample_as_16_bits(samples[i], bits);
            out.push_back(static_cast<std::uint8_t>(v & 0xFF));
            out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
        }
    }
    return out;
}

StreamShape shaped(unsigned bits, unsigned channels, unsigned blocksize, std::uint64_t samples,
                   bool state_total_samples) {
    StreamShape shape;
    shape.bits = bits;
    shape.channels = channels;
    shape.blocksize = blocksize;
    shape.samples = samples;
    shape.state_total_samples = state_total_samples;
    return shape;
}

// Inverting every bit changes the byte whatever it held, which writing a fixed value would not
// ensure.
void flip_byte(std::vector<std::uint8_t>& bytes, std::size_t offset) {
    bytes.at(offset) = static_cast<std::uint8_t>(~bytes.at(offset));
}

// One past the last byte of frame k. The last frame has no successor and runs to the end of the
// stream, so this holds for fixtures with nothing appended.
std::size_t frame_end(const Fixture& f, std::size_t k) {
    return k + 1 < f.frame_offsets.size() ? f.frame_offsets[k + 1] : f.bytes.size();
}

std::vector<std::uint8_t> damage_frame_crc(const Fixture& f, std::size_t k) {
    std::vector<std::uint8_t> bytes = f.bytes;
    // The last byte of a frame is the low half of its CRC-16, so the header and the coded samples
    // stay intact and only the checksum disagrees.
    flip_byte(bytes, frame_end(f, k) - 1);
    return bytes;
}

// start and end bound one whole frame, end exclusive, with its last two bytes being the checksum.
// Call it after all other edits to the frame, the header CRC-8 included, since that byte is
// covered too.
void restamp_frame_crc16(std::vector<std::uint8_t>& bytes, std::size_t start, std::size_t end) {
    const std::uint16_t crc = crc16_of(bytes.data() + start, end - start - 2);
    bytes.at(end - 2) = static_cast<std::uint8_t>(crc >> 8);
    bytes.at(end - 1) = static_cast<std::uint8_t>(crc);
}

void claim_wasted_bits(std::vector<std::uint8_t>& bytes, const Fixture& f, std::size_t k, unsigned count) {
    // The subframe header after the frame header: its flag, then the count
    // in unary, count - 1 zeros and a one.
    const std::size_t subframe = f.frame_offsets.at(k) + 8;
    bytes.at(subframe) |= 1;
    // The unary count overwrites the bits that follow the subframe header instead of being
    // inserted, so the frame keeps its length and the offsets in f still hold. For a count of 3
    // the bits become 0, 0, 1. Only the first channel's subframe is changed.
    std::size_t bit = (subframe + 1) * 8;
    for (unsigned i = 1; i < count; ++i, ++bit) {
        bytes.at(bit / 8) = static_cast<std::uint8_t>(bytes[bit / 8] & ~(0x80u >> (bit % 8)));
    }
    bytes.at(bit / 8) = static_cast<std::uint8_t>(bytes[bit / 8] | (0x80u >> (bit % 8)));
    restamp_frame_crc16(bytes, f.frame_offsets[k], frame_end(f, k));
}

void restamp_frame_header_crc8(std::vector<std::uint8_t>& bytes, std::size_t start, std::size_t crc_at) {
    bytes.at(crc_at) = crc8_of(bytes.data() + start, crc_at - start);
}

std::vector<std::uint8_t> frames_only(const Fixture& f, std::size_t k) {
    return std::vector<std::uint8_t>(f.bytes.begin() + static_cast<long>(f.frame_offsets.at(k)), f.bytes.end());
}

// Clears the rate or the depth code in frame k's header, so that a decoder has to take that value
// from STREAMINFO. bytes must have the same layout as f.bytes. The header keeps its length, so
// both checksums can be rewritten in place.
std::vector<std::uint8_t> with_header_leaving(std::vector<std::uint8_t> bytes, const Fixture& f, std::size_t k,
                                              LeftToStreamInfo what) {
    const std::size_t start = f.frame_offsets.at(k);
    const std::uint8_t rate_code = bytes.at(start + 2) & 0x0F;
    // Codes from 12 up are either invalid or put extra rate bytes before the CRC-8. Clearing such
    // a code would leave those bytes behind, and the CRC position worked out below would be wrong.
    // Code 0 already leaves the rate to STREAMINFO.
    if (rate_code == 0 || rate_code >= 12) {
        die("the header does not state its rate by its code alone");
    }
    // The coded number: a lead byte, and as many more as its leading ones
    // past the first.
    const std::uint8_t lead = bytes.at(start + 4);
    std::size_t number = 1;
    // For a lead byte of 0xC3 the first shift still shows a one at the top and the second does
    // not, giving a length of 2. A lead byte below 0x80 is the whole number by itself.
    while (lead >= 0xC0 && ((lead << number) & 0x80) != 0) {
        ++number;
    }
    const std::uint8_t block_code = bytes.at(start + 2) >> 4;
    const std::size_t block_bytes = block_code == 6 ? 1 : block_code == 7 ? 2 : 0;
    if (what == LeftToStreamInfo::kRate) {
        bytes.at(start + 2) &= 0xF0;
    } else {
        // Clears the three depth bits and keeps the channel assignment above them and the reserved
        // bit below.
        bytes.at(start + 3) &= 0xF1;
    }
    // The CRC-8 sits after the four fixed bytes, the number and the block size bytes. It must be
    // restamped first, because the CRC-16 in the next call covers it.
    restamp_frame_header_crc8(bytes, start, start + 4 + number + block_bytes);
    restamp_frame_crc16(bytes, start, frame_end(f, k));
    return bytes;
}

std::vector<std::uint8_t> cut(const std::vector<std::uint8_t>& bytes, std::size_t n) {
    return std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(n < bytes.size() ? n : bytes.size()));
}

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // fclose is part of the check because buffered data may reach the disk only then, and a full
    // disk would show up there.
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
        die("cannot write " + path);
    }
}

// A file that cannot be opened gives an empty vector, the same as an empty file, so a caller that
// must tell them apart has to check for itself.
std::vector<std::uint8_t> read_file(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return bytes;
    }
    std::uint8_t chunk[65536];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) {
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    std::fclose(f);
    return bytes;
}

// Reads every regular file directly in dir except README. A directory that cannot be opened gives
// an empty list with *listed false, which sets it apart from one that is merely empty.
std::vector<KeptInput> kept_inputs(const std::string& dir, bool* listed) {
    std::vector<KeptInput> out;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        if (entry.is_regular_file() && entry.path().filename() != "README") {
            out.push_back({entry.path().filename().string(), read_file(entry.path().string())});
        }
    }
    // Directory order is unspecified, so sorting by name keeps the order of the inputs the same on
    // every machine.
    std::sort(out.begin(), out.end(), [](const KeptInput& a, const KeptInput& b) { return a.name < b.name; });
    *listed = !error;
    return out;
}

// Builds a whole WAV file in memory. Depths 8 and 16 use the plain PCM format; the others are
// widened to whole bytes and described by the extensible one.
std::vector<std::uint8_t> wav_bytes(const std::vector<std::int32_t>& pcm, unsigned bits, unsigned channels,
                                    unsigned sample_rate) {
    const unsigned container = (bits + 7) / 8;
    std::vector<std::uint8_t> data;
    if (bits == 8 || bits == 16) {
        data = packed_pcm(pcm.data(), pcm.size(), bits);
    } else {
        // Left-justified in the container, as WAV keeps such depths.
        for (const std::int32_t sample : pcm) {
            // Moves the unused bits to the bottom: a 20-bit sample of 1 in three bytes is shifted
            // by 4 and stored as 10 00 00. For 24 bits the shift is 0.
            const std::uint32_t justified = static_cast<std::uint32_t>(sample) << (container * 8 - bits);
            for (unsigned b = 0; b < container; ++b) {
                data.push_back(static_cast<std::uint8_t>(justified >> (8 * b)));
            }
        }
    }
    // WAVE_FORMAT_EXTENSIBLE for every depth but 8 and 16, so that the valid
    // bits are stated.
    const bool extensible = bits != 8 && bits != 16;
    const std::uint32_t fmt_size = extensible ? 40 : 16;
    std::vector<std::uint8_t> out = {'R', 'I', 'F', 'F'};
    // The RIFF size leaves out its own eight bytes. The 20 are the WAVE tag and the two chunk
    // headers, so 100 bytes of 16-bit data give 20 + 16 + 100 = 136 in a file of 144.
    put_le32(out, static_cast<std::uint32_t>(20 + fmt_size + data.size()));
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put_le32(out, fmt_size);
    const unsigned align = channels * container;
    out.insert(out.end(), {static_cast<std::uint8_t>(extensible ? 0xFE : 1), static_cast<std::uint8_t>(extensible ? 0xFF : 0),
                           static_cast<std::uint8_t>(channels), 0});
    put_le32(out, sample_rate);
    put_le32(out, sample_rate * align);
    out.insert(out.end(), {static_cast<std::uint8_t>(align), 0, static_cast<std::uint8_t>(container * 8), 0});
    if (extensible) {
        // The 22 is the length of the extension: two bytes of valid bits, four of channel mask and
        // sixteen of format identifier. With its own two-byte field it brings the chunk from 16 to
        // 40 bytes.
        out.insert(out.end(), {22, 0, static_cast<std::uint8_t>(bits), 0});
        // Mono is assigned to the front centre speaker. Otherwise the lowest bits are set, one per
        // channel, so stereo gives 3, front left and front right.
        put_le32(out, channels == 1 ? 0x4u : (1u << channels) - 1);  // channel mask
        // KSDATAFORMAT_SUBTYPE_PCM
        out.insert(out.end(), {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71});
    }
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put_le32(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

}  // namespace fixture
