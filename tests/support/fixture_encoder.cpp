#include "tests/support/fixture_encoder.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fixture {

namespace {

[[noreturn]] void die(const std::string& why) {
    std::fprintf(stderr, "fixture encoder: %s\n", why.c_str());
    std::abort();
}

struct Sink {
    std::vector<std::uint8_t> bytes;
    std::size_t position = 0;
    std::vector<std::size_t> frame_offsets;
};

FLAC__StreamEncoderWriteStatus on_write(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                        uint32_t samples, uint32_t, void* data) {
    Sink& sink = *static_cast<Sink*>(data);
    if (samples > 0) {
        sink.frame_offsets.push_back(sink.position);
    }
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
    std::size_t at = 4;
    for (bool last = false; !last;) {
        if (at + 4 > bytes.size()) {
            die("metadata runs past the stream");
        }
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

std::vector<std::int32_t> music_like_signal(unsigned bits, unsigned channels, std::uint64_t samples,
                                            std::uint32_t seed) {
    std::vector<std::int32_t> pcm(static_cast<std::size_t>(samples) * channels);
    const double full = std::ldexp(1.0, static_cast<int>(bits) - 1) - 1.0;
    std::uint32_t noise = seed * 2654435761u + 12345u;
    const double base = 110.0 * (1.0 + (seed % 7) / 7.0);
    for (std::uint64_t i = 0; i < samples; ++i) {
        const double t = static_cast<double>(i) / 44100.0;
        const double swell = 0.55 + 0.35 * std::sin(kTwoPi * 0.3 * t);
        for (unsigned c = 0; c < channels; ++c) {
            const double f = base * (1.0 + 0.5 * c);
            double v = 0.5 * std::sin(kTwoPi * f * t) + 0.25 * std::sin(kTwoPi * 2.01 * f * t + c) +
                       0.12 * std::sin(kTwoPi * 3.02 * f * t);
            noise = noise * 1664525u + 1013904223u;
            v = v * swell + 0.04 * (static_cast<double>(noise >> 8) / 8388608.0 - 1.0);
            double s = std::round(v * full * 0.9);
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

Fixture make(const StreamShape& shape) {
    Fixture out;
    out.shape = shape;
    out.pcm = shape.pcm.empty() ? music_like_signal(shape.bits, shape.channels, shape.samples, shape.seed) : shape.pcm;
    const std::uint64_t samples = out.pcm.size() / shape.channels;

    FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
    if (encoder == nullptr) {
        die("no encoder");
    }
    FLAC__stream_encoder_set_verify(encoder, false);
    FLAC__stream_encoder_set_streamable_subset(encoder, false);
    FLAC__stream_encoder_set_compression_level(encoder, shape.compression);
    FLAC__stream_encoder_set_channels(encoder, shape.channels);
    FLAC__stream_encoder_set_bits_per_sample(encoder, shape.bits);
    FLAC__stream_encoder_set_sample_rate(encoder, shape.sample_rate);
    FLAC__stream_encoder_set_blocksize(encoder, shape.blocksize);
    FLAC__stream_encoder_set_total_samples_estimate(encoder, shape.state_total_samples ? samples : 0);

    FLAC__StreamMetadata* seek_table = nullptr;
    if (shape.seek_point_spacing > 0) {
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
        FLAC__stream_encoder_set_metadata(encoder, &seek_table, 1);
    }

    Sink sink;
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
        if (b.type == kBlockStreamInfo || b.type == kBlockSeekTable) {
            blocks.push_back(b);
        }
    }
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
        out.frame_offsets.push_back(offset - old_end + out.metadata_end);
    }
    return out;
}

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
    if (shifted % step != 0 && shifted < 0) {
        rounded -= 1;
    }
    return static_cast<std::int32_t>(rounded > 32767 ? 32767 : rounded);
}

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

void flip_byte(std::vector<std::uint8_t>& bytes, std::size_t offset) {
    bytes.at(offset) = static_cast<std::uint8_t>(~bytes.at(offset));
}

std::vector<std::uint8_t> damage_frame_crc(const Fixture& f, std::size_t k) {
    std::vector<std::uint8_t> bytes = f.bytes;
    const std::size_t end = k + 1 < f.frame_offsets.size() ? f.frame_offsets[k + 1] : bytes.size();
    flip_byte(bytes, end - 1);
    return bytes;
}

std::vector<std::uint8_t> cut(const std::vector<std::uint8_t>& bytes, std::size_t n) {
    return std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(n < bytes.size() ? n : bytes.size()));
}

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
        die("cannot write " + path);
    }
}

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

std::vector<std::uint8_t> wav_bytes(const std::vector<std::int32_t>& pcm, unsigned bits, unsigned channels,
                                    unsigned sample_rate) {
    const unsigned container = (bits + 7) / 8;
    std::vector<std::uint8_t> data;
    if (bits == 8 || bits == 16) {
        data = packed_pcm(pcm.data(), pcm.size(), bits);
    } else {
        // Left-justified in the container, as WAV keeps such depths.
        for (const std::int32_t sample : pcm) {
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
        out.insert(out.end(), {22, 0, static_cast<std::uint8_t>(bits), 0});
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
