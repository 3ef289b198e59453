#include "decoder/decore_decoder.h"

#include <new>

#include "format/stream_start.h"
#include "io/byte_source.h"

DecoreDecoder* DecoreDecoder::create(ByteSource* byte_source) {
    DecoreDecoder* decoder = new (std::nothrow) DecoreDecoder(byte_source);
    if (decoder == nullptr) {
        return nullptr;
    }
    if (!decoder->packets_.allocate()) {
        delete decoder;  // its FlacStream releases the libFLAC decoder it made
        return nullptr;
    }
    return decoder;
}

bool DecoreDecoder::open(CommentSink* comments, Container container, std::int32_t marker_offset) noexcept {
    if (container == Container::kOgg) {
        ogg_.emplace(flac_, source_, packets_, console_);
        if (!ogg_->open(comments)) {
            return false;
        }
        info_ = ogg_->info();
        measured_total_ = ogg_->measured_total();
        return true;
    }
    const std::optional<OpenedStream> opened = open_stream(flac_, source_, comments, console_, marker_offset);
    if (!opened) {
        return false;
    }
    info_ = opened->info;
    measured_total_ = opened->measured_total;
    first_sample_ = opened->first_sample;
    packets_.set_layout(info_.channels, info_.bits_per_sample, info_.largest_block);
    const std::uint64_t start = opened->search_from != 0 ? opened->search_from : opened->first_frame_offset;
    intact_end_ = {first_sample_, start, false};
    index_.reset({first_sample_, start, 0}, info_.sample_rate);
    timeline_ = Timeline(first_sample_, stated_end(), info_.sample_rate, info_.largest_block);
    if (opened->search_from != 0) {
        metadata_claims_until_ = opened->first_frame_offset;
        search_after_damage(start, first_sample_);
    } else {
        mode_ = mode::Decoding{};
    }
    return true;
}

DecoreDecoder::StreamParameters DecoreDecoder::parameters() const {
    StreamParameters parameters;
    parameters.sample_rate = info_.sample_rate;
    parameters.channels = info_.channels;
    parameters.bits_per_sample = info_.bits_per_sample;
    parameters.total_samples = total_samples();
    parameters.total_measured = measured_total_ != 0;
    return parameters;
}

bool DecoreDecoder::next_packet() noexcept {
    if (ogg_) {
        return ogg_->next_packet();
    }
    for (;;) {
        if (failed() || packets_.sample_bytes() == 0) {
            return false;
        }
        if (packets_.take_owed(timeline_, info_.largest_block)) {
            return true;
        }
        if (!std::visit([this](auto& mode) { return turn(mode); }, mode_)) {
            return false;
        }
    }
}

bool DecoreDecoder::turn(mode::Decoding& /*decoding*/) {
    if (flac_.get_state() == FLAC__STREAM_DECODER_END_OF_STREAM) {
        // Bytes after the last intact frame that made no frame (a frame
        // found there and cut short among them): a damaged or cut last
        // frame, or tags, which owe nothing.
        const std::int32_t length = source_.size();
        if (length < 0) {
            fail();
            return false;
        }
        if (intact_end_.offset < static_cast<std::uint64_t>(length)) {
            timeline_.note_damage();
        }
        mode_ = mode::EndOfAudio{};
        return true;
    }
    // Each call hands over at most one frame, or meets damage (and leaves
    // this mode with it), or the end: every turn moves through the stream.
    if (flac_.process_single()) {
        return true;
    }
    mode::Decoding* still = std::get_if<mode::Decoding>(&mode_);
    if (still == nullptr) {
        return true;
    }
    if (flac_.get_state() == FLAC__STREAM_DECODER_MEMORY_ALLOCATION_ERROR) {
        fail();
        return false;
    }
    damage_met(*still);  // libFLAC gave up inside a frame it could not parse
    return true;
}

bool DecoreDecoder::seek_budget_spent() {
    if (seek_reads_until_ == 0 || libflac_read_ < seek_reads_until_) {
        return false;
    }
    // A seek into more damage than its budget reaches across.
    seek_reads_until_ = 0;
    seek_check_.reset();
    mode_ = mode::EndOfAudio{};
    return true;
}

