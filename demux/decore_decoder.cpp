#include "demux/decore_decoder.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "demux/byte_source.h"
#include "demux/double_precision.h"
#include "demux/pcm_pack.h"
#include "demux/stream_length.h"
#include "demux/stream_time.h"
#include "demux/tags.h"

namespace {

// A gap in a stream that does not state its total is filled with silence
// only up to this many seconds: beyond that, the next frame's sample number
// is more likely a stream that was cut from a longer one than lost audio.
constexpr std::uint64_t kUnprovenGapSeconds = 5;

std::uint8_t* allocate_buffer(std::uint32_t frame_capacity) {
    return new (std::nothrow) std::uint8_t[2 * static_cast<std::size_t>(frame_capacity)];
}

// A frame whose every channel is the constant 0: digital silence, as an
// encoder writes it and as libFLAC makes up for the frames it found missing.
bool is_silence(const ::FLAC__Frame& frame) {
    for (unsigned ch = 0; ch < frame.header.channels; ++ch) {
        const ::FLAC__Subframe& sub = frame.subframes[ch];
        if (sub.type != FLAC__SUBFRAME_TYPE_CONSTANT || sub.data.constant.value != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

DecoreDecoder* DecoreDecoder::create(ByteSource* byte_source) {
    DecoreDecoder* decoder = new (std::nothrow) DecoreDecoder(byte_source);
    if (decoder == nullptr) {
        return nullptr;
    }
    if (decoder->buffer_start == nullptr) {
        delete decoder;  // the base releases the libFLAC decoder it made
        return nullptr;
    }
    return decoder;
}

DecoreDecoder::DecoreDecoder(ByteSource* byte_source)
    : source(byte_source), buffer_start(allocate_buffer(kPcmBufferBytes)) {
    if (buffer_start != nullptr) {
        frame_capacity = kPcmBufferBytes;
        silence = buffer_start + frame_capacity;
        std::memset(silence, 0, frame_capacity);
        packet = buffer_start;
    }
}

DecoreDecoder::~DecoreDecoder() { delete[] buffer_start; }

bool DecoreDecoder::open(HostFormatContext* context) noexcept {
    format_context = context;
    if (!is_valid()) {
        return false;
    }
    set_metadata_respond(FLAC__METADATA_TYPE_VORBIS_COMMENT);
    if (init() != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
        return false;
    }
    if (!process_until_end_of_metadata()) {
        return false;
    }
    // Without STREAMINFO (or with a rate or channel count of 0, which the
    // format does not allow) no frame could be placed, and a host that
    // divides by the rate would fault.
    if (stream.sample_rate == 0 || stream.channels == 0) {
        return false;
    }
    // Where the first frame begins, for a restart after a seek libFLAC
    // could not carry out. A failing tell has already ended decoding.
    FLAC__uint64 offset = 0;
    if (get_decode_position(&offset)) {
        first_frame_offset = offset;
        good_end_offset = offset;
    }
    if (stream.total_samples == 0) {
        // The source is put back where libFLAC left it.
        std::uint64_t measured = 0;
        if (!measure_stream_length(*source, stream_info, &measured)) {
            end_decoding();
            return false;
        }
        if (measured > 0) {
            stream.total_samples = measured;
            stream.duration_seconds = stream_duration_seconds(measured, stream.sample_rate);
        }
    }
    return true;
}

bool DecoreDecoder::next_packet() noexcept {
    for (;;) {
        if (failed) {
            return false;
        }
        if (silence_pending > 0) {
            deliver_silence();
            return true;
        }
        if (frame_pending) {
            frame_pending = false;
            packet = buffer_start;
            packet_bytes = frame_bytes;
            return true;
        }
        const ::FLAC__StreamDecoderState state = get_state();
        if (state == FLAC__STREAM_DECODER_END_OF_STREAM) {
            if (!pad_damaged_end()) {
                return false;
            }
            continue;
        }
        if (state == FLAC__STREAM_DECODER_ABORTED) {
            end_decoding();
            return false;
        }
        // Each call decodes at most one frame, or reports damage and moves on
        // past it, or meets the end: every turn moves through the stream.
        if (!process_single()) {
            if (failed) {
                return false;  // I/O failed or a frame was refused
            }
            if (!resync_requested) {
                end_decoding();  // libFLAC ran out of memory
                return false;
            }
            resync_requested = false;
            if (!restart_at(resync_offset)) {
                return false;
            }
        }
    }
}

void DecoreDecoder::seek(std::uint64_t target_sample) noexcept {
    if (failed) {
        return;
    }
    silence_pending = 0;
    frame_pending = false;
    error_since_frame = false;
    resync_offset = 0;  // a new pass over the stream
    next_sample = target_sample;
    if (frames_counted) {
        // libFLAC would take any frame it lands on for the one that holds a
        // target in the first block: all its frames are sample 0 to it.
        // Decoding restarts at the first frame and skips up to the target.
        restart_at(first_frame_offset);
        return;
    }
    seeking = true;
    bool found = false;
    {
        // libFLAC's search interpolates in double: under the host's word an
        // unmasked exception would fault inside it, and a flag it raised
        // would fault at the host's next floating-point instruction.
        DoublePrecisionScope scope;
        found = seek_absolute(target_sample);
    }
    seeking = false;
    if (found || failed) {
        return;
    }
    // libFLAC is left in its seek-error state. Decoding restarts at the end
    // of the last intact frame when the target lies beyond it, else at the
    // first frame; the frames before the target are skipped as they come,
    // and the target frame is cut to begin at the target sample.
    restart_at(good_end_sample <= target_sample ? good_end_offset : first_frame_offset);
}

bool DecoreDecoder::restart_at(std::uint64_t offset) {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()) ||
        source->seek(static_cast<std::int32_t>(offset), 0) == -1 || !flush()) {
        end_decoding();
        return false;
    }
    counted_sample = offset == first_frame_offset ? 0 : good_end_sample;
    return true;
}

::FLAC__StreamDecoderReadStatus DecoreDecoder::read_callback(FLAC__byte buffer[], size_t* bytes) noexcept {
    if (failed) {
        *bytes = 0;
        return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    }
    const std::size_t limit = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
    const std::int32_t asked = static_cast<std::int32_t>(*bytes < limit ? *bytes : limit);
    const std::int32_t got = source->read(buffer, asked);
    if (got > 0) {
        *bytes = static_cast<std::size_t>(got);
        return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }
    *bytes = 0;
    end_decoding();
    return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
}

::FLAC__StreamDecoderSeekStatus DecoreDecoder::seek_callback(FLAC__uint64 absolute_byte_offset) noexcept {
    if (failed) {
        return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    }
    if (absolute_byte_offset > static_cast<FLAC__uint64>(std::numeric_limits<std::int32_t>::max())) {
        return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    }
    if (source->seek(static_cast<std::int32_t>(absolute_byte_offset), 0) == -1) {
        end_decoding();
        return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    }
    return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
}

::FLAC__StreamDecoderTellStatus DecoreDecoder::tell_callback(FLAC__uint64* absolute_byte_offset) noexcept {
    if (failed) {
        return FLAC__STREAM_DECODER_TELL_STATUS_ERROR;
    }
    const std::int32_t position = source->tell();
    if (position < 0) {
        end_decoding();
        return FLAC__STREAM_DECODER_TELL_STATUS_ERROR;
    }
    *absolute_byte_offset = static_cast<FLAC__uint64>(position);
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

::FLAC__StreamDecoderLengthStatus DecoreDecoder::length_callback(FLAC__uint64* stream_length) noexcept {
    if (failed) {
        return FLAC__STREAM_DECODER_LENGTH_STATUS_ERROR;
    }
    const std::int32_t length = source->size();
    if (length < 0) {
        end_decoding();
        return FLAC__STREAM_DECODER_LENGTH_STATUS_ERROR;
    }
    *stream_length = static_cast<FLAC__uint64>(length);
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

bool DecoreDecoder::eof_callback() noexcept { return failed || source->at_end(); }

bool DecoreDecoder::frame_fits_the_stream(const ::FLAC__FrameHeader& header) const {
    if (header.sample_rate != stream.sample_rate || header.bits_per_sample != stream.bits_per_sample ||
        header.channels != stream.channels) {
        return false;
    }
    // blocksize <= 2^16 and channels <= 8, so the product cannot overflow.
    const std::uint32_t bytes = header.blocksize * packed_frame_bytes();
    return bytes != 0 && bytes <= frame_capacity;
}

bool DecoreDecoder::gap_is_proven(std::uint64_t first_sample, std::uint32_t count) const {
    if (stated_total() != 0) {
        return first_sample + count <= stated_total();
    }
    return first_sample - next_sample <= kUnprovenGapSeconds * stream.sample_rate;
}

::FLAC__StreamDecoderWriteStatus DecoreDecoder::write_callback(const ::FLAC__Frame* frame,
                                                               const FLAC__int32* const buffer[]) noexcept {
    if (failed) {
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    const ::FLAC__FrameHeader& header = frame->header;
    if (!frame_fits_the_stream(header)) {
        end_decoding();
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    // libFLAC numbers every frame by its first sample. During a seek it
    // hands over only the target frame, already cut to begin at the target.
    const std::uint64_t first = frames_counted ? counted_sample : header.number.sample_number;
    std::uint32_t count = header.blocksize;
    counted_sample = first + count;
    if (seeking) {
        next_sample = first;
    }
    // When libFLAC sees from a frame's number that frames before it are
    // missing, it first hands over silence for them (frames of constant 0),
    // but then the frame itself with every sample 0: its silence overwrote
    // that frame's samples. So the first such frame stops this decode, and
    // decoding starts again at the end of the last intact frame, where
    // libFLAC, flushed, has nothing to fill: the frames come again, and the
    // gap is filled here. A made-up frame cannot be told from a real frame
    // of digital silence (libFLAC leaves every frame's footer CRC at 0), so
    // a real one costs one decode again; restarts only go forward, so the
    // second time it is taken as the silence it is.
    const bool made_up = !seeking && is_silence(*frame);
    if (made_up && good_end_offset > resync_offset) {
        resync_offset = good_end_offset;
        resync_requested = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    if (!made_up) {
        FLAC__uint64 end_offset = 0;
        if (!get_decode_position(&end_offset)) {
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;  // the host's tell failed
        }
        good_end_offset = end_offset;
        good_end_sample = first + count;
    }
    if (first + count <= next_sample) {
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;  // audio already delivered
    }
    std::uint32_t skip = 0;
    if (first < next_sample) {
        skip = static_cast<std::uint32_t>(next_sample - first);
    } else if (first > next_sample && gap_is_proven(first, count)) {
        silence_pending += first - next_sample;  // the damaged frames' place
    }
    if (stated_total() != 0 && first + count > stated_total() && is_silence(*frame)) {
        // libFLAC's own filling never runs past the stream's end.
        count = first >= stated_total() ? 0 : static_cast<std::uint32_t>(stated_total() - first);
        if (count <= skip) {
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        }
    }
    next_sample = first + count;
    error_since_frame = false;
    count -= skip;
    if (is_silence(*frame)) {
        silence_pending += count;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }
    const FLAC__int32* from[FLAC__MAX_CHANNELS];
    for (unsigned ch = 0; ch < header.channels; ++ch) {
        from[ch] = buffer[ch] + skip;
    }
    pack_pcm(from, header.channels, count, stream.bits_per_sample, buffer_start);
    frame_bytes = count * packed_frame_bytes();
    frame_pending = true;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

bool DecoreDecoder::pad_damaged_end() {
    // A damaged last frame leaves no next frame to prove its length; the
    // stated total does, and it is taken for at most one block, so that a
    // file cut short is not stretched to its stated length with silence.
    const std::uint32_t largest = nominal_block_size(stream.max_blocksize);
    if (!error_since_frame || stated_total() <= next_sample ||
        stated_total() - next_sample > largest || packed_frame_bytes() == 0) {
        return false;
    }
    error_since_frame = false;
    silence_pending = stated_total() - next_sample;
    next_sample = stated_total();
    return true;
}

void DecoreDecoder::deliver_silence() {
    const std::uint32_t per_sample = packed_frame_bytes();
    std::uint32_t chunk = frame_capacity / per_sample;
    if (stream.max_blocksize >= 16 && stream.max_blocksize < chunk) {
        chunk = stream.max_blocksize;
    }
    const std::uint32_t samples =
        silence_pending < chunk ? static_cast<std::uint32_t>(silence_pending) : chunk;
    silence_pending -= samples;
    packet = silence;
    packet_bytes = samples * per_sample;
}

std::uint32_t DecoreDecoder::packed_frame_bytes() const {
    return stream.channels * packed_bytes_per_sample(stream.bits_per_sample);
}

void DecoreDecoder::take_stream_info(const ::FLAC__StreamMetadata_StreamInfo& info) {
    stream_info = info;
    // libFLAC numbers the frames of a stream of one block size by
    // STREAMINFO's block size; when that reads 0 or 1 (blocks of 65,536
    // samples, which its field cannot state), every frame would be sample 0.
    frames_counted = info.min_blocksize == info.max_blocksize && info.max_blocksize <= 1;
    stream.sample_rate = info.sample_rate;
    stream.channels = info.channels;
    stream.bits_per_sample = info.bits_per_sample;
    stream.max_blocksize = info.max_blocksize;
    stream.total_samples = info.total_samples;
    stream.duration_seconds = stream_duration_seconds(info.total_samples, info.sample_rate);

    // Grow the buffer once, here, when the announced frames need more than it
    // has; the write callback refuses any frame that still does not fit. A
    // largest block of 0 or 1 says nothing usable: STREAMINFO's 16-bit field
    // cannot state the format's largest block.
    const std::uint32_t largest = nominal_block_size(info.max_blocksize);
    const std::uint32_t needed = largest * packed_frame_bytes();
    if (needed > frame_capacity) {
        std::uint8_t* larger = allocate_buffer(needed);
        if (larger != nullptr) {
            delete[] buffer_start;
            buffer_start = larger;
            frame_capacity = needed;
            silence = buffer_start + frame_capacity;
            packet = buffer_start;
            packet_bytes = 0;
        }
    }
    // Silence in the packet layout: unsigned 8-bit samples rest at 0x80.
    std::memset(silence, stream.bits_per_sample == 8 ? 0x80 : 0, frame_capacity);
}

void DecoreDecoder::metadata_callback(const ::FLAC__StreamMetadata* metadata) noexcept {
    switch (metadata->type) {
        case FLAC__METADATA_TYPE_STREAMINFO:
            take_stream_info(metadata->data.stream_info);
            break;
        case FLAC__METADATA_TYPE_VORBIS_COMMENT:
            if (format_context != nullptr) {
                extract_tags(metadata, format_context);
            }
            break;
        default:
            break;
    }
}

void DecoreDecoder::error_callback(::FLAC__StreamDecoderErrorStatus status) noexcept {
    // libFLAC goes on with the next frame by itself; the write callback sees
    // from the next frame's number what was lost.
    error_since_frame = true;
    if (quiet || error_printed) {
        return;
    }
    error_printed = true;
    std::printf("ERROR: got error callback: err = %u (%s)\n", static_cast<unsigned>(status),
                FLAC__StreamDecoderErrorStatusString[status]);
}
