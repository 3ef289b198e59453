#include "decoder/stream_opening.h"

#include "decoder/error_console.h"
#include "decoder/flac_stream.h"
#include "format/bare_frames.h"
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
    const MetadataWalk& walk() const { return walk_; }
    // The metadata is read again from the marker.
    void start_again() {
        info_.reset();
        walk_ = MetadataWalk();
    }

    // A trial decode of the first frame: it counts when libFLAC hands it
    // over intact within read_budget bytes, before any error.
    void begin_trial(std::uint32_t read_budget) {
        trial_ = true;
        trial_budget_ = read_budget;
    }
    bool trial_intact() const { return trial_intact_; }

    bool source_open() const override { return !failed_ && !trial_failed_; }
    std::size_t read_allowance(std::size_t asked) override {
        if (!trial_) {
            return asked;
        }
        const std::size_t allowed = asked < trial_budget_ ? asked : trial_budget_;
        trial_budget_ -= static_cast<std::uint32_t>(allowed);
        return allowed;
    }
    std::uint64_t stream_length(std::uint64_t length) const override { return length; }
    void bytes_read(FLAC__byte* bytes, std::uint32_t count) override { walk_.pass(bytes, count); }
    void host_failed() override { failed_ = true; }
    ::FLAC__StreamDecoderWriteStatus frame(const ::FLAC__Frame* /*frame*/,
                                           const FLAC__int32* const /*buffer*/[]) override {
        trial_intact_ = trial_ && !trial_failed_;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;  // the metadata ends before the first frame
    }
    void metadata(const ::FLAC__StreamMetadata& block) override {
        switch (block.type) {
            case FLAC__METADATA_TYPE_STREAMINFO:
                info_ = make_stream_info(block.data.stream_info);
                break;
            case FLAC__METADATA_TYPE_VORBIS_COMMENT:
                comments_.offer(block);
                break;
            default:
                break;
        }
    }
    // Errors while the metadata is read fail it, or not: libFLAC says.
    void error(::FLAC__StreamDecoderErrorStatus status) override {
        trial_failed_ = trial_;
        console_.report(status);
    }

private:
    FirstComments comments_;
    ErrorConsole& console_;
    std::optional<StreamInfo> info_;
    MetadataWalk walk_;  // libFLAC reads from the marker on
    bool failed_ = false;
    bool trial_ = false;
    bool trial_failed_ = false;
    bool trial_intact_ = false;
    std::uint32_t trial_budget_ = 0;
};

// The first frame's header where the metadata ends, with the bytes it was
// read from; the source is put back where libFLAC left it. False when a
// host call fails; *header stays empty when no header of the stream stands
// there.
bool read_first_header(ByteSource& source, std::uint64_t offset, const StreamInfo& info,
                       std::optional<FrameHeader>* header, std::uint8_t (&bytes)[kMaxFrameHeaderBytes],
                       std::uint32_t* held) {
    if (!read_at(source, offset, bytes, kMaxFrameHeaderBytes, held)) {
        return false;
    }
    FrameHeader read;
    if (read_frame_header(bytes, *held, info, &read) && header_fits_stream(read, info)) {
        *header = read;
    }
    return true;
}

// Frames numbered by frame count blocks of the stream's fixed size, which
// the first frame states (the last one alone may be shorter). STREAMINFO
// cannot state it for counted frames; and where the first frame is larger
// than the size STREAMINFO states, libFLAC's numbers for the frames (the
// frame number times the stated size) are wrong, so the frames are counted
// like those and the buffer is sized for them. A first frame that numbers
// by sample leaves the stream as STREAMINFO says.
void take_numbered_block(const FrameHeader& first, StreamInfo* info) {
    if (first.numbered_by_sample || info->min_blocksize != info->max_blocksize) {
        return;
    }
    if (!info->frames_counted && first.block_size > info->numbered_block) {
        info->frames_counted = true;
        info->largest_block = first.block_size;
    }
    if (info->frames_counted) {
        info->numbered_block = first.block_size;
    }
}

// Where the stream begins, as its frames number it. A first frame numbered
// past 0 is either the first of a stream cut out of a longer one, which then
// begins there, or the first left of a stream whose first frames were lost,
// whose places are silence. The numbers settle it: a stream cut out runs
// past its stated total by where it begins (its last frame, measured
// from the tail, ends past the total; when the tail cannot tell, its first
// frame does), a stream that lost its start ends within it. A stream that
// states no total begins at its first frame.
std::uint64_t first_sample_of_stream(const FrameHeader& first, const StreamInfo& info, std::uint64_t last_end) {
    if (info.stated_total == 0) {
        return first.first_sample;
    }
    const std::uint64_t end = last_end != 0 ? last_end : first.first_sample + first.block_size;
    return end > info.stated_total ? first.first_sample : 0;
}

