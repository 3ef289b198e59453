// The frame-header reader held against libFLAC's stream decoder, code by code
// of every header field: headers libFLAC's encoder writes, and headers
// written here where the encoder cannot reach a case. For each, libFLAC's
// FLAC__FrameHeader of the frame it hands over, or its handing over none,
// is what the reader must say.
#include <FLAC/stream_decoder.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "format/frame_header.h"
#include "tests/support/fixture_encoder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// What libFLAC's stream decoder made of a whole stream in memory.
struct Decoded {
    FLAC__StreamMetadata_StreamInfo stream_info{};
    std::vector<FLAC__FrameHeader> frames;
};

struct DecodeInput {
    const Bytes* bytes;
    std::size_t at = 0;
    Decoded decoded{};
};

FLAC__StreamDecoderReadStatus on_read(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* data) {
    DecodeInput& in = *static_cast<DecodeInput*>(data);
    const std::size_t n = std::min(*bytes, in.bytes->size() - in.at);
    std::memcpy(buffer, in.bytes->data() + in.at, n);
    in.at += n;
    *bytes = n;
    return n == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderWriteStatus on_write(const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const[],
                                        void* data) {
    static_cast<DecodeInput*>(data)->decoded.frames.push_back(frame->header);
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void on_metadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* data) {
    if (block->type == FLAC__METADATA_TYPE_STREAMINFO) {
        static_cast<DecodeInput*>(data)->decoded.stream_info = block->data.stream_info;
    }
}

void on_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

Decoded libflac_decode(const Bytes& bytes) {
    DecodeInput in{&bytes};
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    EXPECT_EQ(FLAC__stream_decoder_init_stream(decoder, on_read, nullptr, nullptr, nullptr, nullptr, on_write,
                                               on_metadata, on_error, &in),
              FLAC__STREAM_DECODER_INIT_STATUS_OK);
    FLAC__stream_decoder_process_until_end_of_stream(decoder);
    FLAC__stream_decoder_delete(decoder);
    return in.decoded;
}

enum class Field { kBlockSize, kSampleRate, kChannels, kDepth, kNumberBytes };

// The field's code in the header at p; for the number, how many bytes its
// lead byte says it takes.
unsigned code_of(Field field, const std::uint8_t* p) {
    switch (field) {
        case Field::kBlockSize:
            return p[2] >> 4;
        case Field::kSampleRate:
            return p[2] & 0x0F;
        case Field::kChannels:
            return p[3] >> 4;
        case Field::kDepth:
            return (p[3] >> 1) & 0x07;
        case Field::kNumberBytes:
            break;
    }
    unsigned ones = 0;
    while (((p[4] << ones) & 0x80) != 0) {
        ++ones;
    }
    return ones == 0 ? 1 : ones;
}

// Every code of every field met, refused ones too, and the coded number's
// length by blocking strategy.
struct Coverage {
    std::set<unsigned> block_size, sample_rate, channels, depth;
    std::set<std::pair<unsigned, unsigned>> number_bytes;  // (blocking-strategy bit, bytes)

    void add(const std::uint8_t* p, std::uint32_t available) {
        if (available < 5) {
            return;
        }
        block_size.insert(code_of(Field::kBlockSize, p));
        sample_rate.insert(code_of(Field::kSampleRate, p));
        channels.insert(code_of(Field::kChannels, p));
        depth.insert(code_of(Field::kDepth, p));
        number_bytes.insert({p[1] & 0x01u, code_of(Field::kNumberBytes, p)});
    }
};

// A header's values in one line, so that a difference shows them all.
std::string values(std::uint64_t first_sample, unsigned block_size, unsigned sample_rate, unsigned channels,
                   int assignment, unsigned bits, bool fits) {
    return "first sample " + std::to_string(first_sample) + ", " + std::to_string(block_size) + " samples, " +
           std::to_string(sample_rate) + " Hz, " + std::to_string(channels) + " channels (assignment " +
           std::to_string(assignment) + "), " + std::to_string(bits) + " bits" + (fits ? "" : ", not the stream's");
}

// The reader on the frame at p, held against the header libFLAC handed
// over for it (nullptr: none), and header_fits_stream against the
// decoder's own test of a handed frame.
void expect_read_as_libflac(const std::uint8_t* p, std::uint32_t available, const FLAC__StreamMetadata_StreamInfo& block,
                            const FLAC__FrameHeader* lib, Coverage& seen) {
    seen.add(p, available);
    const StreamInfo info = make_stream_info(block);
    FrameHeader read;
    const bool accepted = read_frame_header(p, available, info, &read);
    EXPECT_EQ(accepted, lib != nullptr);
    if (!accepted || lib == nullptr) {
        return;
    }
    const bool fits = lib->sample_rate == block.sample_rate && lib->channels == block.channels &&
                      lib->bits_per_sample == block.bits_per_sample;
    EXPECT_EQ(values(read.first_sample, read.block_size, read.sample_rate, read.channels, read.channel_assignment,
                     read.bits_per_sample, header_fits_stream(read, info)),
              values(lib->number.sample_number, lib->blocksize, lib->sample_rate, lib->channels,
                     lib->channel_assignment, lib->bits_per_sample, fits));
}

fixture::StreamShape shape(unsigned bits, unsigned channels, unsigned rate, unsigned blocksize, std::uint64_t samples) {
    fixture::StreamShape s = fixture::shaped(bits, channels, blocksize, samples);
    s.sample_rate = rate;
    s.compression = 0;
    return s;
}

// Four blocks of 1152 stereo samples, each made so that one channel
// assignment codes it smallest: loud noise left and faint noise right
// (the side and the mid are both loud); a constant left channel and the
// right one the constant plus noise (the side is the noise alone); the
// mirror of that; the constant plus and minus the same noise (the mid is
// the constant).
fixture::StreamShape decorrelated_stereo() {
    fixture::StreamShape s = shape(16, 2, 44100, 1152, 4 * 1152);
    s.compression = 5;
    std::uint32_t noise = 12345;
    const auto next = [&noise] {
        noise = noise * 1664525u + 1013904223u;
        return static_cast<std::int32_t>(noise >> 21) - 1024;
    };
    const std::int32_t c = 3000;
    for (unsigned block = 0; block < 4; ++block) {
        for (unsigned i = 0; i < 1152; ++i) {
            const std::int32_t n = next();
            const std::int32_t m = next();
            const std::pair<std::int32_t, std::int32_t> lr[4] = {{n, m / 64}, {c, c + n}, {c + n, c}, {c + n, c - n}};
            s.pcm.push_back(lr[block].first);
            s.pcm.push_back(lr[block].second);
        }
    }
    return s;
}

// The stream's STREAMINFO with its rate, channels and depth as stated.
Bytes restated(Bytes bytes, unsigned rate, unsigned channels, unsigned bits) {
    std::uint8_t* p = bytes.data() + 8;
    p[10] = static_cast<std::uint8_t>(rate >> 12);
    p[11] = static_cast<std::uint8_t>(rate >> 4);
    p[12] = static_cast<std::uint8_t>(((rate & 0x0F) << 4) | ((channels - 1) << 1) | ((bits - 1) >> 4));
    p[13] = static_cast<std::uint8_t>((((bits - 1) & 0x0F) << 4) | (p[13] & 0x0F));
    return bytes;
}

// A stream libFLAC's encoder writes, and a code that one of its frames'
// headers must hold.
struct Encoded {
    const char* what;
    fixture::StreamShape shape;
    Field field;
    unsigned code;
};

const Encoded kEncoded[] = {
    {"88.2 kHz", shape(16, 1, 88200, 192, 192), Field::kSampleRate, 1},
    {"176.4 kHz", shape(16, 1, 176400, 192, 192), Field::kSampleRate, 2},
    {"192 kHz", shape(16, 1, 192000, 192, 192), Field::kSampleRate, 3},
    {"8 kHz", shape(16, 1, 8000, 192, 192), Field::kSampleRate, 4},
    {"16 kHz", shape(16, 1, 16000, 192, 192), Field::kSampleRate, 5},
    {"22.05 kHz", shape(16, 1, 22050, 192, 192), Field::kSampleRate, 6},
    {"24 kHz", shape(16, 1, 24000, 192, 192), Field::kSampleRate, 7},
    {"32 kHz", shape(16, 1, 32000, 192, 192), Field::kSampleRate, 8},
    {"44.1 kHz", shape(16, 1, 44100, 192, 192), Field::kSampleRate, 9},
    {"48 kHz", shape(16, 1, 48000, 192, 192), Field::kSampleRate, 10},
    {"96 kHz", shape(16, 1, 96000, 192, 192), Field::kSampleRate, 11},
    // Other rates: whole kHz up to 255 kHz in 8 bits, else tens of Hz up to
    // 655,350 Hz, else Hz up to 65,535, else as STREAMINFO.
    {"11 kHz, in whole kHz", shape(16, 1, 11000, 192, 192), Field::kSampleRate, 12},
    {"255 kHz, in whole kHz", shape(16, 1, 255000, 192, 192), Field::kSampleRate, 12},
    {"11,025 Hz, in Hz", shape(16, 1, 11025, 192, 192), Field::kSampleRate, 13},
    {"65,535 Hz, in Hz", shape(16, 1, 65535, 192, 192), Field::kSampleRate, 13},
    {"37.8 kHz, in tens of Hz", shape(16, 1, 37800, 192, 192), Field::kSampleRate, 14},
    {"256 kHz, in tens of Hz", shape(16, 1, 256000, 192, 192), Field::kSampleRate, 14},
    {"655,350 Hz, in tens of Hz", shape(16, 1, 655350, 192, 192), Field::kSampleRate, 14},
    {"65,537 Hz, as STREAMINFO", shape(16, 1, 65537, 192, 192), Field::kSampleRate, 0},
    {"700 kHz, as STREAMINFO", shape(16, 1, 700000, 192, 192), Field::kSampleRate, 0},
    {"8 bits", shape(8, 1, 44100, 192, 192), Field::kDepth, 1},
    {"12 bits", shape(12, 1, 44100, 192, 192), Field::kDepth, 2},
    {"16 bits", shape(16, 1, 44100, 192, 192), Field::kDepth, 4},
    {"20 bits", shape(20, 1, 44100, 192, 192), Field::kDepth, 5},
    {"24 bits", shape(24, 1, 44100, 192, 192), Field::kDepth, 6},
    {"32 bits", shape(32, 1, 44100, 192, 192), Field::kDepth, 7},
    {"4 bits, as STREAMINFO", shape(4, 1, 44100, 192, 192), Field::kDepth, 0},
    {"17 bits, as STREAMINFO", shape(17, 1, 44100, 192, 192), Field::kDepth, 0},
    {"1 channel", shape(16, 1, 44100, 192, 192), Field::kChannels, 0},
    {"2 independent channels", shape(16, 2, 44100, 192, 192), Field::kChannels, 1},
    {"3 channels", shape(16, 3, 44100, 192, 192), Field::kChannels, 2},
    {"4 channels", shape(16, 4, 44100, 192, 192), Field::kChannels, 3},
    {"5 channels", shape(16, 5, 44100, 192, 192), Field::kChannels, 4},
    {"6 channels", shape(16, 6, 44100, 192, 192), Field::kChannels, 5},
    {"7 channels", shape(16, 7, 44100, 192, 192), Field::kChannels, 6},
    {"8 channels", shape(16, 8, 44100, 192, 192), Field::kChannels, 7},
    {"stereo decorrelated: independent", decorrelated_stereo(), Field::kChannels, 1},
    {"stereo decorrelated: left/side", decorrelated_stereo(), Field::kChannels, 8},
    {"stereo decorrelated: right/side", decorrelated_stereo(), Field::kChannels, 9},
    {"stereo decorrelated: mid/side", decorrelated_stereo(), Field::kChannels, 10},
    // Block sizes: the fixed codes where one fits, else up to 256 in 8 bits
    // and the rest in 16.
    {"192 samples", shape(8, 1, 44100, 192, 192), Field::kBlockSize, 1},
    {"576 samples", shape(8, 1, 44100, 576, 576), Field::kBlockSize, 2},
    {"1152 samples", shape(8, 1, 44100, 1152, 1152), Field::kBlockSize, 3},
    {"2304 samples", shape(8, 1, 44100, 2304, 2304), Field::kBlockSize, 4},
    {"4608 samples", shape(8, 1, 44100, 4608, 4608), Field::kBlockSize, 5},
    {"100 samples, in 8 bits", shape(8, 1, 44100, 100, 100), Field::kBlockSize, 6},
    {"a last block of 16 samples, in 8 bits", shape(8, 1, 44100, 4096, 4096 + 16), Field::kBlockSize, 6},
    {"1000 samples, in 16 bits", shape(8, 1, 44100, 1000, 1000), Field::kBlockSize, 7},
    {"65,535 samples, in 16 bits", shape(8, 1, 44100, 65535, 65535), Field::kBlockSize, 7},
    {"256 samples", shape(8, 1, 44100, 256, 256), Field::kBlockSize, 8},
    {"512 samples", shape(8, 1, 44100, 512, 512), Field::kBlockSize, 9},
    {"1024 samples", shape(8, 1, 44100, 1024, 1024), Field::kBlockSize, 10},
    {"2048 samples", shape(8, 1, 44100, 2048, 2048), Field::kBlockSize, 11},
    {"4096 samples", shape(8, 1, 44100, 4096, 4096), Field::kBlockSize, 12},
    {"8192 samples", shape(8, 1, 44100, 8192, 8192), Field::kBlockSize, 13},
    {"16,384 samples", shape(8, 1, 44100, 16384, 16384), Field::kBlockSize, 14},
    {"32,768 samples", shape(8, 1, 44100, 32768, 32768), Field::kBlockSize, 15},
    // Frame numbers of a fixed-block stream; longer ones are written by hand.
    {"frame numbers up to 129, 1 and 2 coded bytes", shape(8, 1, 44100, 16, 130 * 16), Field::kNumberBytes, 2},
    {"frame numbers up to 2048, 3 coded bytes", shape(8, 1, 44100, 16, 2049 * 16), Field::kNumberBytes, 3},
};

// The one frame of a stream written frame by frame, its header written anew
// (and its CRC-16 with it).
enum class Base {
    kFixed,         // 192 samples of 2 channels of 16 bits at 44.1 kHz, frame numbers
    kVariable,      // the same numbered by sample
    kUnevenSizes,   // kFixed, STREAMINFO stating blocks of 16 to 4096 samples
    kLargestBlock,  // 65,536 samples of 1 channel of 8 bits
};

// The stream of base with its one frame's header in place of the one it
// was written with; *frame_at is where the frame begins.
Bytes stream_of(Base base, const Bytes& header, std::size_t* frame_at) {
    const bool largest = base == Base::kLargestBlock;
    const fixture::Fixture f = fixture::make_verbatim(largest ? fixture::shaped(8, 1, 65536, 65536)
                                                              : fixture::shaped(16, 2, 192, 192),
                                                      base == Base::kVariable);
    const std::size_t at = f.frame_offsets.at(0);
    // The header the fixture wrote: 4 bytes, a 1-byte number, 16 bits of
    // block size, the CRC-8.
    Bytes bytes(f.bytes.begin(), f.bytes.begin() + static_cast<long>(at));
    bytes.insert(bytes.end(), header.begin(), header.end());
    bytes.insert(bytes.end(), f.bytes.begin() + static_cast<long>(at + 8), f.bytes.end());
    fixture::restamp_frame_crc16(bytes, at, bytes.size());
    *frame_at = at;
    return base == Base::kUnevenSizes ? fixture::with_stream_info_block_sizes(bytes, 16, 4096) : bytes;
}

// A header written here: its bytes without the CRC-8, which is appended
// (inverted when crc_wrong).
struct Written {
    const char* what;
    Base base;
    Bytes header;
    bool accepted;
    bool crc_wrong = false;
};

const Written kWritten[] = {
    {"192 samples in 8 bits", Base::kFixed, {0xFF, 0xF8, 0x69, 0x18, 0x00, 0xBF}, true},
    {"192 samples in 16 bits", Base::kFixed, {0xFF, 0xF8, 0x79, 0x18, 0x00, 0x00, 0xBF}, true},
    // 16 bits of block size minus one reach 65,536 at most, which libFLAC
    // decodes.
    {"65,536 samples: 0xFFFF in 16 bits", Base::kLargestBlock, {0xFF, 0xF8, 0x79, 0x02, 0x00, 0xFF, 0xFF}, true},
    {"block size code 0, reserved", Base::kFixed, {0xFF, 0xF8, 0x09, 0x18, 0x00}, false},
    {"44 kHz in whole kHz", Base::kFixed, {0xFF, 0xF8, 0x1C, 0x18, 0x00, 0x2C}, true},
    // libFLAC reports a rate coded as 0 as 0 Hz, not as STREAMINFO's.
    {"0 kHz in whole kHz", Base::kFixed, {0xFF, 0xF8, 0x1C, 0x18, 0x00, 0x00}, true},
    {"0 Hz in Hz", Base::kFixed, {0xFF, 0xF8, 0x1D, 0x18, 0x00, 0x00, 0x00}, true},
    {"0 Hz in tens of Hz", Base::kFixed, {0xFF, 0xF8, 0x1E, 0x18, 0x00, 0x00, 0x00}, true},
    {"rate code 15, invalid", Base::kFixed, {0xFF, 0xF8, 0x1F, 0x18, 0x00}, false},
    {"depth code 3, reserved", Base::kFixed, {0xFF, 0xF8, 0x19, 0x16, 0x00}, false},
    {"channel code 11, reserved", Base::kFixed, {0xFF, 0xF8, 0x19, 0xB8, 0x00}, false},
    {"channel code 12, reserved", Base::kFixed, {0xFF, 0xF8, 0x19, 0xC8, 0x00}, false},
    {"channel code 13, reserved", Base::kFixed, {0xFF, 0xF8, 0x19, 0xD8, 0x00}, false},
    {"channel code 14, reserved", Base::kFixed, {0xFF, 0xF8, 0x19, 0xE8, 0x00}, false},
    {"channel code 15, reserved", Base::kFixed, {0xFF, 0xF8, 0x19, 0xF8, 0x00}, false},
    {"the reserved bit after the depth set", Base::kFixed, {0xFF, 0xF8, 0x19, 0x19, 0x00}, false},
    {"the reserved bit after the sync set", Base::kFixed, {0xFF, 0xFA, 0x19, 0x18, 0x00}, false},
    {"a wrong CRC-8", Base::kFixed, {0xFF, 0xF8, 0x19, 0x18, 0x00}, false, true},
    {"frame number 0 in 2 bytes", Base::kFixed, {0xFF, 0xF8, 0x19, 0x18, 0xC0, 0x80}, true},
    {"frame number 65,536 in 4 bytes", Base::kFixed, {0xFF, 0xF8, 0x19, 0x18, 0xF0, 0x90, 0x80, 0x80}, true},
    {"frame number 2^21 in 5 bytes", Base::kFixed, {0xFF, 0xF8, 0x19, 0x18, 0xF8, 0x88, 0x80, 0x80, 0x80}, true},
    {"frame number 2^31 - 1 in 6 bytes", Base::kFixed, {0xFF, 0xF8, 0x19, 0x18, 0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF},
     true},
    {"a frame number in 7 bytes", Base::kFixed, {0xFF, 0xF8, 0x19, 0x18, 0xFE, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80},
     false},
    {"a lead byte 0xFF", Base::kFixed, {0xFF, 0xF8, 0x19, 0x18, 0xFF, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80},
     false},
    {"a continuation byte 11xxxxxx", Base::kFixed, {0xFF, 0xF8, 0x19, 0x18, 0xC2, 0xC0}, false},
    {"a continuation byte 0xxxxxxx", Base::kFixed, {0xFF, 0xF8, 0x19, 0x18, 0xE0, 0x82, 0x00}, false},
    {"a lead byte 10xxxxxx, read as 11xxxxxx", Base::kFixed, {0xFF, 0xF8, 0x19, 0x18, 0x81, 0x80}, true},
    {"a lead byte 0xBE in a fixed-block stream", Base::kFixed,
     {0xFF, 0xF8, 0x19, 0x18, 0xBE, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}, false},
    {"a lead byte 0xBF in a variable-block stream", Base::kVariable,
     {0xFF, 0xF9, 0x19, 0x18, 0xBF, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}, false},
    {"sample number 5", Base::kVariable, {0xFF, 0xF9, 0x19, 0x18, 0x05}, true},
    {"sample number 192 in 2 bytes", Base::kVariable, {0xFF, 0xF9, 0x19, 0x18, 0xC3, 0x80}, true},
    {"sample number 65,535 in 3 bytes", Base::kVariable, {0xFF, 0xF9, 0x19, 0x18, 0xEF, 0xBF, 0xBF}, true},
    {"sample number 65,536 in 4 bytes", Base::kVariable, {0xFF, 0xF9, 0x19, 0x18, 0xF0, 0x90, 0x80, 0x80}, true},
    {"sample number 2^21 in 5 bytes", Base::kVariable, {0xFF, 0xF9, 0x19, 0x18, 0xF8, 0x88, 0x80, 0x80, 0x80}, true},
    {"sample number 2^26 in 6 bytes", Base::kVariable, {0xFF, 0xF9, 0x19, 0x18, 0xFC, 0x84, 0x80, 0x80, 0x80, 0x80},
     true},
    {"sample number 2^31 in 7 bytes", Base::kVariable,
     {0xFF, 0xF9, 0x19, 0x18, 0xFE, 0x82, 0x80, 0x80, 0x80, 0x80, 0x80}, true},
    {"sample number 2^36 - 1 in 7 bytes", Base::kVariable,
     {0xFF, 0xF9, 0x19, 0x18, 0xFE, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}, true},
    {"a lead byte 0xBE in a variable-block stream, read as 0xFE", Base::kVariable,
     {0xFF, 0xF9, 0x19, 0x18, 0xBE, 0x82, 0x80, 0x80, 0x80, 0x80, 0x80}, true},
    {"a lead byte 0xFF in a variable-block stream", Base::kVariable,
     {0xFF, 0xF9, 0x19, 0x18, 0xFF, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}, false},
    {"fixed blocking, STREAMINFO's sizes differ: sample number 5", Base::kUnevenSizes,
     {0xFF, 0xF8, 0x19, 0x18, 0x05}, true},
    {"fixed blocking, STREAMINFO's sizes differ: sample number 2^31 in 7 bytes", Base::kUnevenSizes,
     {0xFF, 0xF8, 0x19, 0x18, 0xFE, 0x82, 0x80, 0x80, 0x80, 0x80, 0x80}, true},
};

// The longest header: a 7-byte number, 192 samples in 16 bits, 44.1 kHz in
// Hz.
const Bytes kLongest = {0xFF, 0xF9, 0x7D, 0x18, 0xFE, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00, 0xBF, 0xAC, 0x44};

Bytes with_crc8(Bytes header, bool wrong = false) {
    header.push_back(0);
    fixture::restamp_frame_header_crc8(header, 0, header.size() - 1);
    header.back() = static_cast<std::uint8_t>(wrong ? ~header.back() : header.back());
    return header;
}

// Every frame of the stream c makes, as written and with STREAMINFO
// stating another rate, channel count or depth (not the depth frames leave
// to it), so that what a code stands for is told from what STREAMINFO says.
void check_encoded(const Encoded& c, Coverage& seen) {
    const fixture::Fixture f = fixture::make(c.shape);
    bool holds_code = false;
    bool depth_as_stream_info = false;
    for (const std::size_t at : f.frame_offsets) {
        holds_code = holds_code || code_of(c.field, f.bytes.data() + at) == c.code;
        depth_as_stream_info = depth_as_stream_info || code_of(Field::kDepth, f.bytes.data() + at) == 0;
    }
    EXPECT_TRUE(holds_code) << "no frame holds code " << c.code;
    const unsigned rate = c.shape.sample_rate, channels = c.shape.channels, bits = c.shape.bits;
    const Bytes streams[] = {f.bytes, restated(f.bytes, rate == 44100 ? 48000 : 44100, channels, bits),
                             restated(f.bytes, rate, channels == 2 ? 1 : 2, bits),
                             restated(f.bytes, rate, channels, depth_as_stream_info ? bits : bits == 16 ? 24 : 16)};
    for (const Bytes& bytes : streams) {
        const Decoded lib = libflac_decode(bytes);
        ASSERT_EQ(lib.frames.size(), f.frame_offsets.size());
        for (std::size_t k = 0; k < f.frame_offsets.size(); ++k) {
            SCOPED_TRACE("frame " + std::to_string(k) + ", STREAMINFO " + std::to_string(&bytes - streams));
            const std::size_t at = f.frame_offsets[k];
            expect_read_as_libflac(bytes.data() + at, static_cast<std::uint32_t>(bytes.size() - at), lib.stream_info,
                                   &lib.frames[k], seen);
        }
    }
}

void check_written(const Written& c, Coverage& seen) {
    std::size_t at = 0;
    const Bytes bytes = stream_of(c.base, with_crc8(c.header, c.crc_wrong), &at);
    const Decoded lib = libflac_decode(bytes);
    ASSERT_EQ(lib.frames.size(), c.accepted ? 1u : 0u);
    expect_read_as_libflac(bytes.data() + at, static_cast<std::uint32_t>(bytes.size() - at), lib.stream_info,
                           c.accepted ? &lib.frames[0] : nullptr, seen);
}

void expect_every_code_met(const Coverage& seen) {
    const std::set<unsigned> all16 = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    EXPECT_EQ(seen.block_size, all16);
    EXPECT_EQ(seen.sample_rate, all16);
    EXPECT_EQ(seen.channels, all16);
    EXPECT_EQ(seen.depth, (std::set<unsigned>{0, 1, 2, 3, 4, 5, 6, 7}));
    // 1 to 7 bytes by either blocking strategy, and the lead byte 0xFF.
    std::set<std::pair<unsigned, unsigned>> number_bytes;
    for (unsigned by_sample = 0; by_sample < 2; ++by_sample) {
        for (unsigned n = 1; n <= 8; ++n) {
            number_bytes.insert({by_sample, n});
        }
    }
    EXPECT_EQ(seen.number_bytes, number_bytes);
}

TEST(FrameHeader, EveryCodeOfEveryFieldReadsAsLibflacReadsIt) {
    Coverage seen;
    for (const Encoded& c : kEncoded) {
        SCOPED_TRACE(c.what);
        check_encoded(c, seen);
    }
    for (const Written& c : kWritten) {
        SCOPED_TRACE(c.what);
        check_written(c, seen);
    }
    expect_every_code_met(seen);
}

// Every length short of the longest header, given as a buffer of just that
// many bytes, so that a read past it is seen under AddressSanitizer.
TEST(FrameHeader, HeaderCutShortIsRefused) {
    const Bytes longest = with_crc8(kLongest);
    EXPECT_EQ(longest.size(), kMaxFrameHeaderBytes);
    std::size_t at = 0;
    const Bytes whole = stream_of(Base::kVariable, longest, &at);
    Coverage seen;
    for (std::size_t n = 1; n <= longest.size(); ++n) {
        SCOPED_TRACE(std::to_string(n) + " bytes");
        const std::size_t kept = n < longest.size() ? at + n : whole.size();
        const Bytes stream(whole.begin(), whole.begin() + static_cast<long>(kept));
        const Decoded lib = libflac_decode(stream);
        ASSERT_EQ(lib.frames.size(), n < longest.size() ? 0u : 1u);
        const Bytes given(stream.begin() + static_cast<long>(at), stream.end());
        expect_read_as_libflac(given.data(), static_cast<std::uint32_t>(given.size()), lib.stream_info,
                               lib.frames.empty() ? nullptr : &lib.frames[0], seen);
    }
}

}  // namespace
