#include "decoder/ogg_decoding.h"

#include <cstring>

#include "decoder/error_console.h"
#include "decoder/packet_buffer.h"
#include "decoder/stream_opening.h"
#include "format/ogg_page.h"
#include "io/byte_source.h"
#include "platform/double_precision.h"

namespace {

// What libFLAC's Ogg search may read: each of its probes reads a chunk of
// pages up to a frame, about 30 probes over the longest file; in damage it
// would read on, and past this the search fails.
constexpr std::uint32_t kOggSeekBudget = 8u << 20;

// The first page of FLAC's mapping holds the mapping header alone.
constexpr std::uint32_t kFirstPageBytes = 1024;

}  // namespace

bool OggDecoding::open(CommentSink* comments) {
    if (!flac_.is_valid()) {
        return false;
    }
    std::uint8_t first[kFirstPageBytes];
    std::uint32_t held = 0;
    std::uint32_t& serial = serial_;
    if (!read_at(source_, 0, first, kFirstPageBytes, &held) || !begins_ogg_flac(first, held, &serial) ||
        source_.seek(0, 0) == -1) {
        return false;
    }
    comments_ = FirstComments(comments);
    flac_.end_by_read();
    if (!read_metadata(true)) {
        // As for native FLAC: a Vorbis comment packet libFLAC cannot parse
        // fails the metadata; read again without comments.
        if (mode_ == Mode::kFailed) {
            return false;
        }
        flac_.finish();
        stream_info_seen_ = false;
        if (source_.seek(0, 0) == -1 || !read_metadata(false)) {
            fail();
            return false;
        }
    }
    if (!stream_info_seen_ || info_.sample_rate == 0 || info_.channels == 0) {
        fail();
        return false;
    }
    if (info_.stated_total == 0 && !measure_ogg_length(source_, serial, &measured_total_)) {
        fail();
        return false;
    }
    packets_.set_layout(info_.channels, info_.bits_per_sample, info_.largest_block);
    timeline_ = Timeline(0, info_.stated_total, info_.sample_rate, info_.largest_block);
    mode_ = Mode::kDecoding;
    return true;
}

bool OggDecoding::read_metadata(bool with_comments) {
    mode_ = Mode::kMetadata;
    if (with_comments) {
        flac_.set_metadata_respond(FLAC__METADATA_TYPE_VORBIS_COMMENT);
    }
    return flac_.init_ogg() == FLAC__STREAM_DECODER_INIT_STATUS_OK && flac_.process_until_end_of_metadata() &&
           mode_ != Mode::kFailed;
}

bool OggDecoding::next_packet() {
    for (;;) {
        if (mode_ == Mode::kFailed || packets_.sample_bytes() == 0) {
            return false;
        }
        if (packets_.take_owed(timeline_, info_.largest_block)) {
            return true;
        }
        if (!turn()) {
            return false;
        }
    }
}

bool OggDecoding::turn() {
    if (mode_ == Mode::kEnd) {
        timeline_.end_of_audio();
        return timeline_.silence_pending() > 0;
    }
    if (mode_ != Mode::kDecoding) {
        return false;
    }
    if (again_) {
        const std::uint64_t first_sample = *again_;
        again_.reset();
        decode_again(first_sample);
        return mode_ != Mode::kFailed;
    }
    if (search_owed_) {
        const std::uint64_t target = *search_owed_;
        search_owed_.reset();
        search_or_start_over(target);
        return mode_ != Mode::kFailed;
    }
    if (flac_.get_state() == FLAC__STREAM_DECODER_END_OF_STREAM && landing_for_) {
        // The landing met no frame before the end: a page header found
        // there was none of the stream's, or its frames are lost.
        const std::uint64_t target = *landing_for_;
        landing_for_.reset();
        search_or_start_over(target);
        return mode_ != Mode::kFailed;
    }
    if (flac_.get_state() == FLAC__STREAM_DECODER_END_OF_STREAM) {
        // Frames that end short of the total: the stream was cut or its
        // last pages lost.
        const std::uint64_t total = info_.stated_total != 0 ? info_.stated_total : measured_total_;
        if (handed_end_ < total) {
            timeline_.note_damage();
        }
        mode_ = Mode::kEnd;
        return true;
    }
    const std::uint64_t before = bytes_read_;
    if (flac_.process_single()) {
        if (made_up_met_) {
            // No frame followed it in the same read: a real frame of digital silence.
            made_up_met_ = false;
            place_digital_silence();
        }
        return true;
    }
    if (mode_ == Mode::kFailed || flac_.get_state() == FLAC__STREAM_DECODER_MEMORY_ALLOCATION_ERROR) {
        fail();
        return false;
    }
    // libFLAC gave up inside a frame, or on a packet that is not FLAC's:
    // decoding goes on at the next page read, the end when none came.
    timeline_.note_damage();
    made_up_met_ = false;
    if (!flac_.flush()) {
        fail();
        return false;
    }
    if (bytes_read_ == before) {
        mode_ = Mode::kEnd;
    }
    return true;
}