// Whether the first frame's header says more than STREAMINFO: a number past
// 0, or the block that counted frames, or a larger one, count.
bool header_tells(const FrameHeader& first, const StreamInfo& info) {
    return first.first_sample > 0 || info.frames_counted ||
           (!first.numbered_by_sample && first.block_size > info.numbered_block);
}

// libFLAC decodes the frame at offset, whose header first is, once: whether
// it is intact, into *intact. libFLAC is then flushed and the source put
// back at offset; false when a host call fails.
bool decode_first_frame(FlacStream& flac, ByteSource& source, MetadataListener& listener, std::uint64_t offset,
                        const StreamInfo& info, const FrameHeader& first, bool* intact) {
    listener.begin_trial(longest_frame_bytes(info, first.block_size) + kMaxFrameHeaderBytes);
    flac.process_single();
    *intact = listener.trial_intact();
    return !listener.failed() && source.seek(static_cast<std::int32_t>(offset), 0) == 0 && flac.flush();
}

// Where the stream's first frame stands and which sample it begins, its
// numbered block, and the length of a stream that states no total. What
// the first frame's header tells is taken only once libFLAC has decoded
// that frame intact: a header alone may be damage that looks like one.
bool place_stream(FlacStream& flac, ByteSource& source, MetadataListener& listener, OpenedStream* opened) {
    StreamInfo& info = opened->info;
    std::optional<FrameHeader> first;
    std::uint8_t bytes[kMaxFrameHeaderBytes];
    std::uint32_t held = 0;
    if (!read_first_header(source, opened->first_frame_offset, info, &first, bytes, &held)) {
        return false;
    }
    if (first && header_tells(*first, info)) {
        bool intact = false;
        if (!decode_first_frame(flac, source, listener, opened->first_frame_offset, info, *first, &intact)) {
            return false;
        }
        if (!intact) {
            first.reset();
        }
    }
    if (first) {
        take_numbered_block(*first, &info);
        read_frame_header(bytes, held, info, &*first);  // its number counts the block now taken
    }
    const std::uint64_t first_number = first ? first->first_sample : 0;
    std::uint64_t last_end = 0;
    if ((info.stated_total == 0 || first_number > 0) && !measure_stream_length(source, info, &last_end)) {
        return false;  // the source is put back where libFLAC left it
    }
    opened->first_sample = first ? first_sample_of_stream(*first, info, last_end) : 0;
    if (info.stated_total == 0 && last_end > opened->first_sample) {
        opened->measured_total = last_end - opened->first_sample;
    }
    // Frames before the first one met, hidden by a damaged metadata length,
    // are looked for from the end of STREAMINFO on.
    const MetadataWalk& walk = listener.walk();
    const std::uint64_t metadata_bytes = walk.metadata_end();
    if ((!first || first_number > opened->first_sample) && metadata_bytes != 0 &&
        metadata_bytes <= opened->first_frame_offset) {
        opened->search_from = opened->first_frame_offset - metadata_bytes + walk.stream_info_end();
    }
    return true;
}

bool read_metadata(FlacStream& flac, const MetadataListener& listener, bool with_comments) {
    if (with_comments) {
        flac.set_metadata_respond(FLAC__METADATA_TYPE_VORBIS_COMMENT);
    }
    return flac.init() == FLAC__STREAM_DECODER_INIT_STATUS_OK && flac.process_until_end_of_metadata() &&
           !listener.failed();
}

// Whether STREAMINFO gives a stream that frames can be placed in.
bool usable(const std::optional<StreamInfo>& info) { return info && info->sample_rate != 0 && info->channels != 0; }

enum class MetadataRead { kRead, kUnreadable, kHostFailure };

// Puts the source back where libFLAC's bytes begin: at the marker, found
// again behind any tags, or, when libFLAC is shown bytes of the open's own
// first, at resume, where the source's bytes follow them.
bool rewind_for_metadata(FlacStream& flac, ByteSource& source, std::int32_t resume) {
    if (resume < 0) {
        return source.seek(0, 0) != -1 && stream_marker_offset(source) >= 0;
    }
    flac.show_again();
    return source.seek(resume, 0) != -1;
}