bool DecoreDecoder::turn(mode::Resync& resync) {
    if (seek_budget_spent()) {
        return true;
    }
    FrameWanted wanted;
    wanted.most_samples = packets_.most_samples();
    // The frames of a stream joined on number from 0 again.
    wanted.min_first_sample = resync.min_sample > join_base_ ? resync.min_sample - join_base_ : 0;
    wanted.marker_first = resync.from == intact_end_.offset;
    wanted.follower = follower_rule(resync.after_damage);
    // Where the first stream ends, once met, a search of it stops: the
    // stream joined on begins there.
    const bool before_join = first_stream_end_ != 0 && join_base_ == 0 && resync.from < first_stream_end_;
    if (before_join) {
        wanted.until = first_stream_end_;
    }
    mode::Verification verification;
    const FrameSearch search = find_next_frame(source_, info_, wanted, resync.from, &verification.candidate);
    verification.candidate.header.first_sample += join_base_;
    switch (search) {
        case FrameSearch::kHostFailure:
            fail();
            return false;
        case FrameSearch::kStreamMarker:
            return join_stream(resync);
        case FrameSearch::kNotFound:
            if (before_join) {
                resync.from = first_stream_end_;
                return join_stream(resync);
            }
            mode_ = mode::EndOfAudio{};
            return true;
        case FrameSearch::kFound:
            break;
    }
    verification.min_sample = resync.min_sample;
    verification.work = resync.work;
    verification.after_damage = resync.after_damage;
    verification.budget = longest_frame_bytes(info_, verification.candidate.header.block_size);
    if (!restart_at(verification.candidate.offset)) {
        return false;
    }
    mode_ = mode::Decoding{verification};
    return true;
}

bool DecoreDecoder::join_stream(mode::Resync& resync) {
    switch (read_stream_start(source_, resync.from, &joined_)) {
        case StreamStartRead::kHostFailure:
            fail();
            return false;
        case StreamStartRead::kNone:
            resync.from += 1;  // a marker and no stream: damage
            return true;
        case StreamStartRead::kStart:
            break;
    }
    const StreamInfo& next = joined_.info;
    // Its frames are numbered as the first stream's are only with the same
    // block sizes (0 and 1 state the same).
    if (next.sample_rate != info_.sample_rate || next.channels != info_.channels ||
        next.bits_per_sample != info_.bits_per_sample ||
        nominal_block_size(next.min_blocksize) != nominal_block_size(info_.min_blocksize) ||
        nominal_block_size(next.max_blocksize) != nominal_block_size(info_.max_blocksize)) {
        // Another format: the audio ends where the first stream does, and
        // so does every seek's search.
        if (first_stream_end_ == 0) {
            first_stream_end_ = resync.from;
        }
        mode_ = mode::EndOfAudio{};
        return true;
    }
    // After the furthest frame met, not the last: that may have been a copy
    // of an earlier one. A play after a seek meets the first stream's end
    // again, having met only some of its frames: its samples end where the
    // first play through it found.
    if (first_stream_end_ == 0) {
        first_stream_end_ = resync.from;
        first_stream_samples_ = furthest_end_;
    }
    join_base_ = resync.from == first_stream_end_ ? first_stream_samples_ : furthest_end_;
    resync.from = joined_.first_frame_offset;
    resync.min_sample = join_base_;
    return true;
}

bool DecoreDecoder::turn(mode::EndOfAudio& /*end*/) {
    // The end, reached from a landing before the frames went on in order
    // and short of the stated total (a measured one comes from the last
    // frame, which may be a copy of another).
    if ((info_.stated_total == 0 || timeline_.end_sample() < stated_end()) && return_to_seek_fallback()) {
        return true;
    }
    timeline_.end_of_audio();
    return timeline_.silence_pending() > 0;
}

// libFLAC's search runs inside seek() alone, and a failed decoder delivers
// nothing.
bool DecoreDecoder::turn(mode::LibflacSeek& /*seeking*/) { return false; }
bool DecoreDecoder::turn(mode::Failed& /*failed*/) { return false; }

