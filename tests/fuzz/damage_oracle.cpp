#include "tests/fuzz/damage_oracle.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstring>

#include "decoder/decore_decoder.h"
#include "format/frame_header.h"
#include "format/stream_info.h"

namespace damage {

namespace {

// A gap longer than this, in a stream that states no total, is not filled.
constexpr std::uint64_t kUnprovenGapSeconds = 5;

std::string samples_text(std::uint64_t first, std::uint64_t count) {
    return "samples " + std::to_string(first) + "-" + std::to_string(first + count - 1);
}

// The frame whose samples hold this one (the frames are a stream's own,
// so the last one's end is the stream's).
std::size_t frame_holding(const Stream& s, std::uint64_t sample) {
    std::size_t k = 0;
    while (k + 1 < s.frames() && s.first_sample(k) + s.block(k) <= sample) {
        ++k;
    }
    return k;
}

std::string segment_text(const Stream& s, const Segment& seg) {
    switch (seg.kind) {
        case Segment::kFrame:
            return "intact frame " + std::to_string(seg.frame) + " (" + samples_text(seg.first_sample, seg.samples) + ")";
        case Segment::kGap: {
            const std::size_t last = frame_holding(s, seg.first_sample + seg.samples - 1);
            const std::string frames = last == seg.frame ? "frame " + std::to_string(seg.frame)
                                                         : "frames " + std::to_string(seg.frame) + "-" + std::to_string(last);
            return "the silence of damaged " + frames + " (" + samples_text(seg.first_sample, seg.samples) + ")";
        }
        case Segment::kEnd:
            return "the damaged end's silence (" + samples_text(seg.first_sample, seg.samples) + ")";
    }
    return "?";
}

const Segment* segment_at(const Timeline& t, std::size_t byte) {
    const Segment* found = nullptr;
    for (const Segment& seg : t.segments) {
        if (seg.at <= byte) {
            found = &seg;
        }
    }
    return found;
}

// The sample of the stream that a byte of the expected delivery holds; past
// its end, counted on from the end.
std::uint64_t sample_at(const Stream& s, const Timeline& t, std::size_t byte) {
    const Segment* seg = segment_at(t, byte);
    if (seg == nullptr) {
        return t.start + byte / s.sample_bytes();
    }
    return seg->first_sample + (byte - seg->at) / s.sample_bytes();
}

// What a stretch of the delivery holds, for the message: silence, the start
// of one of the stream's frames (a frame out of its place, or twice), or
// something else.
std::string what_came(const Stream& s, const std::vector<std::uint8_t>& got, std::size_t at, std::size_t span) {
    const std::size_t end = std::min(got.size(), at + std::max<std::size_t>(span, 1));
    if (std::all_of(got.begin() + static_cast<long>(at), got.begin() + static_cast<long>(end),
                    [&](std::uint8_t b) { return b == s.silence_byte(); })) {
        return "silence";
    }
    const std::size_t n = std::min<std::size_t>(end - at, 64);
    for (std::size_t k = 0; k < s.frames(); ++k) {
        const std::vector<std::uint8_t>& pcm = s.reference.frames[k].pcm;
        if (pcm.size() >= n && std::memcmp(pcm.data(), got.data() + at, n) == 0) {
            return "frame " + std::to_string(k) + "'s audio";
        }
    }
    return "other audio";
}

struct Run {
    std::string name;
    std::uint64_t start = 0;
    bool after_seek = false;
    std::vector<std::uint8_t> got;
    bool ended = false;  // a read gave a negative result: the delivery is all there is
};

// The first byte of got, within its first common bytes, that differs from
// the timeline, where the place of a damaged frame that stands intact
// elsewhere in the file (a copy behind later frames) may also hold that
// frame's own audio, from its first sample there to its last. common when
// none differs.
std::size_t first_difference(const Stream& s, const DamagedFile& file, const Timeline& t,
                             const std::vector<std::uint8_t>& got, std::size_t common) {
    std::vector<bool> stands(s.frames(), false);
    for (const Occurrence& o : file.occurrences) {
        stands[o.frame] = true;
    }
    const std::size_t bytes = s.sample_bytes();
    std::size_t at = 0;
    while (at < common) {
        const Segment* seg = segment_at(t, at);
        const std::size_t seg_end = seg == nullptr ? t.bytes.size() : seg->at + seg->samples * bytes;
        std::size_t end = std::min(seg_end, common);
        const std::vector<std::uint8_t>* audio = nullptr;
        std::size_t audio_at = 0;
        if (seg != nullptr && seg->kind != Segment::kFrame) {
            // One frame's place at a time.
            const std::uint64_t sample = seg->first_sample + (at - seg->at) / bytes;
            const std::size_t k = frame_holding(s, sample);
            end = std::min<std::size_t>(end, seg->at + (s.first_sample(k) + s.block(k) - seg->first_sample) * bytes);
            if (stands[k]) {
                audio = &s.reference.frames[k].pcm;
                audio_at = (sample - s.first_sample(k)) * bytes;
            }
        }
        const bool as_timeline =
            std::memcmp(got.data() + at, t.bytes.data() + at, end - at) == 0 ||
            (seg != nullptr && seg->may_be_silent &&
             std::all_of(got.begin() + static_cast<long>(at), got.begin() + static_cast<long>(end),
                         [&](std::uint8_t b) { return b == s.silence_byte(); }));
        const bool as_audio = audio != nullptr && std::memcmp(got.data() + at, audio->data() + audio_at, end - at) == 0;
        if (!as_timeline && !as_audio) {
            return static_cast<std::size_t>(
                std::mismatch(got.begin() + static_cast<long>(at), got.begin() + static_cast<long>(end),
                              t.bytes.begin() + static_cast<long>(at)).first - got.begin());
        }
        at = end;
    }
    return common;
}

std::string check_run_against(const Stream& s, const DamagedFile& file, const Run& run, const Timeline& t);

std::string check_run(const Stream& s, const DamagedFile& file, const Run& run) {
    if (run.after_seek) {
        // A seek lands by libFLAC's search or the decoder's own, which looks
        // for no follower, on the frame holding the target or one before
        // it, from which damage may be met and searched past: the frame it
        // lands on may be one a search after damage would pass over, or
        // the frames after the target may all be found after damage.
        for (const FollowerRule rule : {FollowerRule::kNone, FollowerRule::kAfterTheLanding}) {
            if (check_run_against(s, file, run, timeline_from(s, file, run.start, rule)).empty()) {
                return "";
            }
        }
        return check_run_against(s, file, run, timeline_from(s, file, run.start, FollowerRule::kAfterDamageOnly));
    }
    return check_run_against(s, file, run, timeline_from(s, file, run.start, FollowerRule::kAfterDamage));
}

std::string check_run_against(const Stream& s, const DamagedFile& file, const Run& run, const Timeline& t) {
    const std::vector<std::uint8_t>& got = run.got;
    const std::size_t common = std::min(got.size(), t.bytes.size());
    const std::size_t at = first_difference(s, file, t, got, common);
    if (at < common) {
        const Segment* seg = segment_at(t, at);
        const std::size_t span = seg->at + seg->samples * s.sample_bytes() - at;
        return run.name + ": at sample " + std::to_string(sample_at(s, t, at)) + " came " + what_came(s, got, at, span) +
               " where " + segment_text(s, *seg) + " belongs";
    }
    if (got.size() > t.bytes.size()) {
        const std::uint64_t past = (got.size() - t.bytes.size()) / s.sample_bytes();
        return run.name + ": " + std::to_string(past) + " samples of " + what_came(s, got, t.bytes.size(), got.size()) +
               " came past the end of the timeline at sample " + std::to_string(sample_at(s, t, t.bytes.size())) +
               (s.stated_total != 0 ? " (the stated total is " + std::to_string(s.stated_total) + ")" : "");
    }
    if (run.ended && got.size() < t.required) {
        const Segment* seg = segment_at(t, got.size());
        std::size_t more = 0;  // intact frames lost past the one named
        for (const Segment& later : t.segments) {
            more += later.kind == Segment::kFrame && later.at > seg->at ? 1 : 0;
        }
        return run.name + ": the delivery ended at sample " + std::to_string(sample_at(s, t, got.size())) + ", losing " +
               segment_text(s, *seg) +
               (more > 0 ? " and " + std::to_string(more) + " intact frame" + (more > 1 ? "s" : "") + " after it" : "");
    }
    return "";
}

std::string packet_fault(const Stream& s, const fixture::Play& play) {
    const std::size_t block_bytes = std::size_t{s.max_block()} * s.sample_bytes();
    for (std::size_t i = 0; i < play.packets.size(); ++i) {
        const std::size_t n = play.packets[i].size();
        if (n == 0 || n > block_bytes || n % s.sample_bytes() != 0) {
            return "packet " + std::to_string(i) + " holds " + std::to_string(n) + " bytes; a packet holds 1 to " +
                   std::to_string(s.max_block()) + " samples of " + std::to_string(s.sample_bytes()) + " bytes";
        }
    }
    return "";
}

std::string timeline_fault(const Stream& s, const DamagedFile& file, const std::vector<std::uint64_t>& seek_samples,
                           const fixture::Play& play) {
    const std::string packets = packet_fault(s, play);
    if (!packets.empty()) {
        return packets;
    }
    const std::uint64_t total = reported_total(s, play.duration);
    const std::uint64_t start = stream_start(s, file);
    std::vector<Run> runs(1);
    runs[0].name = "the play from the open";
    runs[0].start = start;
    std::size_t packet = 0;
    std::size_t seek = 0;
    for (const fixture::PlayStep& step : play.steps) {
        if (step.kind == fixture::PlayStep::kSeek) {
            const std::uint64_t asked = seek < seek_samples.size() ? seek_samples[seek] : 0;
            Run run;
            run.after_seek = true;
            run.start = start + (asked < total ? asked : 0);
            run.name = "seek " + std::to_string(seek) + " to sample " + std::to_string(asked) +
                       (run.start != asked ? " (target 0, past the reported " + std::to_string(total) + ")" : "");
            runs.push_back(run);
            ++seek;
        } else if (step.kind == fixture::PlayStep::kPacket) {
            if (step.result > 0) {
                const std::vector<std::uint8_t>& p = play.packets.at(packet++);
                runs.back().got.insert(runs.back().got.end(), p.begin(), p.end());
            } else {
                runs.back().ended = true;
            }
        }
    }
    for (const Run& run : runs) {
        const std::string fault = check_run(s, file, run);
        if (!fault.empty()) {
            return fault;
        }
    }
    return "";
}

// A plain libFLAC decode over the damaged bytes, with every callback, so
// that it resyncs as the plugin's does and tells where each frame ends.
struct ForgeryScan {
    const Stream* stream;
    const DamagedFile* file;
    std::vector<std::uint8_t> bytes;  // the file as the plugin shows it to libFLAC
    std::size_t position = 0;
    bool forged = false;
};

FLAC__StreamDecoderReadStatus scan_read(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* data) {
    ForgeryScan& s = *static_cast<ForgeryScan*>(data);
    const std::size_t left = s.bytes.size() - s.position;
    if (left == 0) {
        *bytes = 0;
        return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    const std::size_t n = std::min(*bytes, left);
    std::memcpy(buffer, s.bytes.data() + s.position, n);
    s.position += n;
    *bytes = n;
    return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderSeekStatus scan_seek(const FLAC__StreamDecoder*, FLAC__uint64 offset, void* data) {
    ForgeryScan& s = *static_cast<ForgeryScan*>(data);
    if (offset > s.bytes.size()) {
        return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    }
    s.position = static_cast<std::size_t>(offset);
    return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
}

FLAC__StreamDecoderTellStatus scan_tell(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* data) {
    *offset = static_cast<ForgeryScan*>(data)->position;
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus scan_length(const FLAC__StreamDecoder*, FLAC__uint64* length, void* data) {
    *length = static_cast<ForgeryScan*>(data)->bytes.size();
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool scan_eof(const FLAC__StreamDecoder*, void* data) {
    const ForgeryScan& s = *static_cast<ForgeryScan*>(data);
    return s.position >= s.bytes.size();
}

FLAC__StreamDecoderWriteStatus scan_write(const FLAC__StreamDecoder* decoder, const FLAC__Frame* frame,
                                          const FLAC__int32* const[], void* data) {
    ForgeryScan& s = *static_cast<ForgeryScan*>(data);
    const Stream& st = *s.stream;
    // A frame of another format is no forgery: it does not fit the stream,
    // and the plugin passes over it as damage.
    if (frame->header.sample_rate != st.reference.sample_rate || frame->header.channels != st.reference.channels ||
        frame->header.bits_per_sample != st.reference.bits) {
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }
    // libFLAC's own silence for the frames it found missing, and frames of
    // digital silence, can be no forgery that matters: both are silence.
    bool silent = true;
    for (unsigned ch = 0; ch < frame->header.channels; ++ch) {
        const FLAC__Subframe& sub = frame->subframes[ch];
        silent = silent && sub.type == FLAC__SUBFRAME_TYPE_CONSTANT && sub.data.constant.value == 0;
    }
    FLAC__uint64 end = 0;
    if (silent || !FLAC__stream_decoder_get_decode_position(decoder, &end)) {
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }
    bool genuine = false;
    for (const Occurrence& o : s.file->occurrences) {
        genuine = genuine || (o.at + st.frame_end(o.frame) - st.frame_begin(o.frame) == end &&
                              st.first_sample(o.frame) == frame->header.number.sample_number &&
                              st.block(o.frame) == frame->header.blocksize);
    }
    s.forged = s.forged || !genuine;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void scan_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

constexpr std::uint8_t kLastBlockFlag = 0x80;
// The probe trusts no file this short to be one.
constexpr std::size_t kProbeMinBytes = 1024;

// The metadata as the plugin reads it: the blocks after STREAMINFO given
// its type (their last-block flag kept), which it shows libFLAC as
// padding, and whether the rest is the stream's. (The damage never moves
// the metadata.)
struct MetadataAsRead {
    std::vector<std::size_t> retyped;  // their headers
    bool the_streams = true;
};

MetadataAsRead metadata_as_read(const Stream& s, const DamagedFile& file) {
    MetadataAsRead out;
    const std::vector<std::uint8_t>& was = s.fixture.bytes;
    const std::size_t end = s.fixture.metadata_end;
    if (file.bytes.size() < end) {
        return {{}, false};
    }
    std::vector<std::uint8_t> restored(file.bytes.begin(), file.bytes.begin() + static_cast<long>(end));
    const std::vector<std::size_t> headers = block_headers(s);
    for (std::size_t b = 1; b < headers.size(); ++b) {
        const std::size_t h = headers[b];
        if (restored[h] == (was[h] & kLastBlockFlag) && restored[h] != was[h]) {
            out.retyped.push_back(h);
            restored[h] = was[h];
        }
    }
    out.the_streams = std::equal(restored.begin(), restored.end(), was.begin());
    return out;
}

}  // namespace

std::uint64_t stream_start(const Stream& s, const DamagedFile& file) {
    if (s.stated_total != 0 || file.occurrences.empty() || file.occurrences[0].at != s.fixture.metadata_end) {
        return 0;
    }
    return s.first_sample(file.occurrences[0].frame);
}

namespace {

// The total the open must report: the stated one, or, for a stream that
// states none, the end of the intact frame the file ends with, which the
// length measurement finds, from the stream's start; 0 when the file ends
// otherwise.
std::uint64_t total_to_report(const Stream& s, const DamagedFile& file) {
    if (s.stated_total != 0) {
        return s.stated_total;
    }
    if (file.occurrences.empty()) {
        return 0;
    }
    const Occurrence& last = file.occurrences.back();
    const bool at_the_end = last.at + s.frame_end(last.frame) - s.frame_begin(last.frame) == file.bytes.size();
    const std::uint64_t end = s.first_sample(last.frame) + s.block(last.frame);
    const std::uint64_t start = stream_start(s, file);
    return at_the_end && end > start ? end - start : 0;
}

// An open fails only on damaged metadata: while the metadata is the
// stream's, a retyped block read as padding, and a frame stands to play,
// the file is recognised (unless too short for the probe), the open
// succeeds, and it reports the total STREAMINFO states, or the one the
// last frame proves.
std::string open_fault(const Stream& s, const DamagedFile& file, const fixture::Play& play) {
    const MetadataAsRead metadata = metadata_as_read(s, file);
    if (!metadata.the_streams || file.occurrences.empty()) {
        return "";
    }
    const std::string why = std::string(", though the metadata is the stream's") +
                            (metadata.retyped.empty() ? "" : " but for a retyped block") + " and " +
                            std::to_string(file.occurrences.size()) + " intact frames stand";
    if (!play.recognised) {
        return file.bytes.size() > kProbeMinBytes ? "the file was not recognised" + why : "";
    }
    if (play.header_result < 0 || !play.stream_made) {
        return "the open failed" + why;
    }
    const std::uint64_t reported = reported_total(s, play.duration);
    const std::uint64_t total = total_to_report(s, file);
    if (total != 0 && reported != total) {
        return "the open reported " + std::to_string(reported) + " samples where " +
               (s.stated_total != 0 ? "STREAMINFO states " : "the last frame ends at ") + std::to_string(total) + why;
    }
    return "";
}

// Whether what stands where occurrence o ends lets the plugin's search
// after damage take o: a frame header (its sync, codes and CRC-8 holding),
// another stream's marker, an ID3v1 tag that ends the file, an APEv2 tag,
// or the end of the file. The header is read by the plugin's own reader,
// which its tests hold against libFLAC's.
StreamInfo info_of(const Stream& s);

bool followed(const Stream& s, const DamagedFile& file, const Occurrence& o) {
    const std::size_t end = o.at + s.frame_end(o.frame) - s.frame_begin(o.frame);
    if (end >= file.bytes.size()) {
        return true;
    }
    const std::uint8_t* p = file.bytes.data() + end;
    const std::size_t left = file.bytes.size() - end;
    const std::uint32_t held = static_cast<std::uint32_t>(std::min<std::size_t>(left, kMaxFrameHeaderBytes));
    FrameHeader header;
    return read_frame_header(p, held, info_of(s), &header) || (left >= 4 && std::memcmp(p, "fLaC", 4) == 0) || (left == 128 && std::memcmp(p, "TAG", 3) == 0) ||
           (left >= 8 && std::memcmp(p, "APETAGEX", 8) == 0);
}

// The stream as the plugin's frame finder reads headers of it.
StreamInfo info_of(const Stream& s) {
    StreamInfo info = make_stream_info(fixture::stream_info_of(s.fixture.bytes));
    info.numbered_block = s.block(0);
    return info;
}

// Whether a search after damage from offset from to occurrence o may have
// spent its budget on the headers between (each fitting header costs
// libFLAC up to the longest frame of its block), and stepped past o: 0 when
// not, else how far past o it may have stepped.
std::uint64_t budget_overrun_reach(const Stream& s, const DamagedFile& file, std::size_t from, const Occurrence& o) {
    const StreamInfo info = info_of(s);
    const std::uint64_t slack =
        std::min<std::uint64_t>(kSearchWorkFrames * longest_frame_bytes(info, info.largest_block), kSearchWorkCap);
    std::uint64_t cost = 0;
    std::uint64_t reach = 0;
    bool overrun = false;
    for (std::size_t p = from; p < o.at; ++p) {
        FrameHeader header;
        const std::uint32_t held = static_cast<std::uint32_t>(std::min<std::size_t>(file.bytes.size() - p, kMaxFrameHeaderBytes));
        if (file.bytes[p] == 0xFF && read_frame_header(file.bytes.data() + p, held, info, &header) &&
            header_fits_stream(header, info)) {
            // The search looks at its budget after each place that fails,
            // against the bytes it has moved past by then.
            const std::uint64_t longest = longest_frame_bytes(info, header.block_size);
            cost += longest;
            reach = std::max<std::uint64_t>(reach, longest);
            overrun = overrun || cost > kSearchWorkPerByte * (p + 1 - from) + slack;
        }
    }
    return overrun ? reach : 0;
}

}  // namespace

Timeline timeline_from(const Stream& s, const DamagedFile& file, std::uint64_t start) {
    return timeline_from(s, file, start, FollowerRule::kAfterDamage);
}

namespace {

// The plugin's way through the file's frames, as the oracle follows it:
// which occurrences it takes, and which of them may come as silence.
class SearchWalk {
public:
    SearchWalk(const Stream& s, const DamagedFile& file, FollowerRule rule)
        : s_(s), file_(file), rule_(rule),
          // (A seek run after damage only: no frame from the start on is decoded on.)
          decoded_end_(rule == FollowerRule::kAfterDamage       ? s.fixture.metadata_end
                       : rule == FollowerRule::kAfterDamageOnly ? kNoneDecoded
                                                                : kBeforeTheLanding),
          previous_end_(s.fixture.metadata_end) {}

    struct Step {
        bool taken = false;         // decoded, whether or not the timeline wants its samples
        bool may_be_silent = false;
    };

    // o, whose samples end at past, the timeline standing at end.
    Step step(const Occurrence& o, std::uint64_t past, std::uint64_t end) {
        // A seek's search may have begun anywhere before, its budget spent
        // on damage far behind: the lenient view counts from the first frame.
        const std::size_t search_from = rule_ == FollowerRule::kAfterDamageOnly ? s_.fixture.metadata_end
                                        : decoded_end_ < kNoneDecoded       ? decoded_end_
                                                                            : previous_end_;
        const std::size_t o_end = o.at + s_.frame_end(o.frame) - s_.frame_begin(o.frame);
        previous_end_ = o_end;
        if (decoded_end_ == kBeforeTheLanding && past <= end) {
            return {};  // before a seek's landing
        }
        const bool decoded_on = decoded_end_ == kBeforeTheLanding || o.at == decoded_end_;
        const std::uint64_t reach = !decoded_on && search_from < o.at ? budget_overrun_reach(s_, file_, search_from, o) : 0;
        if (reach > 0) {
            silent_until_ = std::max<std::size_t>(silent_until_, o.at + reach);
        }
        Step step;
        step.may_be_silent = o.at < silent_until_;
        if (!decoded_on && !step.may_be_silent &&
            (past <= end || (rule_ != FollowerRule::kNone && !followed(s_, file_, o)))) {
            return {};  // passed over by the search
        }
        // A frame that may have been stepped past leaves the search going on
        // past it, its budget spent, when it was.
        if (!step.may_be_silent) {
            decoded_end_ = o_end;
        }
        step.taken = true;
        return step;
    }

private:
    static constexpr std::size_t kBeforeTheLanding = SIZE_MAX;
    static constexpr std::size_t kNoneDecoded = SIZE_MAX - 1;

    const Stream& s_;
    const DamagedFile& file_;
    FollowerRule rule_;
    // Where the last frame libFLAC decoded ends: the next one, standing
    // there, is decoded on; any other is found by a search after damage,
    // which takes it only with a follower.
    std::size_t decoded_end_;
    // Where a search that reaches the next occurrence may have begun at
    // the latest: where the frame before it in the file ends (a seek's
    // search may begin there).
    std::size_t previous_end_;
    std::size_t silent_until_ = 0;  // frames starting before this may be stepped past
};

}  // namespace

Timeline timeline_from(const Stream& s, const DamagedFile& file, std::uint64_t start, FollowerRule rule) {
    Timeline t;
    t.start = start;
    const std::size_t fb = s.sample_bytes();
    std::uint64_t end = start;
    auto silence = [&](Segment::Kind kind, std::uint64_t samples) {
        t.segments.push_back({kind, frame_holding(s, end), end, samples, t.bytes.size()});
        t.bytes.insert(t.bytes.end(), samples * fb, s.silence_byte());
    };
    SearchWalk walk(s, file, rule);
    for (const Occurrence& o : file.occurrences) {
        const std::uint64_t first = s.first_sample(o.frame);
        const std::uint64_t past = first + s.block(o.frame);
        const SearchWalk::Step step = walk.step(o, past, end);
        if (!step.taken || past <= end) {
            continue;  // passed over, or behind the timeline: delivered already, or before the start
        }
        const std::uint64_t skip = end > first ? end - first : 0;  // the frame holding the start
        const std::uint64_t gap = first > end ? first - end : 0;
        if (gap > 0 && (s.stated_total != 0 || gap <= kUnprovenGapSeconds * s.reference.sample_rate)) {
            silence(Segment::kGap, gap);
        }
        const std::vector<std::uint8_t>& pcm = s.reference.frames[o.frame].pcm;
        t.segments.push_back({Segment::kFrame, o.frame, first + skip, past - first - skip, t.bytes.size(), step.may_be_silent});
        t.bytes.insert(t.bytes.end(), pcm.begin() + static_cast<long>(skip * fb), pcm.end());
        end = past;
        if (!step.may_be_silent) {
            t.required = t.bytes.size();
        }
    }
    if (s.stated_total > end && s.stated_total - end <= s.max_block()) {
        silence(Segment::kEnd, s.stated_total - end);
    }
    return t;
}

std::uint64_t reported_total(const Stream& s, std::int64_t duration) {
    // The duration is the total's time truncated to whole microseconds, and
    // a microsecond is less than a sample: the total is the one sample
    // count at or just past it.
    if (duration <= 0) {
        return 0;
    }
    const std::uint64_t rate = s.reference.sample_rate;
    return (static_cast<std::uint64_t>(duration) * rate + 999999) / 1000000;
}

std::string fault_in_damaged_play(const Stream& stream, const DamagedFile& file,
                                  const std::vector<std::uint64_t>& seek_samples, const fixture::Play& play) {
    const std::string contract = fixture::fault_in(play);
    if (!contract.empty()) {
        return contract;
    }
    const std::string open = open_fault(stream, file, play);
    if (!open.empty()) {
        return open;
    }
    if (play.header_result < 0 || !play.stream_made) {
        return "";  // an open that failed on damaged metadata has only the contract to keep
    }
    const std::string fault = timeline_fault(stream, file, seek_samples, play);
    if (!fault.empty() && has_forged_frame(stream, file)) {
        return "";
    }
    return fault;
}

namespace {

// One frame decoded by libFLAC from a header the plugin's search may try:
// whether it is handed over, its CRC-16 holding.
struct OneFrame {
    std::vector<std::uint8_t> bytes;  // the marker and STREAMINFO, then the bytes from the header on
    std::size_t position = 0;
    bool failed = false;
    bool decoded = false;
};

FLAC__StreamDecoderReadStatus one_read(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* data) {
    OneFrame& f = *static_cast<OneFrame*>(data);
    const std::size_t n = std::min(*bytes, f.bytes.size() - f.position);
    std::memcpy(buffer, f.bytes.data() + f.position, n);
    f.position += n;
    *bytes = n;
    return n == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderWriteStatus one_write(const FLAC__StreamDecoder*, const FLAC__Frame*, const FLAC__int32* const[],
                                         void* data) {
    OneFrame& f = *static_cast<OneFrame*>(data);
    f.decoded = !f.failed;
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
}

// Only the frame at the header counts, not one libFLAC resyncs to.
void one_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data) {
    static_cast<OneFrame*>(data)->failed = true;
}

// Whether some header of the stream in the file that begins none of its
// occurrences starts a frame whose CRC-16 holds: the plugin's search tries
// every such header, where a plain decode may resync past it.
bool forged_frame_at_a_header(const Stream& s, const DamagedFile& file) {
    const StreamInfo info = info_of(s);
    std::vector<std::uint8_t> head = {'f', 'L', 'a', 'C', 0x80, 0, 0, 34};
    head.insert(head.end(), s.fixture.bytes.begin() + 8, s.fixture.bytes.begin() + 42);
    std::size_t tried = 0;
    for (std::size_t p = s.fixture.metadata_end; p + 1 < file.bytes.size() && tried < 4096; ++p) {
        FrameHeader header;
        const std::uint32_t held = static_cast<std::uint32_t>(std::min<std::size_t>(file.bytes.size() - p, kMaxFrameHeaderBytes));
        const bool starts_occurrence = std::any_of(file.occurrences.begin(), file.occurrences.end(),
                                                   [&](const Occurrence& o) { return o.at == p; });
        if (file.bytes[p] != 0xFF || starts_occurrence || !read_frame_header(file.bytes.data() + p, held, info, &header) ||
            !header_fits_stream(header, info)) {
            continue;
        }
        ++tried;
        OneFrame one;
        one.bytes = head;
        const std::size_t end = std::min<std::size_t>(file.bytes.size(), p + longest_frame_bytes(info, header.block_size));
        one.bytes.insert(one.bytes.end(), file.bytes.begin() + static_cast<long>(p), file.bytes.begin() + static_cast<long>(end));
        FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
        if (decoder != nullptr && FLAC__stream_decoder_init_stream(decoder, one_read, nullptr, nullptr, nullptr, nullptr,
                                                                   one_write, nullptr, one_error, &one) ==
                                      FLAC__STREAM_DECODER_INIT_STATUS_OK) {
            FLAC__stream_decoder_process_until_end_of_metadata(decoder);
            FLAC__stream_decoder_process_single(decoder);
            FLAC__stream_decoder_finish(decoder);
        }
        FLAC__stream_decoder_delete(decoder);
        if (one.decoded) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool has_forged_frame(const Stream& stream, const DamagedFile& file) {
    if (forged_frame_at_a_header(stream, file)) {
        return true;
    }
    ForgeryScan scan{&stream, &file, file.bytes};
    for (const std::size_t header : metadata_as_read(stream, file).retyped) {
        scan.bytes[header] = static_cast<std::uint8_t>(scan.bytes[header] | fixture::kBlockPadding);
    }
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    if (decoder == nullptr) {
        return false;
    }
    if (FLAC__stream_decoder_init_stream(decoder, scan_read, scan_seek, scan_tell, scan_length, scan_eof, scan_write,
                                         nullptr, scan_error, &scan) == FLAC__STREAM_DECODER_INIT_STATUS_OK) {
        FLAC__stream_decoder_process_until_end_of_stream(decoder);
        FLAC__stream_decoder_finish(decoder);
    }
    FLAC__stream_decoder_delete(decoder);
    return scan.forged;
}

}  // namespace damage