void OggDecoding::seek(std::uint64_t target_sample) {
    if (mode_ == Mode::kFailed) {
        return;
    }
    timeline_.seek(target_sample);
    packets_.drop_pending();
    again_.reset();
    search_owed_.reset();
    landing_for_.reset();
    mode_ = Mode::kDecoding;
    if (land_before(target_sample) || mode_ == Mode::kFailed) {
        return;
    }
    search_or_start_over(target_sample);
}

bool OggDecoding::land_before(std::uint64_t target) {
    const std::uint64_t total = info_.stated_total != 0 ? info_.stated_total : measured_total_;
    if (total == 0) {
        return false;
    }
    std::uint64_t offset = 0;
    if (!find_ogg_seek_page(source_, serial_, total, target, &offset)) {
        fail();
        return false;
    }
    // Every offset found was read from the source, which addresses less
    // than 2^31 bytes.
    if (source_.seek(static_cast<std::int32_t>(offset), 0) == -1 || !flac_.flush()) {
        fail();
        return false;
    }
    made_up_met_ = false;
    landing_for_ = target;
    return true;
}

void OggDecoding::search_or_start_over(std::uint64_t target) {
    if (!search(target) && mode_ != Mode::kFailed) {
        decode_from_start();
    }
}

bool OggDecoding::search(std::uint64_t target) {
    const ::FLAC__StreamDecoderState state = flac_.get_state();
    if ((state == FLAC__STREAM_DECODER_ABORTED || state == FLAC__STREAM_DECODER_SEEK_ERROR) && !flac_.flush()) {
        fail();
        return false;
    }
    mode_ = Mode::kSeeking;
    seek_budget_ = kOggSeekBudget;
    made_up_met_ = false;
    bool found = false;
    {
        // libFLAC's search interpolates in double (see seeking.cpp).
        DoublePrecisionScope scope;
        found = flac_.seek_absolute(target);
    }
    if (mode_ == Mode::kFailed) {
        return false;
    }
    mode_ = Mode::kDecoding;
    return found;
}

void OggDecoding::decode_from_start() {
    if (source_.seek(0, 0) == -1 || !flac_.flush()) {
        fail();
        return;
    }
    made_up_met_ = false;
    mode_ = Mode::kDecoding;
}

void OggDecoding::decode_again(std::uint64_t first_sample) {
    if (again_failed_ == first_sample) {
        // Met again from the start: its place stays silent.
        timeline_.note_damage();
        return;
    }
    if (!search(first_sample) && mode_ != Mode::kFailed) {
        again_failed_ = first_sample;
        decode_from_start();
    }
}

bool OggDecoding::landed_past(std::uint64_t first_sample) {
    if (!landing_for_) {
        return false;
    }
    const std::uint64_t target = *landing_for_;
    landing_for_.reset();
    if (first_sample <= target) {
        return false;
    }
    search_owed_ = target;  // the target's frame lies before the landing
    return true;
}

