#include "decoder/decore_decoder.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "io/byte_source.h"
#include "platform/double_precision.h"
#include "format/leading_tags.h"
#include "decoder/pcm_pack.h"
#include "format/stream_length.h"

namespace {

constexpr std::uint64_t kLargestOffset = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());

std::uint8_t* allocate_buffer(std::uint32_t frame_capacity) {
    return new (std::nothrow) std::uint8_t[2 * static_cast<std::size_t>(frame_capacity)];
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

bool DecoreDecoder::open(CommentSink* sink) noexcept {
    comments = sink;
    if (!is_valid()) {
        return false;
    }
    if (!read_metadata(true)) {
        // A Vorbis comment block libFLAC could not parse (a length that runs
        // past the block, too many comments) fails the whole metadata, though
        // the audio is intact: read it again without Vorbis comments, which
        // libFLAC then skips unread. Nothing else makes the second read
        // succeed where the first failed.
        if (stop == Stop::kEnded || info.sample_rate == 0) {
            return false;
        }
        finish();
        info = StreamInfo();
        if (source->seek(0, 0) == -1 || stream_marker_offset(*source) < 0 || !read_metadata(false)) {
            return false;
        }
    }
    // Without STREAMINFO (or with a rate or channel count of 0, which the
    // format does not allow) no frame could be placed, and a host that
    // divides by the rate would fault.
    if (info.sample_rate == 0 || info.channels == 0) {
        return false;
    }
    FLAC__uint64 first_frame_offset = 0;
    if (!get_decode_position(&first_frame_offset)) {
        return false;  // the host's tell failed
    }
    intact_end = {0, first_frame_offset};
    index.reset({0, first_frame_offset, 0}, info.sample_rate);
    timeline = Timeline(info.stated_total, info.sample_rate, info.largest_block);
    if (info.stated_total == 0) {
        // The source is put back where libFLAC left it.
        std::uint64_t measured = 0;
        if (!measure_stream_length(*source, info, &measured)) {
            end_decoding();
            return false;
        }
        if (measured > 0) {
            parameters_.total_samples = measured;
            parameters_.total_measured = true;
        }
    }
    opened = true;
    return stop != Stop::kEnded;
}

bool DecoreDecoder::read_metadata(bool with_comments) {
    if (with_comments) {
        set_metadata_respond(FLAC__METADATA_TYPE_VORBIS_COMMENT);
    }
    return init() == FLAC__STREAM_DECODER_INIT_STATUS_OK && process_until_end_of_metadata() &&
           stop != Stop::kEnded;
}

bool DecoreDecoder::next_packet() noexcept {
    for (;;) {
        if (stop == Stop::kEnded || packed_sample_bytes == 0) {
            return false;
        }
        if (timeline.silence_pending() > 0) {
            deliver_silence();
            return true;
        }
        if (frame_pending) {
            frame_pending = false;
            packet = buffer_start;
            packet_bytes = frame_bytes;
            return true;
        }
        if (stop == Stop::kResync) {
            resync();
            continue;
        }
        if (stop == Stop::kEndOfAudio) {
            // The end, reached from a landing before the frames went on in
            // order and short of the stated total (a measured one comes from
            // the last frame, which may be a copy of another).
            if (seek_check.armed && (info.stated_total == 0 || timeline.end_sample() < info.stated_total)) {
                seek_check.armed = false;
                search_from(seek_check.fallback.offset, seek_check.fallback.sample);
                continue;
            }
            timeline.end_of_audio();
            if (timeline.silence_pending() == 0) {
                return false;
            }
            continue;
        }
        if (get_state() == FLAC__STREAM_DECODER_END_OF_STREAM) {
            // Bytes after the last intact frame that made no frame (a frame
            // found there and cut short among them): a damaged or cut last
            // frame, or tags, which owe nothing.
            const std::int32_t length = source->size();
            if (length < 0) {
                end_decoding();
                return false;
            }
            if (intact_end.offset < static_cast<std::uint64_t>(length)) {
                timeline.note_damage();
            }
            stop = Stop::kEndOfAudio;
            continue;
        }
        // Each call hands over at most one frame, or meets damage (and stops
        // decoding with it), or the end: every turn moves through the stream.
        if (!process_single() && stop == Stop::kNone) {
            if (get_state() == FLAC__STREAM_DECODER_MEMORY_ALLOCATION_ERROR) {
                end_decoding();
                return false;
            }
            damage_met();  // libFLAC gave up inside a frame it could not parse
        }
    }
}

void DecoreDecoder::seek(std::uint64_t target_sample) noexcept {
    if (stop == Stop::kEnded) {
        return;
    }
    timeline.seek(target_sample);
    frame_pending = false;
    verifying = false;
    stop = Stop::kNone;
    if (info.stated_total != 0 && target_sample >= info.stated_total) {
        stop = Stop::kEndOfAudio;
        return;
    }
    // The nearest frame of the index at or before the target: met in the
    // order of the stream, so that every frame after it in the bytes comes
    // after it on the timeline too (the last intact frame need not be: it
    // may have been a frame given twice).
    const FrameIndex::Entry known = index.at_or_before(target_sample);
    seek_check = {true, target_sample, known};
    if (!info.frames_counted && seek_with_libflac(target_sample)) {
        return;
    }
    if (stop == Stop::kEnded) {
        return;
    }
    frame_pending = false;
    // From the known frame the bytes up to the end are searched for a
    // header nearer the target.
    FrameCandidate from;
    from.offset = known.offset;
    from.header.first_sample = known.sample;
    from.header.block_size = known.samples;
    FrameCandidate near;
    if (find_frame_before(*source, info, most_samples(), from, target_sample,
                          parameters_.total_samples, &near) == FrameSearch::kHostFailure) {
        end_decoding();
        return;
    }
    // Decoding from the known frame itself needs no check.
    seek_check.armed = near.offset != known.offset;
    search_from(near.offset, near.header.first_sample);
}

bool DecoreDecoder::seek_with_libflac(std::uint64_t target) {
    // From a state seek_absolute() refuses libFLAC is flushed first; it
    // seeks the source itself.
    const ::FLAC__StreamDecoderState state = get_state();
    if (state == FLAC__STREAM_DECODER_ABORTED || state == FLAC__STREAM_DECODER_SEEK_ERROR) {
        if (!flush()) {
            end_decoding();
            return false;
        }
    }
    seeking = true;
    bool found = false;
    {
        // libFLAC's search interpolates in double: under the host's word an
        // unmasked exception would fault inside it, and a flag it raised
        // would fault at the host's next floating-point instruction.
        DoublePrecisionScope scope;
        found = seek_absolute(target);
    }
    seeking = false;
    // Found, libFLAC has handed the target frame over (see 7 above).
    if (!found || stop != Stop::kNone) {
        return false;
    }
    // After the target frame libFLAC would fill a gap to the next frame with
    // silence of its own; flushed, it has no last frame to fill from.
    return restart_at(intact_end.offset);
}

void DecoreDecoder::damage_met() {
    timeline.note_damage();
    if (verifying) {
        verifying = false;
        search_from(candidate.offset + 1, search.min_sample);
    } else {
        search_from(intact_end.offset, intact_end.sample);
    }
}

void DecoreDecoder::search_from(std::uint64_t offset, std::uint64_t min_sample) {
    search = {offset, min_sample};
    stop = Stop::kResync;
}

void DecoreDecoder::resync() {
    FrameWanted wanted;
    wanted.most_samples = most_samples();
    wanted.min_first_sample = search.min_sample;
    switch (find_next_frame(*source, info, wanted, search.from, &candidate)) {
        case FrameSearch::kHostFailure:
            end_decoding();
            return;
        case FrameSearch::kNotFound:
            stop = Stop::kEndOfAudio;
            return;
        case FrameSearch::kFound:
            break;
    }
    if (!restart_at(candidate.offset)) {
        return;
    }
    stop = Stop::kNone;
    verifying = true;
    verify_budget = longest_frame_bytes(info, candidate.header.block_size);
}

bool DecoreDecoder::restart_at(std::uint64_t offset) {
    if (offset > kLargestOffset || source->seek(static_cast<std::int32_t>(offset), 0) == -1 || !flush()) {
        end_decoding();
        return false;
    }
    return true;
}

::FLAC__StreamDecoderReadStatus DecoreDecoder::read_callback(FLAC__byte buffer[], size_t* bytes) noexcept {
    std::size_t asked = *bytes < kLargestOffset ? *bytes : static_cast<std::size_t>(kLargestOffset);
    *bytes = 0;
    if (stop != Stop::kNone) {
        return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    }
    if (verifying) {
        if (verify_budget == 0) {
            damage_met();  // longer than any frame the stream allows
            return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
        }
        asked = asked < verify_budget ? asked : verify_budget;
    }
    const std::int32_t got = source->read(buffer, static_cast<std::int32_t>(asked));
    if (got <= 0) {
        end_decoding();
        return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    }
    if (verifying) {
        verify_budget -= static_cast<std::uint32_t>(got);
    }
    *bytes = static_cast<std::size_t>(got);
    return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

::FLAC__StreamDecoderSeekStatus DecoreDecoder::seek_callback(FLAC__uint64 absolute_byte_offset) noexcept {
    if (stop != Stop::kNone || absolute_byte_offset > kLargestOffset) {
        return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    }
    if (source->seek(static_cast<std::int32_t>(absolute_byte_offset), 0) == -1) {
        end_decoding();
        return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    }
    return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
}

::FLAC__StreamDecoderTellStatus DecoreDecoder::tell_callback(FLAC__uint64* absolute_byte_offset) noexcept {
    if (stop == Stop::kEnded) {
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
    if (stop == Stop::kEnded) {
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

bool DecoreDecoder::eof_callback() noexcept {
    if (stop != Stop::kNone) {
        return true;
    }
    switch (source->end_state()) {
        case ByteSource::End::kNotYet:
            return false;
        case ByteSource::End::kReached:
            return true;
        case ByteSource::End::kUnknown:
            break;
    }
    end_decoding();
    return true;
}

bool DecoreDecoder::frame_fits_the_stream(const ::FLAC__FrameHeader& header) const {
    if (header.sample_rate != info.sample_rate || header.bits_per_sample != info.bits_per_sample ||
        header.channels != info.channels) {
        return false;
    }
    // blocksize <= 2^16 and channels <= 8, so the product cannot overflow.
    const std::uint32_t bytes = header.blocksize * packed_sample_bytes;
    return bytes != 0 && bytes <= frame_capacity;
}

bool DecoreDecoder::is_decoded_frame(const ::FLAC__Frame* frame) {
    // The first frame handed over outside a seek is always a decoded one:
    // libFLAC fills a gap only after a frame it handed over, and every
    // decode outside a seek begins after a flush (or the init).
    if (decoded_frame_record == nullptr) {
        decoded_frame_record = frame;
    }
    return frame == decoded_frame_record;
}

bool DecoreDecoder::seek_went_astray(std::uint64_t first_sample) {
    if (!seek_check.armed) {
        return false;
    }
    const std::uint64_t end = timeline.end_sample();
    if (first_sample > end) {
        seek_check.armed = false;
        search_from(seek_check.fallback.offset, seek_check.fallback.sample);
        return true;
    }
    if (first_sample == end && end > seek_check.target) {
        seek_check.armed = false;  // the frames go on in order past the target
    }
    return false;
}

std::uint64_t DecoreDecoder::first_sample_of(const ::FLAC__FrameHeader& header) const {
    if (seeking) {
        return header.number.sample_number;  // the target, where libFLAC cut the frame
    }
    if (verifying) {
        return candidate.header.first_sample;  // read from the same header, counted frames too
    }
    if (info.frames_counted) {
        return intact_end.sample;
    }
    return header.number.sample_number;
}

::FLAC__StreamDecoderWriteStatus DecoreDecoder::write_callback(const ::FLAC__Frame* frame,
                                                               const FLAC__int32* const buffer[]) noexcept {
    if (stop != Stop::kNone) {
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    if (!seeking && !is_decoded_frame(frame)) {
        // libFLAC's own silence for a gap in the frame numbers: the frame it
        // was decoding has already been overwritten with it. That frame is
        // decoded again after a flush; the timeline fills the gap.
        search_from(intact_end.offset, intact_end.sample);
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    const ::FLAC__FrameHeader& header = frame->header;
    if (!frame_fits_the_stream(header)) {
        end_decoding();
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    FLAC__uint64 end_offset = 0;
    if (!get_decode_position(&end_offset)) {
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;  // the host's tell failed
    }
    const std::uint64_t first = first_sample_of(header);
    if (!seeking) {
        if (seek_went_astray(first)) {
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        index.add({first, verifying ? candidate.offset : intact_end.offset, header.blocksize});
    }
    verifying = false;
    intact_end = {first + header.blocksize, end_offset};

    const Timeline::Placement placement = timeline.place(first, header.blocksize);
    if (placement.deliver > 0) {
        const FLAC__int32* from[FLAC__MAX_CHANNELS];
        for (unsigned ch = 0; ch < header.channels; ++ch) {
            from[ch] = buffer[ch] + placement.skip;
        }
        pack_pcm(from, header.channels, placement.deliver, info.bits_per_sample, buffer_start);
        frame_bytes = placement.deliver * packed_sample_bytes;
        frame_pending = true;
    }
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

std::uint32_t DecoreDecoder::most_samples() const {
    return packed_sample_bytes == 0 ? 0 : frame_capacity / packed_sample_bytes;
}

void DecoreDecoder::deliver_silence() {
    const std::uint32_t most = most_samples();
    const std::uint32_t samples = timeline.take_silence(info.largest_block < most ? info.largest_block : most);
    packet = silence;
    packet_bytes = samples * packed_sample_bytes;
}

void DecoreDecoder::take_stream_info(const ::FLAC__StreamMetadata_StreamInfo& block) {
    info = make_stream_info(block);
    packed_sample_bytes = info.channels * packed_bytes_per_sample(info.bits_per_sample);
    parameters_.sample_rate = info.sample_rate;
    parameters_.channels = info.channels;
    parameters_.bits_per_sample = info.bits_per_sample;
    parameters_.total_samples = info.stated_total;
    parameters_.total_measured = false;

    // Grow the buffer once, here, when the announced frames need more than it
    // has; the write callback refuses any frame that still does not fit.
    const std::uint32_t needed = info.largest_block * packed_sample_bytes;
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
    std::memset(silence, info.bits_per_sample == 8 ? 0x80 : 0, frame_capacity);
}

void DecoreDecoder::metadata_callback(const ::FLAC__StreamMetadata* metadata) noexcept {
    switch (metadata->type) {
        case FLAC__METADATA_TYPE_STREAMINFO:
            take_stream_info(metadata->data.stream_info);
            break;
        case FLAC__METADATA_TYPE_VORBIS_COMMENT:
            // The format allows one such block; of several, the first stands.
            if (comments != nullptr && !tags_taken) {
                comments->take_comments(*metadata);
            }
            tags_taken = true;
            break;
        default:
            break;
    }
}

void DecoreDecoder::error_callback(::FLAC__StreamDecoderErrorStatus status) noexcept {
    // Errors while the metadata is read only fail it (or not); from the
    // first frame on they are damage, and libFLAC is not let to go on by
    // itself: it would fill the gap it then sees with silence of its own.
    if (opened && stop == Stop::kNone) {
        damage_met();
    }
    if (quiet || error_printed) {
        return;
    }
    error_printed = true;
    std::printf("ERROR: got error callback: err = %u (%s)\n", static_cast<unsigned>(status),
                FLAC__StreamDecoderErrorStatusString[status]);
}
