#include "demux/decore_decoder.h"

#include <cstdio>
#include <limits>
#include <new>

#include "demux/byte_source.h"
#include "demux/pcm_pack.h"
#include "demux/seek_target.h"
#include "demux/tags.h"

DecoreDecoder* DecoreDecoder::create(ByteSource* byte_source) {
    DecoreDecoder* decoder = new (std::nothrow) DecoreDecoder(byte_source);
    if (decoder == nullptr) {
        return nullptr;
    }
    if (decoder->pcm == nullptr) {
        delete decoder;  // the base releases the libFLAC decoder it made
        return nullptr;
    }
    return decoder;
}

DecoreDecoder::DecoreDecoder(ByteSource* byte_source)
    : source(byte_source), pcm(new (std::nothrow) std::uint8_t[kPcmBufferBytes]) {
    if (pcm != nullptr) {
        pcm_capacity = kPcmBufferBytes;
    }
}

DecoreDecoder::~DecoreDecoder() { delete[] pcm; }

bool DecoreDecoder::open() {
    if (!is_valid()) {
        return false;
    }
    set_metadata_respond(FLAC__METADATA_TYPE_VORBIS_COMMENT);
    if (init() != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
        return false;
    }
    return process_until_end_of_metadata();
}

::FLAC__StreamDecoderReadStatus DecoreDecoder::read_callback(FLAC__byte buffer[], size_t* bytes) {
    if (error_seen || failed) {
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
    // Nothing stored, at the end or not: both answers are ABORT, so the
    // source's end is not asked for.
    *bytes = 0;
    return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
}

::FLAC__StreamDecoderSeekStatus DecoreDecoder::seek_callback(FLAC__uint64 absolute_byte_offset) {
    if (failed) {
        return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    }
    if (absolute_byte_offset > static_cast<FLAC__uint64>(std::numeric_limits<std::int32_t>::max())) {
        return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    }
    if (source->seek(static_cast<std::int32_t>(absolute_byte_offset), 0) == -1) {
        failed = true;
        return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    }
    return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
}

::FLAC__StreamDecoderTellStatus DecoreDecoder::tell_callback(FLAC__uint64* absolute_byte_offset) {
    if (failed) {
        return FLAC__STREAM_DECODER_TELL_STATUS_ERROR;
    }
    const std::int32_t position = source->tell();
    if (position < 0) {
        failed = true;
        return FLAC__STREAM_DECODER_TELL_STATUS_ERROR;
    }
    *absolute_byte_offset = static_cast<FLAC__uint64>(position);
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

::FLAC__StreamDecoderLengthStatus DecoreDecoder::length_callback(FLAC__uint64* stream_length) {
    if (failed) {
        return FLAC__STREAM_DECODER_LENGTH_STATUS_ERROR;
    }
    const std::int32_t length = source->size();
    if (length < 0) {
        return FLAC__STREAM_DECODER_LENGTH_STATUS_ERROR;
    }
    *stream_length = static_cast<FLAC__uint64>(length);
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

bool DecoreDecoder::eof_callback() { return failed || source->at_end(); }

::FLAC__StreamDecoderWriteStatus DecoreDecoder::write_callback(const ::FLAC__Frame* frame,
                                                               const FLAC__int32* const buffer[]) {
    if (error_seen) {
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    const ::FLAC__FrameHeader& header = frame->header;
    if (header.sample_rate != sample_rate || header.bits_per_sample != bits_per_sample ||
        header.channels != channels) {
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    // blocksize < 2^16 and channels <= 8, so the product cannot overflow.
    const std::uint32_t bytes =
        header.blocksize * header.channels * packed_bytes_per_sample(bits_per_sample);
    if (bytes == 0 || bytes > pcm_capacity) {
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    pack_pcm(buffer, header.channels, header.blocksize, bits_per_sample, pcm);
    pcm_bytes = bytes;
    frame_written = true;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void DecoreDecoder::take_stream_info(const ::FLAC__StreamMetadata_StreamInfo& info) {
    sample_rate = info.sample_rate;
    channels = info.channels;
    bits_per_sample = info.bits_per_sample;
    total_samples = info.total_samples;
    duration_seconds = stream_duration_seconds(total_samples, sample_rate);

    // Grow the buffer once, here, when the announced frames need more than it
    // has; the write callback refuses any frame that still does not fit.
    const std::uint32_t needed =
        info.max_blocksize * channels * packed_bytes_per_sample(bits_per_sample);
    if (needed > pcm_capacity) {
        std::uint8_t* larger = new (std::nothrow) std::uint8_t[needed];
        if (larger != nullptr) {
            delete[] pcm;
            pcm = larger;
            pcm_capacity = needed;
        }
    }
}

void DecoreDecoder::metadata_callback(const ::FLAC__StreamMetadata* metadata) {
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

void DecoreDecoder::error_callback(::FLAC__StreamDecoderErrorStatus status) {
    // Only the first error is reported: it has already ended decoding, and
    // what libFLAC says of the bytes it still holds buffered after it (lost
    // sync, usually) is noise.
    const bool first = !error_seen;
    error_seen = true;
    if (quiet || !first) {
        return;
    }
    std::printf("ERROR: got error callback: err = %u (%s)\n", static_cast<unsigned>(status),
                FLAC__StreamDecoderErrorStatusString[status]);
    failed = true;
}