void OggDecoding::place_digital_silence() {
    if (made_up_samples_ > packets_.most_samples()) {
        fail();  // the host could not be given it
        return;
    }
    if (landed_past(made_up_first_)) {
        return;
    }
    const Timeline::Placement placement = timeline_.place(made_up_first_, made_up_samples_);
    if (placement.deliver > 0) {
        const int zero = info_.bits_per_sample == 8 ? 0x80 : 0x00;  // unsigned at 8 bits
        std::memset(packets_.frame_area(), zero, std::size_t{placement.deliver} * packets_.sample_bytes());
        packets_.frame_packed(placement.deliver);
    }
}

bool OggDecoding::is_made_up(const ::FLAC__Frame& frame) const {
    // libFLAC's silence: the last frame's header numbered on, every
    // subframe a constant 0 and no CRC. A real frame of digital silence may
    // look so; taken for one it is decoded again, to the same samples.
    if (frame.header.number.sample_number != handed_end_ || frame.footer.crc != 0) {
        return false;
    }
    for (unsigned ch = 0; ch < frame.header.channels; ++ch) {
        const ::FLAC__Subframe& sub = frame.subframes[ch];
        if (sub.type != FLAC__SUBFRAME_TYPE_CONSTANT || sub.data.constant.value != 0 || sub.wasted_bits != 0) {
            return false;
        }
    }
    return true;
}

std::size_t OggDecoding::read_allowance(std::size_t asked) {
    if (mode_ != Mode::kSeeking) {
        return asked;
    }
    return asked < seek_budget_ ? asked : seek_budget_;
}

void OggDecoding::bytes_read(FLAC__byte* /*bytes*/, std::uint32_t count) {
    bytes_read_ += count;
    if (mode_ == Mode::kSeeking) {
        seek_budget_ -= count;
    }
}

::FLAC__StreamDecoderWriteStatus OggDecoding::frame(const ::FLAC__Frame* frame, const FLAC__int32* const buffer[]) {
    const bool seeking = mode_ == Mode::kSeeking;
    if (!seeking && mode_ != Mode::kDecoding) {
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;  // the metadata ends before the first frame
    }
    const ::FLAC__FrameHeader& header = frame->header;
    if (!seeking && is_made_up(*frame)) {
        if (!made_up_met_) {
            made_up_first_ = header.number.sample_number;
            made_up_samples_ = 0;
        }
        made_up_met_ = true;
        made_up_samples_ += header.blocksize;
        handed_end_ += header.blocksize;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }
    handed_end_ = header.number.sample_number + header.blocksize;
    if (header.sample_rate != info_.sample_rate || header.bits_per_sample != info_.bits_per_sample ||
        header.channels != info_.channels) {
        // Intact but of another format: its place is that of a damaged frame.
        timeline_.note_damage();
        made_up_met_ = false;
        return seeking ? FLAC__STREAM_DECODER_WRITE_STATUS_ABORT : FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }
    if (header.blocksize > packets_.most_samples()) {
        fail();  // the host could not be given it
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    if (!seeking && landed_past(header.number.sample_number)) {
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }
    if (made_up_met_) {
        // Zeroed by libFLAC after its silence (see the header). One wholly
        // behind the play (a copy's) is owed nothing: looked for again, it
        // would be found before the copy, and the copy met again.
        made_up_met_ = false;
        if (header.number.sample_number + header.blocksize > timeline_.end_sample()) {
            again_ = header.number.sample_number;
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        }
    }
    const Timeline::Placement placement = timeline_.place(header.number.sample_number, header.blocksize);
    if (placement.deliver > 0) {
        packets_.pack_frame(buffer, header.channels, placement.skip, placement.deliver, info_.bits_per_sample);
    }
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void OggDecoding::metadata(const ::FLAC__StreamMetadata& block) {
    switch (block.type) {
        case FLAC__METADATA_TYPE_STREAMINFO:
            info_ = make_stream_info(block.data.stream_info);
            stream_info_seen_ = true;
            break;
        case FLAC__METADATA_TYPE_VORBIS_COMMENT:
            comments_.offer(block);
            break;
        default:
            break;
    }
}

void OggDecoding::error(::FLAC__StreamDecoderErrorStatus status) {
    if (mode_ == Mode::kDecoding) {
        timeline_.note_damage();
    }
    console_.report(status);
}