void DecoreDecoder::damage_met(const mode::Decoding& decoding) {
    timeline_.note_damage();
    if (decoding.verifying) {
        const mode::Verification& failed = *decoding.verifying;
        mode::SearchWork work = failed.work;
        work.spent += failed.read;
        std::uint64_t next = failed.candidate.offset + 1;
        // Past its budget the search moves on past what libFLAC has read,
        // so that its work stays within a constant of the bytes it moves
        // past whatever they hold.
        const std::uint64_t frames = kSearchWorkFrames * longest_frame_bytes(info_, info_.largest_block);
        const std::uint64_t allowed = kSearchWorkPerByte * (next - work.began) + (frames < kSearchWorkCap ? frames : kSearchWorkCap);
        if (work.spent > allowed && failed.candidate.offset + failed.read > next) {
            next = failed.candidate.offset + failed.read;
        }
        mode_ = mode::Resync{next, failed.min_sample, work, failed.after_damage};
    } else {
        search_after_damage(intact_end_.offset, intact_end_.sample);
    }
}

bool DecoreDecoder::restart_at(std::uint64_t offset) {
    // Every offset restarted at was read from the source, which addresses
    // less than 2^31 bytes.
    if (source_.seek(static_cast<std::int32_t>(offset), 0) == -1 || !flac_.flush()) {
        fail();
        return false;
    }
    return true;
}

bool DecoreDecoder::source_open() const {
    return std::holds_alternative<mode::Decoding>(mode_) || std::holds_alternative<mode::LibflacSeek>(mode_);
}

std::size_t DecoreDecoder::read_allowance(std::size_t asked) {
    if (const mode::LibflacSeek* seeking = std::get_if<mode::LibflacSeek>(&mode_)) {
        return asked < seeking->budget ? asked : seeking->budget;
    }
    mode::Decoding* decoding = std::get_if<mode::Decoding>(&mode_);
    if (decoding == nullptr || !decoding->verifying) {
        return asked;
    }
    const std::uint32_t budget = decoding->verifying->budget;
    if (budget == 0) {
        damage_met(*decoding);  // longer than any frame its block allows
        return 0;
    }
    return asked < budget ? asked : budget;
}

void DecoreDecoder::bytes_read(FLAC__byte* /*bytes*/, std::uint32_t count) {
    libflac_read_ += count;
    if (mode::LibflacSeek* seeking = std::get_if<mode::LibflacSeek>(&mode_)) {
        seeking->budget -= count;
        return;
    }
    mode::Decoding* decoding = std::get_if<mode::Decoding>(&mode_);
    if (decoding != nullptr && decoding->verifying) {
        decoding->verifying->budget -= count;
        decoding->verifying->read += count;
    }
}

void DecoreDecoder::error(::FLAC__StreamDecoderErrorStatus status) {
    // From the first frame on errors are damage, and libFLAC is not let to
    // go on by itself: it would fill the gap it then sees with silence of
    // its own.
    if (const mode::Decoding* decoding = std::get_if<mode::Decoding>(&mode_)) {
        damage_met(*decoding);
    }
    console_.report(status);
}

bool DecoreDecoder::is_followed(std::uint64_t end_offset) {
    mode::Decoding& decoding = std::get<mode::Decoding>(mode_);
    if (!decoding.verifying ||
        !follower_rule(decoding.verifying->after_damage).needed_at(decoding.verifying->candidate.offset)) {
        return true;
    }
    bool follows = false;
    if (!frame_follows(source_, info_, end_offset, &follows)) {
        fail();
        return false;
    }
    if (!follows) {
        damage_met(decoding);
    }
    return follows;
}

FollowerRule DecoreDecoder::follower_rule(bool after_damage) const {
    FollowerRule rule;
    rule.after_damage = after_damage;
    rule.claims_until = metadata_claims_until_;
    if (intact_end_.after_frame) {
        rule.intact_end = intact_end_.offset;
    }
    return rule;
}

bool DecoreDecoder::is_of_the_stream(const ::FLAC__FrameHeader& header) const {
    return header.sample_rate == info_.sample_rate && header.bits_per_sample == info_.bits_per_sample &&
           header.channels == info_.channels;
}

