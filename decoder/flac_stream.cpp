/*
 * Feeds libFLAC the shown bytes from memory first and then the source's, so two sets of offsets
 * meet here: libFLAC's count the shown bytes, the source's do not. The seek, tell and length
 * callbacks and get_decode_position() convert between them by shown_count_ or shown_at_. The
 * listener decides whether the source may be used, and hears of a failed host call before the
 * callback returns its error.
 */
#include "decoder/flac_stream.h"

#include <cassert>
#include <cstring>

#include "io/byte_source.h"

// The bytes are copied, so the caller's buffer need not outlive the call; count must fit shown_.
void FlacStream::show(const std::uint8_t* bytes, std::uint32_t count) {
    assert(count <= kMostShownBytes);
    std::memcpy(shown_, bytes, count);
    shown_count_ = count;
    shown_at_ = 0;
}

bool FlacStream::get_decode_position(FLAC__uint64* position) const {
    // With 42 bytes shown, libFLAC's 1042 becomes 1000; 42 or less gives 0, as the unsigned
    // subtraction would otherwise wrap.
    if (!FLAC::Decoder::Stream::get_decode_position(position)) {
        return false;
    }
    // libFLAC's position lies past the shown bytes once it has decoded a
    // frame or read the metadata.
    *position = *position > shown_count_ ? *position - shown_count_ : 0;
    return true;
}

::FLAC__StreamDecoderReadStatus FlacStream::read_callback(FLAC__byte buffer[], size_t* bytes) noexcept {
    // libFLAC reads into a buffer of its own of a few kibibytes.
    assert(*bytes > 0 && *bytes <= kLargestOffset);
    const std::size_t allowed = listener_->source_open() ? listener_->read_allowance(*bytes) : 0;
    *bytes = 0;
    if (allowed == 0) {
        return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    }
    // One read never mixes shown and source bytes: with 2 of 42 left and 4096 allowed, it returns
    // 2 and the next read goes to the source.
    if (in_shown()) {
        const std::uint32_t left = shown_count_ - shown_at_;
        const std::uint32_t n = allowed < left ? static_cast<std::uint32_t>(allowed) : left;
        std::memcpy(buffer, shown_ + shown_at_, n);
        shown_at_ += n;
        // The listener may rewrite buffer, but shown_ stays intact for show_again().
        listener_->bytes_read(buffer, n);
        *bytes = n;
        return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }
    // eof_callback() is also true for a closed source or an unknown end state, so source_open() is
    // asked again to tell a real end from an abort.
    if (end_by_read_ && eof_callback()) {
        return listener_->source_open() ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                                        : FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    }
    const std::int32_t got = source_.read(buffer, static_cast<std::int32_t>(allowed));
    if (got <= 0) {
        listener_->host_failed();
        return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    }
    listener_->bytes_read(buffer, static_cast<std::uint32_t>(got));
    *bytes = static_cast<std::size_t>(got);
    return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

::FLAC__StreamDecoderSeekStatus FlacStream::seek_callback(FLAC__uint64 absolute_byte_offset) noexcept {
    // libFLAC seeks to frames alone, never back into the shown bytes.
    if (!listener_->source_open() || absolute_byte_offset < shown_count_ ||
        absolute_byte_offset - shown_count_ > kLargestOffset) {
        // No host call failed here, so host_failed() is not called.
        return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    }
    // Marks the shown bytes as used up, so that the next read comes from the source.
    shown_at_ = shown_count_;
    if (source_.seek(static_cast<std::int32_t>(absolute_byte_offset - shown_count_), 0) == -1) {
        listener_->host_failed();
        return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    }
    return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
}

// libFLAC asks for the position after a bad frame too, to rewind.
::FLAC__StreamDecoderTellStatus FlacStream::tell_callback(FLAC__uint64* absolute_byte_offset) noexcept {
    if (!listener_->source_open()) {
        return FLAC__STREAM_DECODER_TELL_STATUS_ERROR;
    }
    // While shown bytes are being read, shown_at_ moves the position on; after them it equals
    // shown_count_.
    if (!took(source_.tell(), absolute_byte_offset)) {
        return FLAC__STREAM_DECODER_TELL_STATUS_ERROR;
    }
    // Within the shown bytes the source stands where they end.
    *absolute_byte_offset += shown_at_;
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

// libFLAC asks for the length only inside seek_absolute(), while the source is open.
::FLAC__StreamDecoderLengthStatus FlacStream::length_callback(FLAC__uint64* stream_length) noexcept {
    assert(listener_->source_open());
    // The listener adjusts the source's own length, before the shown bytes are added.
    if (!took(source_.size(), stream_length)) {
        return FLAC__STREAM_DECODER_LENGTH_STATUS_ERROR;
    }
    *stream_length = listener_->stream_length(*stream_length) + shown_count_;
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

bool FlacStream::took(std::int32_t value, FLAC__uint64* out) {
    if (value < 0) {
        listener_->host_failed();
        return false;
    }
    *out = static_cast<FLAC__uint64>(value);
    return true;
}

bool FlacStream::eof_callback() noexcept {
    if (!listener_->source_open()) {
        return true;
    }
    // Unread shown bytes mean more to read, even if the source is empty.
    if (in_shown()) {
        return false;
    }
    switch (source_.end_state()) {
        case ByteSource::End::kNotYet:
            return false;
        case ByteSource::End::kReached:
            return true;
        case ByteSource::End::kUnknown:
            break;
    }
    // An unknown end state counts as a host failure, and true makes libFLAC stop.
    listener_->host_failed();
    return true;
}
