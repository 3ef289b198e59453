#include "tests/fuzz/damage_oracle.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstring>

#include "decoder/decore_decoder.h"
#include "format/frame_header.h"
#include "format/stream_info.h"
#include "tests/fuzz/play_runs.h"

namespace damage {

namespace {

// A gap longer than this, in a stream that states no total, is not filled.
constexpr std::uint64_t kUnprovenGapSeconds = 5;

// The range is inclusive, so count must be at least 1: first 4096 and count 4096 give "samples
// 4096-8191". Timeline segments are never empty, which keeps the subtraction from wrapping.
std::string samples_text(std::uint64_t first, std::uint64_t count) {
    return "samples " + std::to_string(first) + "-" + std::to_string(first + count - 1);
}

// The frame whose samples hold this one (the frames are a stream's own,
// so the last one's end is the stream's).
std::size_t frame_holding(const Stream& s, std::uint64_t sample) {
    // The search stops at the last frame, so a sample past the stream's end gives that frame
    // instead of an index out of range.
    std::size_t k = 0;
    while (k + 1 < s.frames() && s.first_sample(k) + s.block(k) <= sample) {
        ++k;
    }
    return k;
}

std::string segment_text(const Stream& s, const Segment& seg) {
    const std::string of = seg.joined ? " of a joined stream" : "";
    switch (seg.kind) {
        case Segment::kFrame:
            return "intact frame " + std::to_string(seg.frame) + of + " (" +
                   samples_text(seg.first_sample, seg.samples) + ")";
        case Segment::kGap: {
            const std::size_t last = frame_holding(s, seg.first_sample + seg.samples - 1 - seg.base);
            const std::string frames = last == seg.frame ? "frame " + std::to_string(seg.frame)
                                                         : "frames " + std::to_string(seg.frame) + "-" + std::to_string(last);
            return "the silence of damaged " + frames + of + " (" + samples_text(seg.first_sample, seg.samples) + ")";
        }
        case Segment::kEnd:
            return "the damaged end's silence (" + samples_text(seg.first_sample, seg.samples) + ")";
    }
    return "?";
}

// Segments stand in delivery order, so the last one starting at or before the byte holds it. A
// byte past the end gives the last segment, and the result is null only for a timeline without
// segments, since the first segment starts at byte 0.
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
    // Positions count from the segment's own first sample, not from the start of the run, because
    // a long gap may have been left out before it. The division rounds down to the sample that
    // contains the byte.
    return seg->first_sample + (byte - seg->at) / s.sample_bytes();
}

// What a stretch of the delivery holds, for the message: silence, the start
// of one of the stream's frames (a frame out of its place, or twice), or
// something else.
std::string what_came(const Stream& s, const std::vector<std::uint8_t>& got, std::size_t at, std::size_t span) {
    // A span reaching past the delivery is cut to its end. The minimum of one byte keeps the range
    // from being empty, which all_of would report as silence.
    const std::size_t end = std::min(got.size(), at + std::max<std::size_t>(span, 1));
    if (std::all_of(got.begin() + static_cast<long>(at), got.begin() + static_cast<long>(end),
                    [&](std::uint8_t b) { return b == s.silence_byte(); })) {
        return "silence";
    }
    // Up to 64 bytes are enough to name a frame for the message. Frames that begin alike are
    // reported as the earliest of them.
    const std::size_t n = std::min<std::size_t>(end - at, 64);
    for (std::size_t k = 0; k < s.frames(); ++k) {
        const std::vector<std::uint8_t>& pcm = s.reference.frames[k].pcm;
        if (pcm.size() >= n && std::memcmp(pcm.data(), got.data() + at, n) == 0) {
            return "frame " + std::to_string(k) + "'s audio";
        }
    }
    return "other audio";
}


// The first byte of got, within its first common bytes, that differs from
// the timeline, where the place of a damaged frame that the decoder may
// meet intact elsewhere in the file (a copy behind later frames) may also
// hold that frame's own audio, from its first sample there to its last.
// common when none differs.
std::size_t first_difference(const Stream& s, const Timeline& t, const std::vector<std::uint8_t>& got,
                             std::size_t common) {
    const std::vector<bool>& stands = t.reachable;
    const std::size_t bytes = s.sample_bytes();
    std::size_t at = 0;
    while (at < common) {
        const Segment* seg = segment_at(t, at);
        const std::size_t seg_end = seg == nullptr ? t.bytes.size() : seg->at + seg->samples * bytes;
        std::size_t end = std::min(seg_end, common);
        const std::vector<std::uint8_t>* audio = nullptr;
        std::size_t audio_at = 0;
        if (seg != nullptr && seg->kind != Segment::kFrame) {
            // One frame's place at a time (past the stream's last frame, the rest at once).
            const std::uint64_t sample = seg->first_sample + (at - seg->at) / bytes;
            const std::uint64_t own = sample - std::min(sample, seg->base);
            const std::size_t k = frame_holding(s, own);
            const std::uint64_t k_end = seg->base + s.first_sample(k) + s.block(k);
            if (k_end > sample) {
                end = std::min<std::size_t>(end, seg->at + (k_end - seg->first_sample) * bytes);
                if (stands[k]) {
                    audio = &s.reference.frames[k].pcm;
                    audio_at = (own - s.first_sample(k)) * bytes;
                }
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

std::string check_run(const Stream& s, const Timeline& t, const Run& run) {
    const std::vector<std::uint8_t>& got = run.got;
    const std::size_t common = std::min(got.size(), t.bytes.size());
    const std::size_t at = first_difference(s, t, got, common);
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
    // With a largest block of 4096 and 4 bytes for a sample of all channels, a packet may hold 4
    // to 16384 bytes, in multiples of 4.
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

// The play cut into runs: from the open, and from each seek on, each from
// the sample it must begin at.
std::vector<Run> runs_of(const Stream& s, const DamagedFile& file, const std::vector<std::uint64_t>& seek_samples,
                         const fixture::Play& play) {
    return runs_of_play(play, seek_samples, reported_total(s, play.duration), stream_start(s, file));
}

std::string timeline_fault(const Stream& s, const DamagedFile& file, const std::vector<std::uint64_t>& seek_samples,
                           const fixture::Play& play) {
    const std::string packets = packet_fault(s, play);
    if (!packets.empty()) {
        return packets;
    }
    const std::vector<Run> runs = runs_of(s, file, seek_samples, play);
    // Until a play has met a second stream of the same format, nothing
    // bounds a seek to the first one: its search may land in the second,
    // where the numbers hold the target, and such a run is not judged.
    bool joined_met = false;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const Timeline t = timeline_from(s, file, runs[i].start, i > 0);
        const bool joined = t.join_at != Timeline::kNoJoin && t.joined_same_format;
        // A seek in a file joined more than once, or whose join the decoder
        // does not recognise, lands where the decoder's index and its
        // searches past the joins take it: such runs are not judged.
        const bool one_known_join = file.joins.size() == 1 && t.join_at != Timeline::kNoJoin;
        if (i > 0 && ((joined && !joined_met) || !t.landing_known || (!file.joins.empty() && !one_known_join))) {
            continue;
        }
        const std::string fault = check_run(s, t, runs[i]);
        if (!fault.empty()) {
            return fault;
        }
        joined_met = joined_met || (joined && runs[i].got.size() > t.join_at);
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

// Besides serving seeks, this callback is what lets scan_write ask for the decode position;
// libFLAC refuses that query without it.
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

// Errors are expected in a damaged file and carry no verdict, but libFLAC will not initialise
// without an error callback.
void scan_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

constexpr std::uint8_t kLastBlockFlag = 0x80;
// The probe trusts no file this short to be one.
constexpr std::size_t kProbeMinBytes = 1024;

// The metadata as the plugin reads it: the blocks after STREAMINFO given
// its type (their last-block flag kept), which it shows libFLAC as
// padding; the blocks whose length was made larger, which a reader follows
// into the audio; and whether the rest is the stream's. (The damage never
// moves the metadata.)
struct MetadataAsRead {
    std::vector<std::size_t> retyped;  // their headers
    std::size_t lengthened = 0;        // how many
    bool the_streams = true;
};

std::size_t length_at(const std::vector<std::uint8_t>& b, std::size_t header) {
    return (std::size_t{b[header + 1]} << 16) | (std::size_t{b[header + 2]} << 8) | b[header + 3];
}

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
        if (length_at(restored, h) > length_at(was, h)) {
            ++out.lengthened;
            std::copy(was.begin() + static_cast<long>(h + 1), was.begin() + static_cast<long>(h + 4),
                      restored.begin() + static_cast<long>(h + 1));
        }
    }
    out.the_streams = std::equal(restored.begin(), restored.end(), was.begin());
    return out;
}

}  // namespace

std::size_t metadata_end_read(const DamagedFile& file) {
    const std::vector<std::uint8_t>& b = file.bytes;
    for (std::size_t at = 4; at + 4 <= b.size();) {
        const bool last = (b[at] & kLastBlockFlag) != 0;
        at += 4 + ((std::size_t{b[at + 1]} << 16) | (std::size_t{b[at + 2]} << 8) | b[at + 3]);
        if (last) {
            return at;
        }
    }
    return kNoMetadataEnd;
}

std::uint64_t stream_start(const Stream& s, const DamagedFile& file) {
    if (s.stated_total != 0) {
        return 0;
    }
    const std::size_t metadata_end = metadata_end_read(file);
    for (const Occurrence& o : file.occurrences) {
        if (o.at == metadata_end) {
            return s.first_sample(o.frame);
        }
    }
    return 0;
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
// last frame proves. A lengthened block may fail the open (its reader may
// take any bytes of the audio for block headers); when the open succeeds,
// the total is as due.
std::string open_fault(const Stream& s, const DamagedFile& file, const fixture::Play& play) {
    const MetadataAsRead metadata = metadata_as_read(s, file);
    if (!metadata.the_streams || file.occurrences.empty()) {
        return "";
    }
    const std::string why = std::string(", though the metadata is the stream's") +
                            (metadata.retyped.empty() ? "" : " but for a retyped block") +
                            (metadata.lengthened == 0 ? "" : " but for a lengthened block") + " and " +
                            std::to_string(file.occurrences.size()) + " intact frames stand";
    if (metadata.lengthened > 0 && (!play.recognised || play.header_result < 0 || !play.stream_made)) {
        return "";
    }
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

// A stream joined on where an appended file begins, as a decoder reads its
// start there: the marker, STREAMINFO and block headers up to the last, all
// within the file. Of the same format when rate, channels, depth and both
// block sizes (0 and 1 alike) are the stream's.
struct JoinPoint {
    enum Kind { kNone, kSameFormat, kOtherFormat } kind = kNone;
    std::size_t at = 0;
    std::size_t first_frame = 0;  // where its metadata ends
};

std::uint32_t big_endian(const std::uint8_t* p, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
        v = (v << 8) | p[i];
    }
    return v;
}

constexpr std::size_t kStreamHead = 4 + 4 + 34;  // the marker, STREAMINFO's header and block
constexpr std::size_t kStreamInfoEnd = kStreamHead;

// STREAMINFO's block sizes, rate, channels and depth, as a decoder compares
// them (a block size of 0 or 1 states none).
std::vector<std::uint32_t> format_of(const std::uint8_t* stream_info) {
    auto nominal = [](std::uint32_t stated) { return stated > 1 ? stated : 65536u; };
    return {nominal(big_endian(stream_info, 2)), nominal(big_endian(stream_info + 2, 2)),
            big_endian(stream_info + 10, 4) >> 4};  // rate 20 bits, channels 3, depth 5
}

JoinPoint join_point(const Stream& s, const DamagedFile& file, std::size_t at) {
    const std::vector<std::uint8_t>& b = file.bytes;
    JoinPoint j;
    j.at = at;
    if (at + kStreamHead > b.size() || std::memcmp(b.data() + at, "fLaC", 4) != 0 ||
        (b[at + 4] & ~kLastBlockFlag) != 0 || big_endian(b.data() + at + 5, 3) != 34) {
        return j;
    }
    std::size_t next = at + kStreamHead;
    bool last = (b[at + 4] & kLastBlockFlag) != 0;
    while (!last) {
        if (next + 4 > b.size()) {
            return j;
        }
        last = (b[next] & kLastBlockFlag) != 0;
        next += 4 + big_endian(b.data() + next + 1, 3);
    }
    if (next > b.size()) {
        return j;
    }
    j.first_frame = next;
    const bool same = format_of(b.data() + at + 8) == format_of(s.fixture.bytes.data() + 8);
    j.kind = same ? JoinPoint::kSameFormat : JoinPoint::kOtherFormat;
    return j;
}

// Builds the timeline from the occurrences in file order, following the
// decoder's way through them from the stream's start (a seek's run too: it
// delivers from its target on) far enough to tell which frames it has and
// where a joined stream is recognised. A frame decoded on from the one
// before is had; one a search finds, only when it numbers no sample before
// the end of the last one had, and, among bytes the metadata claims, when
// a frame follows it. Decoding begins where the metadata ends when a frame
// numbering the stream's first sample stands there (intact, or a header
// numbering 0, which the open takes without decoding it), and no frame
// before is read; else where STREAMINFO ends, so that frames the metadata
// hides are found. A joined stream is recognised when the last frame had,
// or before any the place decoding begins, ends where the appended file
// begins.
// The stream as the plugin's frame finder reads headers of it.
StreamInfo info_of(const Stream& s) {
    StreamInfo info = make_stream_info(fixture::stream_info_of(s.fixture.bytes));
    info.numbered_block = s.block(0);
    return info;
}

// Whether what stands at offset at lets the plugin's search after damage
// take the frame ending there: a frame header (its sync, codes and CRC-8
// holding), another stream's marker, an ID3v1 tag that ends the file, an
// APEv2 tag, or the end of the file. The header is read by the plugin's
// own reader, which its tests hold against libFLAC's.
bool something_follows(const Stream& s, const DamagedFile& file, std::size_t at) {
    if (at >= file.bytes.size()) {
        return true;
    }
    const std::uint8_t* p = file.bytes.data() + at;
    const std::size_t left = file.bytes.size() - at;
    const std::uint32_t held = static_cast<std::uint32_t>(std::min<std::size_t>(left, kMaxFrameHeaderBytes));
    FrameHeader header;
    return read_frame_header(p, held, info_of(s), &header) || (left >= 4 && std::memcmp(p, "fLaC", 4) == 0) ||
           (left == 128 && std::memcmp(p, "TAG", 3) == 0) || (left >= 8 && std::memcmp(p, "APETAGEX", 8) == 0);
}

// Whether a search after damage from offset from up to offset to may have
// spent its budget on the headers between (each fitting header costs
// libFLAC up to the longest frame of its block; the search looks at its
// budget after each place that fails), and stepped past to: 0 when not,
// else how far past it may have stepped.
std::uint64_t budget_overrun_reach(const Stream& s, const DamagedFile& file, std::size_t from, std::size_t to) {
    const StreamInfo info = info_of(s);
    const std::uint64_t slack =
        std::min<std::uint64_t>(kSearchWorkFrames * longest_frame_bytes(info, info.largest_block), kSearchWorkCap);
    std::uint64_t cost = 0;
    std::uint64_t reach = 0;
    bool overrun = false;
    for (std::size_t p = from; p < to && p < file.bytes.size(); ++p) {
        FrameHeader header;
        const std::uint32_t held = static_cast<std::uint32_t>(std::min<std::size_t>(file.bytes.size() - p, kMaxFrameHeaderBytes));
        if (file.bytes[p] == 0xFF && read_frame_header(file.bytes.data() + p, held, info, &header) &&
            header_fits_stream(header, info)) {
            const std::uint64_t longest = longest_frame_bytes(info, header.block_size);
            cost += longest;
            reach = std::max<std::uint64_t>(reach, longest);
            overrun = overrun || cost > kSearchWorkPerByte * (p + 1 - from) + slack;
        }
    }
    return overrun ? reach : 0;
}

class TimelineMaker {
public:
    TimelineMaker(const Stream& s, const DamagedFile& file, std::uint64_t start, bool after_seek)
        : s_(s), file_(file), metadata_end_(metadata_end_read(file)), end_(start), landing_(after_seek),
          after_seek_(after_seek) {
        t_.start = start;
        t_.reachable.assign(s.frames(), false);
        const std::uint64_t stream_first = stream_start(s, file);
        intact_sample_ = std::min(start, stream_first);
        const std::uint8_t* first_header = s.fixture.bytes.data() + s.frame_begin(0);
        const std::size_t n = frame_header_length(first_header);
        bool from_metadata_end = metadata_end_ <= file.bytes.size() - std::min(n, file.bytes.size()) &&
                                 std::memcmp(file.bytes.data() + metadata_end_, first_header, n) == 0;
        for (const Occurrence& o : file.occurrences) {
            from_metadata_end = from_metadata_end || (o.at == metadata_end_ && s.first_sample(o.frame) == stream_first);
        }
        read_from_ = from_metadata_end ? metadata_end_ : 0;
        intact_offset_ = from_metadata_end ? metadata_end_ : kStreamInfoEnd;
        for (const std::size_t at : file.joins) {
            joins_.push_back(join_point(s, file, at));
        }
    }

    // The joins before offset: false when one ended the audio.
    bool pass_joins_before(std::size_t offset) {
        for (; next_join_ < joins_.size() && joins_[next_join_].at <= offset; ++next_join_) {
            const JoinPoint& j = joins_[next_join_];
            if (j.kind == JoinPoint::kNone) {
                continue;
            }
            if (intact_offset_ != j.at) {
                // The search reads on through it, taking the joined stream's
                // frames for the first one's: where a seek then lands turns
                // on its index, and such a seek's run is not judged.
                t_.landing_known = t_.landing_known && !after_seek_;
                continue;
            }
            if (t_.join_at == Timeline::kNoJoin) {
                t_.join_at = t_.bytes.size();
                t_.joined_same_format = j.kind == JoinPoint::kSameFormat;
            }
            if (j.kind == JoinPoint::kOtherFormat) {
                return false;
            }
            base_ = furthest_;  // after the furthest frame had, not the last: that may be a copy
            intact_offset_ = j.first_frame;
            // The joined stream is read from where its metadata ends: a
            // frame among the bytes its metadata claims is not met.
            read_from_ = std::max(read_from_, j.first_frame);
            joined_ = true;
        }
        return true;
    }

    void take(const Occurrence& o) {
        const std::uint64_t first = base_ + s_.first_sample(o.frame);
        const std::uint64_t past = first + s_.block(o.frame);
        // A seek lands by a search on the frame of its index at or before
        // its target, and decodes on. Its index keeps a frame a second or
        // more after the one before, of those met so far: which one it lands
        // on tells whether the frame holding the target is searched for.
        // Whether the seek lands on this frame or on one before, from which
        // it meets damage and searches, decides whether it asks a follower
        // of it: without one, the run is not judged.
        const bool lands = landing_ && past > end_;
        if (lands && !followed(o)) {
            t_.landing_known = false;
        }
        landing_ = landing_ && !lands;
        const bool decoded_on = landed_ && o.at == intact_offset_;
        const bool may_be_silent = !decoded_on && budget_may_be_spent(o);
        // A frame a search after damage finds counts only with something
        // after it that may follow a frame; a seek's landing asks none, nor
        // the frame where decoding begins or where the metadata ends.
        const bool at_a_start = (!landed_ && o.at == intact_offset_) || o.at == metadata_end_;
        if (!may_be_silent && !decoded_on && !lands && !at_a_start && o.at > metadata_end_ && !followed(o)) {
            return;
        }
        if (!may_be_had(o, decoded_on || may_be_silent)) {
            return;
        }
        if (!decoded_on && !(landed_ ? first >= intact_sample_ : past > intact_sample_)) {
            return;  // passed over by the search
        }
        landed_ = true;
        intact_sample_ = past;
        furthest_ = std::max(furthest_, past);
        if (!may_be_silent) {
            // (One that may have been stepped past leaves the search going
            // on past it, its budget spent.)
            intact_offset_ = o.at + s_.frame_end(o.frame) - s_.frame_begin(o.frame);
        }
        place(o.frame, first, past, may_be_silent);
    }

    Timeline finished() {
        if (s_.stated_total > end_ && s_.stated_total - end_ <= s_.max_block()) {
            silence(Segment::kEnd, s_.stated_total - end_);
        }
        return std::move(t_);
    }

    // An occurrence past the end of the audio, which a seek's search may
    // still land on.
    void pass(const Occurrence& o) { may_be_had(o, false); }

private:
    // Whether the decoder may have the occurrence, now or after a seek;
    // then its frame is reachable.
    bool may_be_had(const Occurrence& o, bool decoded_on) {
        if (o.at < read_from_ || (!decoded_on && o.at < metadata_end_ && !followed(o))) {
            return false;
        }
        t_.reachable[o.frame] = true;
        return true;
    }

    // A frame found by a search after damage, or among the bytes the
    // metadata claims, counts only when something that may follow a frame
    // stands where it ends.
    bool followed(const Occurrence& o) const {
        return something_follows(s_, file_, o.at + s_.frame_end(o.frame) - s_.frame_begin(o.frame));
    }

    // Whether the search that reaches o may have spent its budget on
    // headers before it and stepped past it; a seek's search may have begun
    // anywhere before, so a seek's run counts from the metadata's end.
    bool budget_may_be_spent(const Occurrence& o) {
        const std::size_t from = after_seek_ ? std::min(s_.fixture.metadata_end, intact_offset_) : intact_offset_;
        if (from < o.at) {
            const std::uint64_t reach = budget_overrun_reach(s_, file_, from, o.at);
            if (reach > 0) {
                silent_until_ = std::max<std::size_t>(silent_until_, o.at + reach);
            }
        }
        return o.at < silent_until_;
    }

    void place(std::size_t frame, std::uint64_t first, std::uint64_t past, bool may_be_silent) {
        if (past <= end_) {
            return;  // behind the timeline: delivered already, or before the start
        }
        const std::uint64_t skip = end_ > first ? end_ - first : 0;  // the frame holding the start
        const std::uint64_t gap = first > end_ ? first - end_ : 0;
        const bool proven = s_.stated_total != 0 ? past <= s_.stated_total
                                                 : gap <= kUnprovenGapSeconds * s_.reference.sample_rate;
        if (gap > 0 && proven) {
            silence(Segment::kGap, gap);
        }
        const std::vector<std::uint8_t>& pcm = s_.reference.frames[frame].pcm;
        t_.segments.push_back(
            {Segment::kFrame, frame, first + skip, past - first - skip, t_.bytes.size(), base_, joined_, may_be_silent});
        t_.bytes.insert(t_.bytes.end(), pcm.begin() + static_cast<long>(skip * s_.sample_bytes()), pcm.end());
        end_ = past;
        if (!may_be_silent) {
            t_.required = t_.bytes.size();
        }
    }

    void silence(Segment::Kind kind, std::uint64_t samples) {
        const std::uint64_t own = end_ - std::min(end_, base_);
        t_.segments.push_back({kind, frame_holding(s_, own), end_, samples, t_.bytes.size(), base_, joined_});
        t_.bytes.insert(t_.bytes.end(), samples * s_.sample_bytes(), s_.silence_byte());
    }

    const Stream& s_;
    const DamagedFile& file_;
    const std::size_t metadata_end_;
    std::vector<JoinPoint> joins_;
    std::size_t next_join_ = 0;
    Timeline t_;
    std::uint64_t end_;                 // the sample after the timeline so far
    std::uint64_t base_ = 0;            // where the frames met now number their sample 0
    bool joined_ = false;
    bool landed_ = false;               // a frame was had since the start
    bool landing_;                      // a seek's landing is still to come
    bool after_seek_;
    std::size_t silent_until_ = 0;      // frames starting before this may be stepped past
    std::uint64_t intact_sample_ = 0;   // the end of the last frame had
    std::uint64_t furthest_ = 0;        // the furthest end of any frame had
    std::size_t intact_offset_ = 0;
    std::size_t read_from_ = 0;         // occurrences before this are never read
};

}  // namespace

namespace {

// Whether a seek to start may land elsewhere than the timeline says: it
// lands on the first occurrence that ends past start, but when that one does
// not hold start and another does (a copy behind later frames), a search
// may take that one. (A first occurrence that holds start is the one the
// decoder's check goes back to, should its search land on a copy.)
bool landing_is_ambiguous(const Stream& s, const DamagedFile& file, std::uint64_t start) {
    std::size_t holders = 0;
    bool first_holds = false;
    bool seen_first = false;
    for (const Occurrence& o : file.occurrences) {
        const std::uint64_t first = s.first_sample(o.frame);
        if (first + s.block(o.frame) <= start) {
            continue;
        }
        const bool holds = first <= start;
        if (!seen_first) {
            seen_first = true;
            first_holds = holds;
        }
        holders += holds ? 1 : 0;
    }
    return holders > 0 && !first_holds;
}

}  // namespace

Timeline timeline_from(const Stream& s, const DamagedFile& file, std::uint64_t start, bool after_seek) {
    TimelineMaker maker(s, file, start, after_seek);
    bool playing = true;
    for (const Occurrence& o : file.occurrences) {
        playing = playing && maker.pass_joins_before(o.at);
        if (playing) {
            maker.take(o);
        } else {
            maker.pass(o);
        }
    }
    if (playing) {
        maker.pass_joins_before(file.bytes.size());
    }
    Timeline t = maker.finished();
    if (after_seek && file.joins.empty() && landing_is_ambiguous(s, file, start)) {
        t.landing_known = false;
    }
    return t;
}

std::uint64_t reported_total(const Stream& s, std::int64_t duration) {
    return total_of_duration(s.reference.sample_rate, duration);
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