bool DecoreDecoder::is_decoded_frame(const ::FLAC__Frame* frame) {
    // The first frame handed over outside a seek is always a decoded one:
    // libFLAC fills a gap only after a frame it handed over, and every
    // decode outside a seek begins after a flush (or the init).
    if (decoded_frame_record_ == nullptr) {
        decoded_frame_record_ = frame;
    }
    return frame == decoded_frame_record_;
}

std::uint64_t DecoreDecoder::first_sample_of(const ::FLAC__FrameHeader& header) const {
    if (!info_.frames_counted) {
        return header.number.sample_number;
    }
    // libFLAC's number is the frame number times STREAMINFO's stated block
    // size, which the metadata walk makes at least 1 (see 1 above).
    const std::uint64_t stated = info_.min_blocksize > 0 ? info_.min_blocksize : 1;
    return header.number.sample_number / stated * info_.numbered_block;
}

FrameIndex::Entry DecoreDecoder::origin_of(const ::FLAC__FrameHeader& header) const {
    const mode::Decoding* decoding = std::get_if<mode::Decoding>(&mode_);
    if (decoding == nullptr) {
        return {header.number.sample_number, 0, header.blocksize};  // a seek's target, where libFLAC cut the frame
    }
    if (decoding->verifying) {
        // Read from the same header, counted frames too.
        const FrameCandidate& found = decoding->verifying->candidate;
        return {found.header.first_sample, found.offset, header.blocksize};
    }
    // Frames follow each other: this one begins where the last intact one ended.
    return {join_base_ + first_sample_of(header), intact_end_.offset, header.blocksize};
}

::FLAC__StreamDecoderWriteStatus DecoreDecoder::frame(const ::FLAC__Frame* frame, const FLAC__int32* const buffer[]) {
    const bool seeking = std::holds_alternative<mode::LibflacSeek>(mode_);
    if (!seeking && !std::holds_alternative<mode::Decoding>(mode_)) {
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    if (!seeking && !is_decoded_frame(frame)) {
        // libFLAC's own silence for a gap in the frame numbers: the frame it
        // was decoding has already been overwritten with it. That frame is
        // decoded again after a flush; the timeline fills the gap.
        search_from(intact_end_.offset, intact_end_.sample);
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    const ::FLAC__FrameHeader& header = frame->header;
    if (!is_of_the_stream(header)) {
        // Intact, but of another rate, channel count or depth: its place is
        // that of a damaged frame, and decoding goes on at the next frame of
        // this stream (the frame finder passes over frames that do not fit).
        // Met by libFLAC's search, it fails that search.
        if (const mode::Decoding* decoding = std::get_if<mode::Decoding>(&mode_)) {
            damage_met(*decoding);
        }
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    if (header.blocksize > packets_.most_samples()) {
        fail();  // the host could not be given it
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    FLAC__uint64 end_offset = 0;
    if (!flac_.get_decode_position(&end_offset)) {
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;  // the host's tell failed
    }
    if (seeking && first_stream_end_ != 0 && end_offset > first_stream_end_) {
        // libFLAC's search decodes on past the length it is told: a frame
        // past the first stream's end holds no target of the first stream.
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    const FrameIndex::Entry origin = origin_of(header);
    if (!seeking && !is_followed(end_offset)) {
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    if (!seeking) {
        if (seek_went_astray(origin.sample)) {
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        if (join_base_ == 0) {
            index_.add(origin);  // seeks land in the first stream alone
        }
        mode_ = mode::Decoding{};
    }
    intact_end_ = {origin.sample + header.blocksize, end_offset, true};
    if (intact_end_.sample > furthest_end_) {
        furthest_end_ = intact_end_.sample;
    }

    const Timeline::Placement placement = timeline_.place(origin.sample, header.blocksize);
    if (placement.deliver > 0) {
        seek_reads_until_ = 0;
        packets_.pack_frame(buffer, header.channels, placement.skip, placement.deliver, info_.bits_per_sample);
    }
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}
