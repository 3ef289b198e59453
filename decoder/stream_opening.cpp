#include "decoder/stream_opening.h"

#include "decoder/error_console.h"
#include "decoder/flac_stream.h"
#include "format/frame_header.h"
#include "format/leading_tags.h"
#include "format/metadata_walk.h"
#include "format/stream_length.h"
#include "io/byte_source.h"

namespace {

class MetadataListener final : public FlacStream::Listener {
public:
    MetadataListener(CommentSink* comments, ErrorConsole& console) : comments_(comments), console_(console) {}

    bool failed() const { return failed_; }
    const std::optional<StreamInfo>& info() const { return info_; }
    // The metadata is read again from the marker.
    void start_again() {
        info_.reset();
        walk_ = MetadataWalk();
    }

    bool source_open() const override { return !failed_; }
    std::size_t read_allowance(std::size_t asked) override { return asked; }
    void bytes_read(FLAC__byte* bytes, std::uint32_t count) override { walk_.pass(bytes, count); }
    void host_failed() override { failed_ = true; }
    ::FLAC__StreamDecoderWriteStatus frame(const ::FLAC__Frame* /*frame*/,
                                           const FLAC__int32* const /*buffer*/[]) override {
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;  // the metadata ends before the first frame
    }
    void metadata(const ::FLAC__StreamMetadata& block) override {
        switch (block.type) {
            case FLAC__METADATA_TYPE_STREAMINFO:
                info_ = make_stream_info(block.data.stream_info);
                break;
            case FLAC__METADATA_TYPE_VORBIS_COMMENT:
                // The format allows one such block; of several, the first stands.
                if (comments_ != nullptr && !comments_taken_) {
                    comments_->take_comments(block);
                }
                comments_taken_ = true;
                break;
            default:
                break;
        }
    }
    // Errors while the metadata is read fail it, or not: libFLAC says.
    void error(::FLAC__StreamDecoderErrorStatus status) override { console_.report(status); }

private:
    CommentSink* comments_;
    ErrorConsole& console_;
    std::optional<StreamInfo> info_;
    MetadataWalk walk_;  // libFLAC reads from the marker on
    bool comments_taken_ = false;
    bool failed_ = false;
};

// Frames numbered by frame count blocks of the stream's fixed size, which
// the first frame states (the last one alone may be shorter). STREAMINFO
// cannot state it for counted frames; and where the first frame is larger
// than the size STREAMINFO states, libFLAC's numbers for the frames (the
// frame number times the stated size) are wrong, so the frames are counted
// like those and the buffer is sized for them. The header is read where the
// metadata ends, and the source put back where libFLAC left it; false when
// a host call fails. A first frame whose header cannot be read, or that
// numbers by sample, leaves the stream as STREAMINFO says.
bool take_numbered_block(ByteSource& source, std::uint64_t first_frame_offset, StreamInfo* info) {
    const std::int32_t position = source.tell();
    const std::int32_t length = position < 0 ? -1 : source.size();
    if (length < 0) {
        return false;
    }
    const std::uint64_t left = static_cast<std::uint64_t>(length) - first_frame_offset;
    std::uint8_t bytes[kMaxFrameHeaderBytes];
    const std::uint32_t held = left < sizeof bytes ? static_cast<std::uint32_t>(left) : sizeof bytes;
    if (source.seek(static_cast<std::int32_t>(first_frame_offset), 0) != 0 ||
        !read_fully(source, bytes, static_cast<std::int32_t>(held))) {
        return false;
    }
    FrameHeader header;
    if (read_frame_header(bytes, held, *info, &header) && !header.numbered_by_sample &&
        header_fits_stream(header, *info)) {
        if (!info->frames_counted && header.block_size > info->numbered_block) {
            info->frames_counted = true;
            info->largest_block = header.block_size;
        }
        if (info->frames_counted) {
            info->numbered_block = header.block_size;
        }
    }
    return source.seek(position, 0) == 0;
}

bool read_metadata(FlacStream& flac, const MetadataListener& listener, bool with_comments) {
    if (with_comments) {
        flac.set_metadata_respond(FLAC__METADATA_TYPE_VORBIS_COMMENT);
    }
    return flac.init() == FLAC__STREAM_DECODER_INIT_STATUS_OK && flac.process_until_end_of_metadata() &&
           !listener.failed();
}

}  // namespace

std::optional<OpenedStream> open_stream(FlacStream& flac, ByteSource& source, CommentSink* comments,
                                        ErrorConsole& console) {
    if (!flac.is_valid()) {
        return std::nullopt;
    }
    MetadataListener listener(comments, console);
    const FlacStream::ListenerScope scope(flac, listener);
    if (!read_metadata(flac, listener, true)) {
        // A Vorbis comment block libFLAC could not parse (a length that runs
        // past the block, too many comments) fails the whole metadata, though
        // the audio is intact: read it again without Vorbis comments, which
        // libFLAC then skips unread, also when the block stood before
        // STREAMINFO. Nothing else makes the second read succeed where the
        // first failed.
        if (listener.failed()) {
            return std::nullopt;
        }
        flac.finish();
        listener.start_again();
        if (source.seek(0, 0) == -1 || stream_marker_offset(source) < 0 || !read_metadata(flac, listener, false)) {
            return std::nullopt;
        }
    }
    // Without STREAMINFO (or with a rate or channel count of 0, which the
    // format does not allow) no frame could be placed, and a host that
    // divides by the rate would fault.
    const std::optional<StreamInfo>& info = listener.info();
    if (!info || info->sample_rate == 0 || info->channels == 0) {
        return std::nullopt;
    }
    OpenedStream opened;
    opened.info = *info;
    if (!flac.get_decode_position(&opened.first_frame_offset)) {
        return std::nullopt;  // the host's tell failed
    }
    if (opened.info.min_blocksize == opened.info.max_blocksize &&
        !take_numbered_block(source, opened.first_frame_offset, &opened.info)) {
        return std::nullopt;
    }
    // The source is put back where libFLAC left it.
    if (info->stated_total == 0 && !measure_stream_length(source, opened.info, &opened.measured_total)) {
        return std::nullopt;
    }
    return opened;
}