// The metadata from where the source stands, once more without Vorbis
// comments when it could not be read.
MetadataRead read_all_metadata(FlacStream& flac, ByteSource& source, MetadataListener& listener,
                               std::int32_t resume) {
    if (read_metadata(flac, listener, true)) {
        return MetadataRead::kRead;
    }
    // A Vorbis comment block libFLAC could not parse (a length that runs
    // past the block, too many comments) fails the whole metadata, though
    // the audio is intact: read it again without Vorbis comments, which
    // libFLAC then skips unread, also when the block stood before
    // STREAMINFO. Nothing else makes the second read succeed where the
    // first failed.
    if (listener.failed()) {
        return MetadataRead::kHostFailure;
    }
    flac.finish();
    listener.start_again();
    if (!rewind_for_metadata(flac, source, resume)) {
        return MetadataRead::kHostFailure;
    }
    if (!read_metadata(flac, listener, false)) {
        return listener.failed() ? MetadataRead::kHostFailure : MetadataRead::kUnreadable;
    }
    return MetadataRead::kRead;
}

// Where the frames of a stream without usable STREAMINFO begin: after the
// metadata the block headers' lengths end, or at byte 0 with no marker.
bool frames_begin(ByteSource& source, std::int32_t marker_offset, std::uint64_t* offset) {
    *offset = 0;
    return marker_offset < 0 || metadata_end_after_marker(source, static_cast<std::uint64_t>(marker_offset), offset);
}

// A stream whose STREAMINFO is missing or unreadable, or that has no marker
// at all: the stream its first verified frame states, shown to libFLAC as
// a marker and STREAMINFO of the open's own making (libFLAC places and
// seeks frames without STREAMINFO wrongly). Behind a marker, they stand
// for the marker and the real blocks follow, their STREAMINFO turned into
// padding by the metadata walk; with no block, or no marker, the frames
// follow from where they begin. False, and no STREAMINFO, when there is no
// such frame, its header leaves its rate or depth to STREAMINFO, or a host
// call fails.
bool read_metadata_from_frames(FlacStream& flac, ByteSource& source, MetadataListener& listener,
                               std::int32_t marker_offset) {
    std::uint64_t from = 0;
    FrameHeader first;
    std::uint64_t first_offset = 0;
    FLAC__StreamMetadata_StreamInfo block;
    if (!frames_begin(source, marker_offset, &from) ||
        find_first_verified_frame(source, from, &first, &first_offset) != FirstFrame::kFound ||
        !stream_info_from_frame(first, &block)) {
        return false;
    }
    std::uint8_t shown[kMarkerAndStreamInfoBytes];
    const std::uint64_t blocks = static_cast<std::uint64_t>(marker_offset) + 4;
    const bool blocks_follow = marker_offset >= 0 && from > blocks;
    write_marker_and_stream_info(block, !blocks_follow, shown);
    const std::uint64_t resume = blocks_follow ? blocks : from;
    flac.finish();
    listener.start_again();
    flac.show(shown, sizeof shown);
    const std::int32_t at = static_cast<std::int32_t>(resume);
    return source.seek(at, 0) != -1 && read_all_metadata(flac, source, listener, at) == MetadataRead::kRead;
}

}  // namespace

std::optional<OpenedStream> open_stream(FlacStream& flac, ByteSource& source, CommentSink* comments,
                                        ErrorConsole& console, std::int32_t marker_offset) {
    if (!flac.is_valid()) {
        return std::nullopt;
    }
    MetadataListener listener(comments, console);
    const FlacStream::ListenerScope scope(flac, listener);
    const MetadataRead read =
        marker_offset >= 0 ? read_all_metadata(flac, source, listener, -1) : MetadataRead::kUnreadable;
    if (read == MetadataRead::kHostFailure) {
        return std::nullopt;
    }
    if ((read == MetadataRead::kUnreadable || !listener.info()) &&
        !read_metadata_from_frames(flac, source, listener, marker_offset)) {
        return std::nullopt;
    }
    // A STREAMINFO that states a rate or channel count of 0, which the
    // format does not allow, is read: it lies, like one of the wrong rate,
    // and a host that divides by the rate would fault.
    if (!usable(listener.info())) {
        return std::nullopt;
    }
    OpenedStream opened;
    opened.info = *listener.info();
    if (!flac.get_decode_position(&opened.first_frame_offset)) {
        return std::nullopt;  // the host's tell failed
    }
    if (!place_stream(flac, source, listener, &opened)) {
        return std::nullopt;
    }
    return opened;
}
