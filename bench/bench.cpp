// The benchmark: decoding through the plugin as the host does, against a
// bare libFLAC loop doing the same work with nothing around it; seek cost;
// and the scale of plghost's time and memory with the length of a file.
//
//   bench [--rounds N]                  every figure but the peers' whole-process times
//   bench --open                        the open's cost, with the length stated and not
//   bench --seek                        the seek's cost, in streams of 4,096 samples
//                                       and of 65,536 whose frames are counted
//   bench --foreign                     the CPU time of a play of a file whose second
//                                       half is frames of another format, against the
//                                       clean file's
//   bench --damage [--damage-mib N]     damage a third of the way into 3 minutes of stereo
//                                       (N MiB of it, else 1 and 2 MiB): the extra CPU time
//                                       of a play through the plugin, and of ffmpeg's and
//                                       flac -F's decode where they are on the PATH, the
//                                       bytes read, whether audio not the stream's was
//                                       delivered, and seeks into the damage
//   bench --only plugin|bare --input NAME --minutes M
//                                       one decode, for instruction counts
//   bench --write-input FILE --input NAME --minutes M [--compression N]
//                                       write an input (stereo32 too) at level N (5)
//   bench --scale PLGHOST               time and peak memory of plghost decode
//   bench --endurance [--cycles N]      resident memory over N play cycles (10,000)
//
// Inputs are made here, deterministically, with libFLAC's encoder.
#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "format/frame_header.h"
#include "format/stream_info.h"
#include "decoder/pcm_pack.h"
#include "standin/ctformat/standin_format.h"
#include "standin/driver/media_file.h"
#include "standin/driver/plugin_library.h"
#include "tests/support/player.h"
#include "tests/fuzz/seeds.h"
#include "tests/support/fixture_encoder.h"

namespace {

// Describes the shape of one benchmark stream. The name is both the label printed in the decode
// table and the key that --input is matched against in find_input.
struct Input {
    const char* name;
    unsigned rate, channels, bits;
    // The length decode_figures uses. The other callers of make_input pass a length of their own,
    // so changing this moves only the decode table.
    double minutes;
};

// The first entry must stay 44.1 kHz 16-bit stereo: the seek, open and scale figures take
// kInputs[0] by position, and the open and scale headings print that format as fixed text.
const Input kInputs[] = {
    {"stereo16", 44100, 2, 16, 10},
    {"surround16", 48000, 6, 16, 5},
    {"mono8", 44100, 1, 8, 1},
    {"stereo24", 96000, 2, 24, 5},
};

// Inputs that only --write-input makes, for the libFLAC builds' comparison.
const Input kWrittenInputs[] = {
    {"stereo32", 44100, 2, 32, 10},
};

// A stream of the input's shape: one minute of music-like signal, repeated.
std::vector<std::uint8_t> make_input(const Input& in, double minutes, unsigned compression = 5,
                                     bool state_length = true, bool ogg = false) {
    const std::uint64_t minute = std::uint64_t{in.rate} * 60;
    const std::vector<std::int32_t> pcm = fixture::music_like_signal(in.bits, in.channels, minute, 7);
    const std::uint64_t total = static_cast<std::uint64_t>(minutes * 60.0 * in.rate);
    std::vector<std::uint8_t> bytes;
    FLAC__StreamEncoder* e = FLAC__stream_encoder_new();
    FLAC__stream_encoder_set_channels(e, in.channels);
    FLAC__stream_encoder_set_bits_per_sample(e, in.bits);
    FLAC__stream_encoder_set_sample_rate(e, in.rate);
    FLAC__stream_encoder_set_compression_level(e, compression);
    FLAC__stream_encoder_set_total_samples_estimate(e, state_length ? total : 0);
    auto write = [](const FLAC__StreamEncoder*, const FLAC__byte b[], size_t n, uint32_t, uint32_t,
                    void* d) -> FLAC__StreamEncoderWriteStatus {
        auto* out = static_cast<std::vector<std::uint8_t>*>(d);
        out->insert(out->end(), b, b + n);
        return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    };
    if (ogg) {
        FLAC__stream_encoder_init_ogg_stream(e, nullptr, write, nullptr, nullptr, nullptr, &bytes);
    } else {
        FLAC__stream_encoder_init_stream(e, write, nullptr, nullptr, nullptr, &bytes);
    }
    for (std::uint64_t done = 0; done < total;) {
        const std::uint64_t n = std::min(minute, total - done);
        FLAC__stream_encoder_process_interleaved(e, pcm.data(), static_cast<uint32_t>(n));
        done += n;
    }
    FLAC__stream_encoder_finish(e);
    FLAC__stream_encoder_delete(e);
    // Without a seek callback the encoder cannot go back to write the
    // total; the estimate it wrote first already states it.
    return bytes;
}

// Seconds on a clock that never steps back when the system time is set. Its zero point is
// arbitrary, so only differences between two calls mean anything.
double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Sorts its own copy, so the caller's values keep their order. With an even count it takes the
// upper of the two middle values: of four sorted values, the one at index 2. An empty list gives
// 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// (a) through the plugin: every packet read and passed through its decoder.
extern "C" __attribute__((noinline)) std::uint64_t run_plugin_decode(const std::vector<std::uint8_t>& bytes) {
    fixture::PlayOptions options;
    options.keep = fixture::PlayOptions::Keep::kCount;
    const fixture::Play play = fixture::play(bytes, options);
    // Ends the process instead of returning 0, so a failed open cannot enter the table as a very
    // fast decode.
    if (play.header_result != 0 || !play.stream_made) {
        std::fprintf(stderr, "bench: the plugin could not open the input\n");
        std::exit(1);
    }
    return play.pcm_bytes;
}

// What the libFLAC callbacks of the bare loop share, handed to them as client data. The input is
// borrowed and must outlive the decode; position never passes its size, which keeps the unsigned
// subtraction in bare_read from wrapping.
struct BareState {
    const std::vector<std::uint8_t>* bytes;
    std::size_t position;
    // Sized once before decoding and overwritten from its start by every frame, so it holds the
    // latest frame and not the whole output.
    std::vector<std::uint8_t> pcm;
    std::uint64_t total;
};

// On entry n holds the room in libFLAC's buffer, on return the number of bytes stored there. The
// last read may be shorter than asked.
FLAC__StreamDecoderReadStatus bare_read(const FLAC__StreamDecoder*, FLAC__byte b[], size_t* n, void* d) {
    auto& s = *static_cast<BareState*>(d);
    const std::size_t left = s.bytes->size() - s.position;
    if (left == 0) {
        *n = 0;
        return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    *n = std::min(*n, left);
    // The copy is the only input cost of the bare loop: no file and no host stream stand between
    // libFLAC and the bytes.
    std::memcpy(b, s.bytes->data() + s.position, *n);
    s.position += *n;
    return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderWriteStatus bare_write(const FLAC__StreamDecoder*, const FLAC__Frame* f,
                                          const FLAC__int32* const ch[], void* d) {
    auto& s = *static_cast<BareState*>(d);
    const unsigned channels = f->header.channels;
    const unsigned n = f->header.blocksize;
    // The plugin's own interleave and conversion, so that a/b is what the
    // plugin adds.
    const unsigned bits = f->header.bits_per_sample;
    pack_pcm(ch, channels, n, bits, s.pcm.data());
    // Counts output bytes, not samples, because decode_figures compares this sum with the plugin's
    // PCM byte count. A stereo frame of 4,096 samples adds 8,192 times the packed sample size.
    s.total += std::size_t{n} * channels * packed_bytes_per_sample(bits);
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// libFLAC refuses to initialise without an error callback, so an empty one is needed. Errors are
// not reported here; if they change the amount of output, the byte comparison in decode_figures
// shows it.
void bare_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

// (b) the floor: libFLAC decoding from memory, each frame interleaved into
// one buffer; an Ogg stream through libFLAC's Ogg decoding.
extern "C" __attribute__((noinline)) std::uint64_t run_bare_decode(const std::vector<std::uint8_t>& bytes,
                                                                   bool ogg = false) {
    BareState s{&bytes, 0, std::vector<std::uint8_t>(65535 * 8 * 2), 0};
    FLAC__StreamDecoder* d = FLAC__stream_decoder_new();
    if (ogg) {
        FLAC__stream_decoder_init_ogg_stream(d, bare_read, nullptr, nullptr, nullptr, nullptr, bare_write, nullptr,
                                             bare_error, &s);
    } else {
        FLAC__stream_decoder_init_stream(d, bare_read, nullptr, nullptr, nullptr, nullptr, bare_write, nullptr,
                                         bare_error, &s);
    }
    FLAC__stream_decoder_process_until_end_of_stream(d);
    FLAC__stream_decoder_finish(d);
    FLAC__stream_decoder_delete(d);
    return s.total;
}

void load_plugin(const char* argv0) {
    // Static, so the library object lives until the process ends and not just until this function
    // returns; everything that plays through the plugin runs after it.
    static standin::PluginLibrary library;
    std::string error;
    if (!library.load(standin::default_plugin_path(argv0), &error)) {
        std::fprintf(stderr, "bench: %s\n", error.c_str());
        std::exit(1);
    }
}

void decode_figures(int rounds) {
    std::printf("\n== decode: (a) through the plugin as the host does, (b) bare libFLAC loop; %d rounds, medians\n",
                rounds);
    std::printf("%-11s %7s %9s %9s %7s %9s %9s\n", "input", "minutes", "a (s)", "b (s)", "a/b", "a MB/s",
                "a x real");
    // Each input in native FLAC, then the first in Ogg, against libFLAC's
    // Ogg decoding.
    struct Row {
        const Input* in;
        bool ogg;
    };
    std::vector<Row> rows;
    for (const Input& in : kInputs) {
        rows.push_back({&in, false});
    }
    rows.push_back({&kInputs[0], true});
    for (const Row& row : rows) {
        const Input& in = *row.in;
        const std::vector<std::uint8_t> bytes = make_input(in, in.minutes, 5, true, row.ogg);
        std::vector<double> a;
        std::vector<double> b;
        std::uint64_t pcm_bytes = 0;
        for (int r = 0; r < rounds; ++r) {
            double t = now();
            pcm_bytes = run_plugin_decode(bytes);
            a.push_back(now() - t);
            t = now();
            const std::uint64_t floor_bytes = run_bare_decode(bytes, row.ogg);
            b.push_back(now() - t);
            if (floor_bytes != pcm_bytes) {
                std::fprintf(stderr, "bench: (a) gave %llu bytes, (b) %llu\n",
                             static_cast<unsigned long long>(pcm_bytes), static_cast<unsigned long long>(floor_bytes));
                std::exit(1);
            }
        }
        const double ma = median(a);
        const double mb = median(b);
        const std::string name = std::string(in.name) + (row.ogg ? " ogg" : "");
        std::printf("%-11s %7.1f %9.3f %9.3f %7.3f %9.1f %9.0f\n", name.c_str(), in.minutes, ma, mb, ma / mb,
                    static_cast<double>(pcm_bytes) / ma / 1e6, in.minutes * 60.0 / ma);
    }
}

// CPU seconds this process has used.
double cpu_now() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// 16-bit frames of 4,096 samples, the stereo input's music-like signal (one
// minute of it, repeated) or another seed's, encoded as the stereo input is.
fixture::Fixture make_frames(unsigned rate, unsigned channels, std::uint64_t samples, std::uint32_t seed) {
    const std::uint64_t minute = std::uint64_t{44100} * 60;
    const std::vector<std::int32_t> signal = fixture::music_like_signal(16, channels, minute, seed);
    fixture::StreamShape shape = fixture::shaped(16, channels, 4096, samples);
    shape.sample_rate = rate;
    shape.pcm.reserve(static_cast<std::size_t>(samples) * channels);
    while (shape.pcm.size() < samples * channels) {
        const std::size_t n = std::min(signal.size(), static_cast<std::size_t>(samples * channels) - shape.pcm.size());
        shape.pcm.insert(shape.pcm.end(), signal.begin(), signal.begin() + static_cast<long>(n));
    }
    return fixture::make(shape);
}

// The clean file's metadata and first half of frames, then the other
// stream's frames from the same frame number on, so that their numbers
// go on in order.
std::vector<std::uint8_t> spliced(const fixture::Fixture& clean, const fixture::Fixture& other, std::size_t half) {
    std::vector<std::uint8_t> bytes(clean.bytes.begin(),
                                    clean.bytes.begin() + static_cast<long>(clean.frame_offsets[half]));
    bytes.insert(bytes.end(), other.bytes.begin() + static_cast<long>(other.frame_offsets[half]), other.bytes.end());
    return bytes;
}

double timed_play(const std::vector<std::uint8_t>& bytes, std::uint64_t expected_pcm_bytes, const char* what) {
    const double t = cpu_now();
    const std::uint64_t pcm_bytes = run_plugin_decode(bytes);
    const double seconds = cpu_now() - t;
    if (pcm_bytes != expected_pcm_bytes) {
        std::fprintf(stderr, "bench: the %s play gave %llu PCM bytes, not %llu\n", what,
                     static_cast<unsigned long long>(pcm_bytes), static_cast<unsigned long long>(expected_pcm_bytes));
        std::exit(1);
    }
    return seconds;
}

// Frames of another rate or channel count in place of the second half are
// passed over as damage: the play must deliver the first half exactly and
// nothing after it.
void foreign_figures() {
    constexpr int kPairs = 9;
    const std::uint64_t samples = std::uint64_t{44100} * 60 * 2;
    const fixture::Fixture clean = make_frames(44100, 2, samples, 7);
    const std::size_t half = clean.frame_offsets.size() / 2;
    const std::uint64_t clean_pcm_bytes = samples * 2 * 2;
    const std::vector<std::uint8_t> first_half = fixture::packed_pcm(clean.pcm.data(), half * 4096 * 2, 16);
    struct Other {
        const char* what;
        unsigned rate, channels;
    };
    std::printf("\n== foreign second half: 2 minutes of 44.1 kHz 16-bit stereo, frames %zu to %zu of another\n", half,
                clean.frame_offsets.size() - 1);
    std::printf("   format in place of its own; CPU time of a whole play through the plugin,\n"
                "   the clean file and the spliced one by turns\n");
    for (const Other& o : {Other{"48 kHz stereo", 48000, 2}, Other{"44.1 kHz mono", 44100, 1}}) {
        const fixture::Fixture other = make_frames(o.rate, o.channels, samples, 11);
        if (other.frame_offsets.size() != clean.frame_offsets.size()) {
            std::fprintf(stderr, "bench: the %s stream has %zu frames, the clean one %zu\n", o.what,
                         other.frame_offsets.size(), clean.frame_offsets.size());
            std::exit(1);
        }
        const std::vector<std::uint8_t> bytes = spliced(clean, other, half);
        fixture::PlayOptions options;
        options.keep = fixture::PlayOptions::Keep::kPackets;
        if (fixture::play(bytes, options).all_pcm() != first_half) {
            std::fprintf(stderr, "bench: the play of the file spliced with %s frames is not the first half alone\n",
                         o.what);
            std::exit(1);
        }
        std::vector<double> clean_ms;
        std::vector<double> spliced_ms;
        std::vector<double> ratios;
        for (int pair = 0; pair < kPairs; ++pair) {
            clean_ms.push_back(timed_play(clean.bytes, clean_pcm_bytes, "clean") * 1000.0);
            spliced_ms.push_back(timed_play(bytes, first_half.size(), "spliced") * 1000.0);
            ratios.push_back(spliced_ms.back() / clean_ms.back());
        }
        std::printf("foreign second half (%s): clean %.1f ms, spliced %.1f ms, ratio %.3f (median of %d pairs)\n",
                    o.what, median(clean_ms), median(spliced_ms), median(ratios), kPairs);
    }
}

// The resident set of this process, in KiB.
long resident_kib() {
    // The first two fields of this Linux file are the total and the resident size, both in pages.
    // If the file cannot be opened or parsed, the result is 0.
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    long pages = 0;
    long resident = 0;
    if (f != nullptr) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(f);
    }
    // Converts pages to KiB: with 4,096-byte pages each counts 4, so 500 pages give 2,000.
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Open, packets, seeks, a timestamp and close, over and over, on the
// fuzzer's seed files: resident memory after the first round of files, and
// after the last cycle.
void endurance_figures(int cycles) {
    const std::vector<fuzz::Seed> files = fuzz::seeds();
    // Taken after the seed files are built, so their own memory is in the starting figure and does
    // not show up as growth.
    const long before = resident_kib();
    long after_first_round = 0;
    int faults = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int cycle = 0; cycle < cycles; ++cycle) {
        // Takes the files in turn: with three files, cycle 5 plays index 2.
        const fuzz::Seed& f = files[static_cast<std::size_t>(cycle) % files.size()];
        // The file's bytes also supply the play options. An empty answer from fault_in means the
        // play met no fault; a fault is counted and the run goes on.
        if (!fixture::fault_in(fixture::play(f.bytes, fixture::steered_by(f.bytes.data(), f.bytes.size()))).empty()) {
            ++faults;
        }
        // Memory that is claimed the first time a file is met and then kept is already in this
        // reading. What is added after it is growth from repetition, the sign of a leak.
        if (cycle + 1 == static_cast<int>(files.size())) {
            after_first_round = resident_kib();
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long after = resident_kib();
    std::printf("\n== endurance: %d cycles of open, packets, 3 seeks, timestamp, close over %zu files\n", cycles,
                files.size());
    std::printf("resident before %ld KiB, after the first %zu cycles %ld KiB, after the last %ld KiB (%+ld KiB)\n",
                before, files.size(), after_first_round, after, after - after_first_round);
    std::printf("%.3f ms per cycle; %d cycles with a fault\n", seconds * 1000 / cycles, faults);
}

// A stream of 65,536-sample frames, which STREAMINFO states as a block size
// of 0, so that its frames are counted: one minute of verbatim frames made
// by the fixture encoder, repeated with their numbers and CRCs written anew.
std::vector<std::uint8_t> make_counted_input(double minutes) {
    // One minute is 2,646,000 samples, or 40 full frames of 65,536 and a short one. The short
    // frame is never copied, yet its offset is needed as the end of the last full one.
    const fixture::Fixture minute = fixture::make_verbatim(fixture::shaped(16, 2, 65536, 44100 * 60, false));
    const std::size_t whole = minute.frame_offsets.size() - 1;  // the last one is short
    // Rounded down to whole frames: 40 for one minute, 403 for ten and 2,422 for sixty.
    const std::size_t frames = static_cast<std::size_t>(minutes * 60.0 * 44100 / 65536);
    std::vector<std::uint8_t> bytes(minute.bytes.begin(), minute.bytes.begin() + static_cast<long>(minute.metadata_end));
    for (std::size_t k = 0; k < frames; ++k) {
        // Starts over after the last full frame: with 40 of them, frame 41 takes its bytes from
        // frame 1. The next offset marks its end and exists for every index below whole.
        const std::size_t from = minute.frame_offsets[k % whole];
        const std::size_t end = minute.frame_offsets[k % whole + 1];
        // Sync and codes, the frame number (UTF-8 coded), the block size and
        // the CRC-8, then the subframes as they stand.
        const std::size_t number_bytes = minute.bytes[from + 4] < 0x80 ? 1 : minute.bytes[from + 4] < 0xE0 ? 2 : 3;
        // These four bytes do not depend on the frame number, so they are copied as they are.
        std::vector<std::uint8_t> header(minute.bytes.begin() + static_cast<long>(from),
                                         minute.bytes.begin() + static_cast<long>(from + 4));
        // The number takes one byte below 128, two below 2,048 and three from there on, so 128
        // becomes C2 80 and 2,048 becomes E0 A0 80. Of the lengths used here only sixty minutes
        // reaches the three-byte form, which holds numbers up to 65,535.
        if (k < 0x80) {
            header.push_back(static_cast<std::uint8_t>(k));
        } else if (k < 0x800) {
            header.push_back(static_cast<std::uint8_t>(0xC0 | (k >> 6)));
            header.push_back(static_cast<std::uint8_t>(0x80 | (k & 0x3F)));
        } else {
            header.push_back(static_cast<std::uint8_t>(0xE0 | (k >> 12)));
            header.push_back(static_cast<std::uint8_t>(0x80 | ((k >> 6) & 0x3F)));
            header.push_back(static_cast<std::uint8_t>(0x80 | (k & 0x3F)));
        }
        // The block size follows the number as 16 bits holding the size less one, so 65,536 is
        // stored as FF FF.
        header.push_back(minute.bytes[from + 4 + number_bytes]);
        header.push_back(minute.bytes[from + 5 + number_bytes]);
        // The CRC-8 covers all header bytes before it, so it can be computed only once the new
        // number and the block size are in place.
        header.push_back(frame_header_crc8(header.data(), static_cast<std::uint32_t>(header.size())));
        const std::size_t start = bytes.size();
        bytes.insert(bytes.end(), header.begin(), header.end());
        bytes.insert(bytes.end(), minute.bytes.begin() + static_cast<long>(from + header.size() - number_bytes +
                                                                            (k < 0x80 ? 1 : k < 0x800 ? 2 : 3)),
                     minute.bytes.begin() + static_cast<long>(end));
        // The CRC-16 at the end of a frame covers the header too, so a new frame number makes the
        // copied one stale. It is redone in place over the bytes from start to the end of the
        // vector.
        fixture::restamp_frame_crc16(bytes, start, bytes.size());
    }
    return bytes;
}

void seek_figures() {
    std::printf("\n== seek: 200 seeks to pseudo-random times, each followed by one packet\n");
    std::printf("(the seek alone, and with the packet after it; medians, and the largest of the latter)\n");
    std::printf("%-34s %8s %10s %14s %10s %12s %11s\n", "stream", "file MB", "seek (ms)", "+packet (ms)",
                "max (ms)", "bytes/seek", "host calls");
    struct Stream {
        std::string what;
        double minutes;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Stream> streams;
    for (double minutes : {1.0, 10.0}) {
        streams.push_back({"4,096-sample blocks", minutes, make_input(kInputs[0], minutes)});
    }
    for (double minutes : {1.0, 10.0, 60.0}) {
        streams.push_back({"65,536-sample blocks, counted", minutes, make_counted_input(minutes)});
    }
    for (double minutes : {1.0, 10.0}) {
        streams.push_back({"Ogg, 4,096-sample blocks", minutes, make_input(kInputs[0], minutes, 5, true, true)});
    }
    for (const Stream& s : streams) {
        standin::MediaFile file;
        if (file.open_memory(s.bytes.data(), s.bytes.size()) != standin::OpenStatus::kOk) {
            std::fprintf(stderr, "bench: the plugin could not open the %s input\n", s.what.c_str());
            std::exit(1);
        }
        HostByteStream& stream = file.context()->byte_stream;
        const std::int64_t span = static_cast<std::int64_t>(s.minutes * 60.0 * 100000.0);
        std::uint32_t seed = 12345;
        std::vector<double> seek_times;
        std::vector<double> times;
        std::vector<double> bytes_per;
        std::vector<double> calls_per;
        std::vector<std::uint8_t> pcm;
        for (int i = 0; i < 200; ++i) {
            seed = seed * 1664525u + 1013904223u;
            const std::int64_t target = static_cast<std::int64_t>((seed >> 8) % static_cast<std::uint32_t>(span));
            const std::uint64_t read_before = standin_byte_bytes_read(&stream);
            const std::int32_t calls_before = standin_byte_call_count(&stream);
            const double t = now();
            file.seek(target);
            seek_times.push_back((now() - t) * 1000.0);
            pcm.clear();
            file.read_packet(&pcm);
            times.push_back((now() - t) * 1000.0);
            bytes_per.push_back(static_cast<double>(standin_byte_bytes_read(&stream) - read_before));
            calls_per.push_back(standin_byte_call_count(&stream) - calls_before);
        }
        char what[64];
        std::snprintf(what, sizeof what, "%s, %.0f min", s.what.c_str(), s.minutes);
        std::printf("%-34s %8.1f %10.3f %14.3f %10.3f %12.0f %11.0f\n", what, s.bytes.size() / 1e6, median(seek_times),
                    median(times), *std::max_element(times.begin(), times.end()), median(bytes_per),
                    median(calls_per));
    }
}

// The open of a stream that does not state its length, which is measured
// from its last frame, beside the same stream stating it.
void open_figures() {
    std::printf("\n== open: 10 minutes of 44.1 kHz 16-bit stereo, median of 51 opens\n");
    std::printf("%-22s %12s %12s %12s %14s\n", "STREAMINFO's total", "open (ms)", "host calls", "bytes read",
                "duration (s)");
    for (const bool stated : {true, false}) {
        // Both passes encode the same samples with the same settings and differ in the stated
        // total, so the gap between the two rows is the cost of measuring the length.
        const std::vector<std::uint8_t> bytes = make_input(kInputs[0], 10, 5, stated);
        std::vector<double> times;
        std::int32_t calls = 0;
        std::uint64_t read = 0;
        double duration = 0;
        for (int i = 0; i < 51; ++i) {
            // A new file object for each pass, so no open profits from the one before. It is
            // destroyed at the end of the pass, after the time is taken, which leaves the close
            // out of the figure.
            standin::MediaFile file;
            const double t = now();
            if (file.open_memory(bytes.data(), bytes.size()) != standin::OpenStatus::kOk) {
                std::fprintf(stderr, "bench: the plugin could not open the input\n");
                std::exit(1);
            }
            times.push_back((now() - t) * 1000.0);
            // Overwritten in each pass, so the table shows the counts of the last open alone, not
            // a sum over 51.
            calls = standin_byte_call_count(&file.context()->byte_stream);
            read = standin_byte_bytes_read(&file.context()->byte_stream);
            duration = static_cast<double>(file.context()->duration) / 1e6;
        }
        std::printf("%-22s %12.3f %12d %12llu %14.3f\n", stated ? "stated" : "0 (measured)", median(times), calls,
                    static_cast<unsigned long long>(read), duration);
    }
}

// Runs plghost decode on a file; wall seconds and peak resident kilobytes.
bool time_plghost(const std::string& plghost, const std::string& file, double* seconds, long* peak_kb) {
    std::fflush(stdout);  // the child must not write this process's buffer again
    const double t = now();
    // The clock is already running, so the time covers starting the process as well as the decode.
    const pid_t pid = fork();
    if (pid == 0) {
        // Only the child's standard output is redirected; the parent goes on printing its table.
        std::freopen("/dev/null", "w", stdout);
        execl(plghost.c_str(), plghost.c_str(), "decode", file.c_str(), "-o", "/dev/null", static_cast<char*>(nullptr));
        // Reached only if execl failed. _exit skips the exit handlers and stdio flushing inherited
        // from the parent, and the nonzero status makes the parent return false.
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    // A failed fork is tested first, because wait4 with -1 would wait for any child. wait4 reports
    // the usage of this one child, so the peak of an earlier, longer decode cannot carry over into
    // this one.
    if (pid < 0 || wait4(pid, &status, 0, &usage) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return false;
    }
    *seconds = now() - t;
    *peak_kb = usage.ru_maxrss;
    return true;
}

void scale_figures(const std::string& plghost, const std::string& dir) {
    std::printf("\n== scale: plghost decode of 44.1 kHz 16-bit stereo files of growing length\n");
    std::printf("%-9s %10s %12s %14s %14s\n", "minutes", "file MB", "seconds", "s per minute", "peak RSS (KB)");
    for (double minutes : {1.0, 10.0, 60.0}) {
        // The cast keeps decimals out of the name: ten minutes gives scale_10.flac.
        const std::string path = dir + "/scale_" + std::to_string(static_cast<int>(minutes)) + ".flac";
        std::size_t file_bytes = 0;
        {
            // Freed before plghost runs: a forked child starts with this
            // process's resident pages, which would count in its peak.
            const std::vector<std::uint8_t> bytes = make_input(kInputs[0], minutes, 0);
            fixture::write_file(path, bytes);
            file_bytes = bytes.size();
        }
        std::vector<double> runs;
        long peak = 0;
        // The time reported is the median of three runs, while the memory is the highest peak
        // among them.
        for (int r = 0; r < 3; ++r) {
            double s = 0;
            long kb = 0;
            if (!time_plghost(plghost, path, &s, &kb)) {
                std::fprintf(stderr, "bench: plghost failed on %s\n", path.c_str());
                std::exit(1);
            }
            runs.push_back(s);
            peak = std::max(peak, kb);
        }
        // Seconds per minute stays level across the rows if time grows in step with length, and
        // the peak stays level if memory does not depend on length.
        std::printf("%-9.0f %10.1f %12.3f %14.4f %14ld\n", minutes, file_bytes / 1e6, median(runs),
                    median(runs) / minutes, peak);
        // Removed only after all three runs have read it, and before the next, longer file is
        // made.
        std::remove(path.c_str());
    }
}

// The damage table: damage put a third of the way into a long stream, at a
// frame boundary, and what it costs a play and a seek through the plugin,
// beside the peers' decode of the same files.

constexpr double kMiB = 1048576.0;
constexpr std::uint32_t kDamageRate = 44100;
constexpr std::uint64_t kDamageSamples = std::uint64_t{kDamageRate} * 60 * 3;
// The CPU seconds a play, or a series of seeks, may take in its child
// process; and past what a kind's first play is its figure alone, without
// pairs.
constexpr int kCapSeconds = 60;
constexpr double kSlowPlaySeconds = 10.0;
constexpr int kDamagePairs = 3;
constexpr int kFakeHeaderSpacing = 64;

enum class Damage { kRandomBytes, kSyncCodes, kHeaders65536, kHeaders16383, kVerbatimHeaders16383, kBitPerFrame };

struct DamageKind {
    Damage damage;
    const char* name;
};

const DamageKind kDamageKinds[] = {
    {Damage::kRandomBytes, "random bytes"},
    {Damage::kSyncCodes, "0xFF 0xF8 repeated"},
    {Damage::kHeaders65536, "headers, 65,536-sample block"},
    {Damage::kHeaders16383, "headers, 16,383-sample block"},
    {Damage::kVerbatimHeaders16383, "headers, 16,383, VERBATIM"},
    {Damage::kBitPerFrame, "a bit flipped in every frame"},
};

// xorshift32: the damage's bytes, the same on every run.
class DamageBytes {
public:
    explicit DamageBytes(std::uint32_t seed) : state_(seed) {}
    std::uint8_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return static_cast<std::uint8_t>(state_ >> 24);
    }

private:
    std::uint32_t state_;
};

// A frame number, coded in UTF-8's scheme (frame numbers of up to 16 bits).
void append_coded_number(std::vector<std::uint8_t>& out, std::uint32_t n) {
    if (n < 0x80) {
        out.push_back(static_cast<std::uint8_t>(n));
    } else if (n < 0x800) {
        out.push_back(static_cast<std::uint8_t>(0xC0 | (n >> 6)));
        out.push_back(static_cast<std::uint8_t>(0x80 | (n & 0x3F)));
    } else {
        out.push_back(static_cast<std::uint8_t>(0xE0 | ((n >> 12) & 0x0F)));
        out.push_back(static_cast<std::uint8_t>(0x80 | ((n >> 6) & 0x3F)));
        out.push_back(static_cast<std::uint8_t>(0x80 | (n & 0x3F)));
    }
}

// A header of the damaged stream's own codes (fixed blocking, so numbered by
// frame; 44.1 kHz, two independent channels, 16 bits) for a block given in
// the 16 bits after the number, its CRC-8 holding.
std::vector<std::uint8_t> fake_frame_header(std::uint32_t frame_number, std::uint32_t block) {
    std::vector<std::uint8_t> h{0xFF, 0xF8, 0x79, 0x18};
    append_coded_number(h, frame_number);
    h.push_back(static_cast<std::uint8_t>((block - 1) >> 8));
    h.push_back(static_cast<std::uint8_t>((block - 1) & 0xFF));
    h.push_back(frame_header_crc8(h.data(), static_cast<std::uint32_t>(h.size())));
    return h;
}

// The clean stream, and where its damage goes in: before frame at_frame.
struct DamageInput {
    fixture::Fixture clean;
    std::vector<std::uint8_t> clean_pcm;
    StreamInfo info;
    std::size_t at_frame = 0;
    std::uint64_t at_sample = 0;
};

DamageInput make_damage_input() {
    DamageInput in;
    in.clean = make_frames(kDamageRate, 2, kDamageSamples, 7);
    in.clean_pcm = fixture::packed_pcm(in.clean.pcm.data(), in.clean.pcm.size(), 16);
    in.info = make_stream_info(fixture::stream_info_of(in.clean.bytes));
    in.at_frame = in.clean.frame_offsets.size() / 3;
    in.at_sample = std::uint64_t{in.at_frame} * in.info.numbered_block;
    return in;
}

// The header a kind of fake frames repeats; a header the decoder would not
// consider after the last intact frame before the damage measures nothing,
// so the benchmark stops on one.
std::vector<std::uint8_t> checked_fake_header(const DamageInput& in, std::uint32_t block) {
    const std::vector<std::uint8_t> h = fake_frame_header(static_cast<std::uint32_t>(in.at_frame), block);
    FrameHeader header;
    if (!read_frame_header(h.data(), static_cast<std::uint32_t>(h.size()), in.info, &header) ||
        !header_fits_stream(header, in.info) || header.block_size != block || header.first_sample < in.at_sample) {
        std::fprintf(stderr, "bench: the fake header of a %u-sample block is not one the decoder considers\n", block);
        std::exit(1);
    }
    return h;
}

// n bytes of inserted damage of this kind.
std::vector<std::uint8_t> inserted_damage(const DamageInput& in, Damage damage, std::size_t n) {
    DamageBytes random(0x9E3779B9u + static_cast<std::uint32_t>(damage));
    std::vector<std::uint8_t> header;
    if (damage == Damage::kHeaders65536) {
        header = checked_fake_header(in, 65536);
    } else if (damage == Damage::kHeaders16383 || damage == Damage::kVerbatimHeaders16383) {
        header = checked_fake_header(in, 16383);
        if (damage == Damage::kVerbatimHeaders16383) {
            header.push_back(0x02);  // subframe type VERBATIM, no wasted bits
        }
    }
    std::vector<std::uint8_t> out;
    out.reserve(n + kFakeHeaderSpacing);
    while (out.size() < n) {
        if (damage == Damage::kSyncCodes) {
            out.push_back(0xFF);
            out.push_back(0xF8);
            continue;
        }
        const std::size_t start = out.size();
        out.insert(out.end(), header.begin(), header.end());
        const std::size_t end = header.empty() ? n : start + kFakeHeaderSpacing;
        while (out.size() < end) {
            out.push_back(random.next());
        }
    }
    out.resize(n);
    return out;
}

std::vector<std::uint8_t> damaged_file(const DamageInput& in, Damage damage, std::size_t n) {
    const fixture::Fixture& clean = in.clean;
    if (damage == Damage::kBitPerFrame) {
        std::vector<std::uint8_t> bytes = clean.bytes;
        for (std::size_t k = 0; k < clean.frame_offsets.size(); ++k) {
            bytes[(clean.frame_offsets[k] + fixture::frame_end(clean, k)) / 2] ^= 0x10;
        }
        return bytes;
    }
    const auto at = clean.bytes.begin() + static_cast<long>(clean.frame_offsets[in.at_frame]);
    std::vector<std::uint8_t> bytes(clean.bytes.begin(), at);
    const std::vector<std::uint8_t> damage_bytes = inserted_damage(in, damage, n);
    bytes.insert(bytes.end(), damage_bytes.begin(), damage_bytes.end());
    bytes.insert(bytes.end(), at, clean.bytes.end());
    return bytes;
}

// CPU seconds the calling thread has used. In a child whose CPU time is
// limited the process clock moves only at the scheduler's ticks.
double thread_cpu_now() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

bool write_whole(int fd, const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    while (n > 0) {
        const ssize_t w = write(fd, b, n);
        if (w <= 0) {
            return false;
        }
        b += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

bool read_whole(int fd, void* p, std::size_t n) {
    auto* b = static_cast<std::uint8_t*>(p);
    while (n > 0) {
        const ssize_t r = read(fd, b, n);
        if (r <= 0) {
            return false;
        }
        b += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

// The CPU limit of a child process: SIGXCPU at cap seconds, and no core
// file for it.
void limit_cpu(int cap_seconds) {
    const rlimit cpu{static_cast<rlim_t>(cap_seconds), static_cast<rlim_t>(cap_seconds + 5)};
    const rlimit core{0, 0};
    setrlimit(RLIMIT_CPU, &cpu);
    setrlimit(RLIMIT_CORE, &core);
}

// Whether a child stopped by its CPU limit; any other failure stops the
// benchmark.
bool stopped_by_cap(int status, const char* what) {
    if (WIFSIGNALED(status) && (WTERMSIG(status) == SIGXCPU || WTERMSIG(status) == SIGKILL)) {
        return true;
    }
    if (!WIFEXITED(status)) {
        std::fprintf(stderr, "bench: %s ended by signal %d\n", what, WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        std::exit(1);
    }
    return false;
}

// Runs work in a child process of at most kCapSeconds of CPU time, so that
// no damage can hang the benchmark; the records the child sends, one by
// one, arrive in *records. False when the cap stopped it.
template <typename Record, typename Work>
bool run_capped(std::vector<Record>* records, Work work) {
    int fds[2];
    if (pipe(fds) != 0) {
        std::perror("bench: pipe");
        std::exit(1);
    }
    std::fflush(stdout);  // the child must not write this process's buffer again
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        limit_cpu(kCapSeconds);
        // The plugin's console line for damage goes nowhere.
        if (std::freopen("/dev/null", "w", stdout) == nullptr) {
            _exit(3);
        }
        const int fd = fds[1];
        work([fd](const Record& r) {
            if (!write_whole(fd, &r, sizeof r)) {
                _exit(4);
            }
        });
        _exit(0);
    }
    close(fds[1]);
    Record r{};
    while (pid > 0 && read_whole(fds[0], &r, sizeof r)) {
        records->push_back(r);
    }
    close(fds[0]);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) < 0) {
        std::fprintf(stderr, "bench: no child process for a damaged play\n");
        std::exit(1);
    }
    if (stopped_by_cap(status, "a damaged play's child process")) {
        return false;
    }
    if (WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "bench: a damaged play's child process failed (%d)\n", WEXITSTATUS(status));
        std::exit(1);
    }
    return true;
}

// What one play of a damaged file delivered, against the clean file's PCM:
// every packet is the stream's samples at its place, silence, or neither.
struct PlayRecord {
    double cpu_seconds;
    std::uint64_t bytes_read;
    std::uint64_t pcm_bytes;
    std::uint64_t silence_bytes;
    std::uint64_t foreign_bytes;
    std::uint64_t first_foreign;  // the PCM offset of the first packet that was neither
    int open_status;
};

bool all_zero(const std::vector<std::uint8_t>& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

void classify_packet(const std::vector<std::uint8_t>& packet, const std::vector<std::uint8_t>& clean, PlayRecord* r) {
    const std::uint64_t at = r->pcm_bytes;
    r->pcm_bytes += packet.size();
    if (at + packet.size() <= clean.size() && std::memcmp(packet.data(), clean.data() + at, packet.size()) == 0) {
        return;
    }
    if (all_zero(packet)) {
        r->silence_bytes += packet.size();
        return;
    }
    if (r->foreign_bytes == 0) {
        r->first_foreign = at;
    }
    r->foreign_bytes += packet.size();
}

// A whole play through the plugin as the host plays it, every packet looked
// at, and the bytes the host handed out.
PlayRecord inspected_play(const std::vector<std::uint8_t>& bytes, const std::vector<std::uint8_t>& clean_pcm) {
    PlayRecord r{};
    const double t = thread_cpu_now();
    standin::MediaFile file;
    r.open_status = static_cast<int>(file.open_memory(bytes.data(), bytes.size()));
    if (file.context() != nullptr && r.open_status == static_cast<int>(standin::OpenStatus::kOk)) {
        std::vector<std::uint8_t> pcm;
        for (int n = 0; n < 1000000; ++n) {
            pcm.clear();
            if (file.read_packet(&pcm) < 0) {
                break;
            }
            classify_packet(pcm, clean_pcm, &r);
        }
        r.bytes_read = standin_byte_bytes_read(&file.context()->byte_stream);
    }
    file.close();
    r.cpu_seconds = thread_cpu_now() - t;
    return r;
}

// One seek, through the plugin as the host seeks, and the packet after it.
struct SeekRecord {
    double cpu_ms;
    std::uint64_t bytes_read;
    bool packet;     // one came
    bool at_target;  // it is the stream's samples from the target on
    bool silent;
};

// Whether the packet is the clean PCM from within two samples of sample on.
bool at_sample(const std::vector<std::uint8_t>& packet, const std::vector<std::uint8_t>& clean, std::uint64_t sample) {
    for (std::uint64_t s = sample > 2 ? sample - 2 : 0; s <= sample + 2; ++s) {
        const std::uint64_t at = s * 4;
        if (!packet.empty() && at + packet.size() <= clean.size() &&
            std::memcmp(packet.data(), clean.data() + at, packet.size()) == 0) {
            return true;
        }
    }
    return false;
}

// The host's seek timestamp (10 microseconds) nearest a sample, and the
// sample it designates.
std::int64_t seek_timestamp(std::uint64_t sample) {
    return static_cast<std::int64_t>((sample * 100000 + kDamageRate / 2) / kDamageRate);
}
std::uint64_t designated_sample(std::int64_t timestamp) {
    return (static_cast<std::uint64_t>(timestamp) * kDamageRate + 50000) / 100000;
}

template <typename Emit>
void seek_series(const std::vector<std::uint8_t>& bytes, const std::vector<std::uint8_t>& clean_pcm,
                 const std::vector<std::uint64_t>& targets, Emit emit) {
    standin::MediaFile file;
    if (file.open_memory(bytes.data(), bytes.size()) != standin::OpenStatus::kOk) {
        _exit(5);
    }
    HostByteStream& stream = file.context()->byte_stream;
    std::vector<std::uint8_t> pcm;
    for (const std::uint64_t target : targets) {
        const std::int64_t timestamp = seek_timestamp(target);
        const std::uint64_t before = standin_byte_bytes_read(&stream);
        const double t = thread_cpu_now();
        file.seek(timestamp);
        pcm.clear();
        const int got = file.read_packet(&pcm);
        SeekRecord r{};
        r.packet = got >= 0 && !pcm.empty();
        r.cpu_ms = (thread_cpu_now() - t) * 1000.0;
        r.bytes_read = standin_byte_bytes_read(&stream) - before;
        r.at_target = at_sample(pcm, clean_pcm, designated_sample(timestamp));
        r.silent = !pcm.empty() && all_zero(pcm);
        emit(r);
    }
}

// Ten seek targets: eight spread over the samples whose share of the
// duration is the damaged bytes' share of the file (where a search by
// proportion lands in the damage), then the first sample after the damage
// and one a second later; for damage in every frame, ten spread over the
// whole stream.
std::vector<std::uint64_t> seek_targets(const DamageInput& in, Damage damage, std::size_t damage_bytes,
                                        std::size_t file_bytes) {
    std::vector<std::uint64_t> targets;
    if (damage == Damage::kBitPerFrame) {
        for (int i = 0; i < 10; ++i) {
            targets.push_back(static_cast<std::uint64_t>((i + 0.5) / 10 * static_cast<double>(kDamageSamples)));
        }
        return targets;
    }
    const double from = static_cast<double>(in.clean.frame_offsets[in.at_frame]);
    const double lo = from / static_cast<double>(file_bytes) * static_cast<double>(kDamageSamples);
    const double hi = (from + static_cast<double>(damage_bytes)) / static_cast<double>(file_bytes) *
                      static_cast<double>(kDamageSamples);
    for (int i = 0; i < 8; ++i) {
        targets.push_back(static_cast<std::uint64_t>(lo + (hi - lo) * (i + 0.5) / 8));
    }
    targets.push_back(in.at_sample);
    targets.push_back(in.at_sample + kDamageRate);
    return targets;
}

// A figure, or the cap that stopped its run.
struct Figure {
    bool capped = false;
    bool measured = false;
    double value = 0;
};

std::string shown(const Figure& f, int decimals) {
    char text[32];
    if (f.capped) {
        std::snprintf(text, sizeof text, "> %d s", kCapSeconds);
    } else if (!f.measured) {
        std::snprintf(text, sizeof text, "-");
    } else {
        std::snprintf(text, sizeof text, "%.*f", decimals, f.value);
    }
    return text;
}

double timed_child_play(const std::vector<std::uint8_t>& bytes, bool* capped) {
    std::vector<double> seconds;
    *capped = !run_capped<double>(&seconds, [&bytes](auto emit) {
        const double t = thread_cpu_now();
        run_plugin_decode(bytes);
        emit(thread_cpu_now() - t);
    });
    return seconds.empty() ? 0.0 : seconds.front();
}

// The extra CPU seconds of a play of the damaged file over the clean one's:
// the median of pairs played by turns, or, for a play slower than
// kSlowPlaySeconds, that one play against the clean plays' median.
Figure plugin_extra(const std::vector<std::uint8_t>& clean, const std::vector<std::uint8_t>& damaged,
                    double inspected_seconds, double clean_seconds) {
    Figure f;
    f.measured = true;
    if (inspected_seconds > kSlowPlaySeconds) {
        f.value = inspected_seconds - clean_seconds;
        return f;
    }
    std::vector<double> extra;
    for (int pair = 0; pair < kDamagePairs; ++pair) {
        bool capped = false;
        const double a = timed_child_play(clean, &capped);
        const double b = timed_child_play(damaged, &capped);
        if (capped) {
            f.capped = true;
            return f;
        }
        extra.push_back(b - a);
    }
    f.value = median(extra);
    return f;
}

bool on_path(const char* program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path == nullptr ? "" : path;
    for (std::size_t from = 0; from <= dirs.size();) {
        std::size_t to = dirs.find(':', from);
        if (to == std::string::npos) {
            to = dirs.size();
        }
        const std::string file = dirs.substr(from, to - from) + "/" + program;
        if (to > from && access(file.c_str(), X_OK) == 0) {
            return true;
        }
        from = to + 1;
    }
    return false;
}

// The CPU seconds (user and system) of a command run on a file, whatever it
// exits with; a negative value when the cap stopped it.
double tool_cpu_seconds(const std::vector<std::string>& command, const std::string& file) {
    std::vector<std::string> words = command;
    for (std::string& w : words) {
        if (w == "FILE") {
            w = file;
        }
    }
    std::vector<char*> argv;
    for (std::string& w : words) {
        argv.push_back(&w[0]);
    }
    argv.push_back(nullptr);
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        limit_cpu(kCapSeconds);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (pid < 0 || wait4(pid, &status, 0, &usage) < 0) {
        std::fprintf(stderr, "bench: %s could not run\n", words[0].c_str());
        std::exit(1);
    }
    if (stopped_by_cap(status, words[0].c_str())) {
        return -1.0;
    }
    if (WEXITSTATUS(status) == 127) {
        std::fprintf(stderr, "bench: %s could not be started\n", words[0].c_str());
        std::exit(1);
    }
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

Figure tool_extra(const std::vector<std::string>& command, const std::string& clean, const std::string& damaged) {
    Figure f;
    if (!on_path(command[0].c_str())) {
        return f;
    }
    f.measured = true;
    std::vector<double> extra;
    for (int pair = 0; pair < kDamagePairs; ++pair) {
        const double a = tool_cpu_seconds(command, clean);
        const double b = tool_cpu_seconds(command, damaged);
        if (a < 0 || b < 0) {
            f.capped = true;
            return f;
        }
        extra.push_back(b - a);
    }
    f.value = median(extra);
    return f;
}

const std::vector<std::string> kFfmpegCommand = {"ffmpeg", "-v", "quiet", "-i", "FILE", "-f", "null", "-"};
// To standard output, which is the null device: flac will not write over an
// existing file named with -o.
const std::vector<std::string> kFlacCommand = {"flac", "-d", "-F", "-s", "-c", "FILE"};

// What the table shows of one kind at one size.
struct DamageRow {
    std::string kind;
    std::string size;
    Figure plugin, ffmpeg, flac, read;
    std::string delivered;
    Figure seek_median, seek_worst, seek_worst_read;
    std::string seek_note;
};

std::string delivered_text(const PlayRecord& r, const DamageInput& in) {
    char text[96];
    const double bytes_per_second = kDamageRate * 4.0;
    if (r.open_status != static_cast<int>(standin::OpenStatus::kOk)) {
        std::snprintf(text, sizeof text, "open failed (%d)", r.open_status);
    } else if (r.foreign_bytes > 0) {
        std::snprintf(text, sizeof text, "fake frame delivered (%.2f s of it, from %.2f s)",
                      static_cast<double>(r.foreign_bytes) / bytes_per_second,
                      static_cast<double>(r.first_foreign) / bytes_per_second);
    } else {
        std::snprintf(text, sizeof text, "no");
    }
    std::string out = text;
    const double missing = (static_cast<double>(in.clean_pcm.size()) - static_cast<double>(r.pcm_bytes)) /
                           bytes_per_second;
    if (r.silence_bytes > 0) {
        std::snprintf(text, sizeof text, "; %.2f s silence", static_cast<double>(r.silence_bytes) / bytes_per_second);
        out += text;
    }
    if (missing != 0) {
        std::snprintf(text, sizeof text, "; %+.2f s %s", -missing, missing > 0 ? "short" : "long");
        out += text;
    }
    return out;
}

void fill_seek_figures(const std::vector<SeekRecord>& seeks, bool capped, std::size_t asked, DamageRow* row) {
    std::vector<double> ms;
    double worst_read = 0;
    int off = 0;
    int silent = 0;
    int none = 0;
    for (const SeekRecord& s : seeks) {
        ms.push_back(s.cpu_ms);
        worst_read = std::max(worst_read, static_cast<double>(s.bytes_read) / kMiB);
        none += s.packet ? 0 : 1;
        off += s.packet && !s.at_target && !s.silent ? 1 : 0;
        silent += s.silent ? 1 : 0;
    }
    row->seek_median = {false, !ms.empty(), median(ms)};
    row->seek_worst = {capped, !ms.empty(), ms.empty() ? 0.0 : *std::max_element(ms.begin(), ms.end())};
    row->seek_worst_read = {false, !ms.empty(), worst_read};
    char note[160] = "";
    if (off > 0 || silent > 0 || none > 0) {
        std::snprintf(note, sizeof note, "the packet after a seek: %d not the stream's at the target, %d silent, %d none",
                      off, silent, none);
    }
    row->seek_note = note;
    if (capped) {
        std::snprintf(note, sizeof note, "%zu of %zu seeks done in %d s", seeks.size(), asked, kCapSeconds);
        row->seek_note = row->seek_note.empty() ? note : std::string(note) + "; " + row->seek_note;
    }
}

struct CleanReference {
    std::string path;
    PlayRecord play{};
    double seconds = 0;  // median CPU of a whole play
};

DamageRow damage_row(const DamageInput& in, const DamageKind& kind, std::size_t damage_bytes,
                     const CleanReference& clean, const std::string& dir) {
    DamageRow row;
    row.kind = kind.name;
    const std::vector<std::uint8_t> bytes = damaged_file(in, kind.damage, damage_bytes);
    const bool whole_file = kind.damage == Damage::kBitPerFrame;
    const double per = whole_file ? static_cast<double>(bytes.size()) / kMiB : static_cast<double>(damage_bytes) / kMiB;
    char size[32];
    if (whole_file) {
        std::snprintf(size, sizeof size, "file %.1f", per);
    } else {
        std::snprintf(size, sizeof size, "%g", per);
    }
    row.size = size;
    std::vector<PlayRecord> plays;
    const bool finished = run_capped<PlayRecord>(
        &plays, [&](auto emit) { emit(inspected_play(bytes, in.clean_pcm)); });
    if (!finished) {
        row.plugin.capped = true;
        row.delivered = "(play not finished)";
    } else {
        const PlayRecord& p = plays.front();
        row.plugin = plugin_extra(in.clean.bytes, bytes, p.cpu_seconds, clean.seconds);
        row.read = {false, true,
                    (static_cast<double>(p.bytes_read) - static_cast<double>(clean.play.bytes_read)) / kMiB};
        row.delivered = delivered_text(p, in);
    }
    row.plugin.value /= per;
    row.read.value /= per;
    const std::vector<std::uint64_t> targets = seek_targets(in, kind.damage, damage_bytes, bytes.size());
    std::vector<SeekRecord> seeks;
    const bool seeks_finished = run_capped<SeekRecord>(
        &seeks, [&](auto emit) { seek_series(bytes, in.clean_pcm, targets, emit); });
    fill_seek_figures(seeks, !seeks_finished, targets.size(), &row);
    const std::string path = dir + "/damaged.flac";
    fixture::write_file(path, bytes);
    row.ffmpeg = tool_extra(kFfmpegCommand, clean.path, path);
    row.flac = tool_extra(kFlacCommand, clean.path, path);
    row.ffmpeg.value /= per;
    row.flac.value /= per;
    std::remove(path.c_str());
    return row;
}

CleanReference clean_reference(const DamageInput& in, const std::string& dir) {
    CleanReference clean;
    clean.path = dir + "/clean.flac";
    fixture::write_file(clean.path, in.clean.bytes);
    std::vector<PlayRecord> plays;
    if (!run_capped<PlayRecord>(&plays, [&](auto emit) { emit(inspected_play(in.clean.bytes, in.clean_pcm)); }) ||
        plays.front().foreign_bytes != 0 || plays.front().silence_bytes != 0 ||
        plays.front().pcm_bytes != in.clean_pcm.size()) {
        std::fprintf(stderr, "bench: the clean play is not the clean stream's PCM\n");
        std::exit(1);
    }
    clean.play = plays.front();
    std::vector<double> seconds;
    for (int r = 0; r < 5; ++r) {
        bool capped = false;
        seconds.push_back(timed_child_play(in.clean.bytes, &capped));
    }
    clean.seconds = median(seconds);
    return clean;
}

void print_damage_row(const DamageRow& r) {
    std::printf("%-30s %9s %9s %9s %9s %10s %9s %9s %9s  %s\n", r.kind.c_str(), r.size.c_str(),
                shown(r.plugin, 3).c_str(), shown(r.ffmpeg, 3).c_str(), shown(r.flac, 3).c_str(),
                shown(r.read, 2).c_str(), shown(r.seek_median, 2).c_str(),
                shown(r.seek_worst, 2).c_str(), shown(r.seek_worst_read, 2).c_str(), r.delivered.c_str());
    if (!r.seek_note.empty()) {
        std::printf("%-30s   seeks: %s\n", "", r.seek_note.c_str());
    }
}

void damage_figures(const std::vector<double>& sizes_mib) {
    const DamageInput in = make_damage_input();
    std::string dir = (std::filesystem::temp_directory_path() / "bench-damage-XXXXXX").string();
    if (mkdtemp(&dir[0]) == nullptr) {
        std::perror("bench: mkdtemp");
        std::exit(1);
    }
    const CleanReference clean = clean_reference(in, dir);
    std::printf("\n== damage: 3 minutes of 44.1 kHz 16-bit stereo (%.1f MiB), damage put in before frame %zu of %zu\n",
                static_cast<double>(in.clean.bytes.size()) / kMiB, in.at_frame, in.clean.frame_offsets.size());
    std::printf("   (%.1f s); fake headers every %d bytes, numbered as that frame. CPU seconds of a whole play\n"
                "   over the clean file's, per MiB of damage (of file for a bit in every frame), medians of %d\n"
                "   pairs by turns (one play past %.0f s); the peers the same on the same files. Extra MiB read\n"
                "   per MiB. Seeks, each with one packet (CPU ms): 8 to the samples whose share of the length is\n"
                "   the damage's share of the file, the first sample after the damage and one a second later\n"
                "   (10 over the whole length for a bit in every frame); the most MiB one seek read.\n"
                "   Runs are stopped at %d s of CPU. Delivered: audio that is neither the stream's at its\n"
                "   place nor silence.\n",
                static_cast<double>(in.at_sample) / kDamageRate, kFakeHeaderSpacing, kDamagePairs, kSlowPlaySeconds,
                kCapSeconds);
    std::printf("clean play: %.4f s CPU, %.4f s per MiB of file, %.2f MiB read\n", clean.seconds,
                clean.seconds / (static_cast<double>(in.clean.bytes.size()) / kMiB),
                static_cast<double>(clean.play.bytes_read) / kMiB);
    std::printf("%-30s %9s %9s %9s %9s %10s %9s %9s %9s  %s\n", "kind", "MiB", "plugin", "ffmpeg", "flac -F",
                "read/MiB", "seek med", "seek max", "seek max", "audio not the stream's delivered");
    std::printf("%-30s %9s %9s %9s %9s %10s %9s %9s %9s\n", "", "", "s/MiB", "s/MiB", "s/MiB", "MiB", "ms", "ms",
                "MiB read");
    for (const double mib : sizes_mib) {
        for (const DamageKind& kind : kDamageKinds) {
            if (kind.damage != Damage::kBitPerFrame) {
                print_damage_row(damage_row(in, kind, static_cast<std::size_t>(mib * kMiB), clean, dir));
            }
        }
    }
    for (const DamageKind& kind : kDamageKinds) {
        if (kind.damage == Damage::kBitPerFrame) {
            print_damage_row(damage_row(in, kind, 0, clean, dir));
        }
    }
    std::remove(clean.path.c_str());
    rmdir(dir.c_str());
}

const Input* find_input(const std::string& name) {
    for (const Input& in : kInputs) {
        if (name == in.name) {
            return &in;
        }
    }
    for (const Input& in : kWrittenInputs) {
        if (name == in.name) {
            return &in;
        }
    }
    return nullptr;
}

// The sections that an option prints alone; every one but --samples, in
// order, when none is asked for.
void print_sections(const std::string& section, int rounds, int cycles, const std::vector<double>& damage_mib) {
    const bool all = section.empty();
    if (all) {
        decode_figures(rounds);
    }
    if (all || section == "seek") {
        seek_figures();
    }
    if (all || section == "open") {
        open_figures();
    }
    if (all || section == "foreign") {
        foreign_figures();
    }
    if (all || section == "damage") {
        damage_figures(damage_mib);
    }
    if (all || section == "endurance") {
        endurance_figures(cycles);
    }
}

bool is_section(const std::string& option) {
    for (const char* name : {"--endurance", "--open", "--seek", "--foreign", "--damage", "--samples"}) {
        if (option == name) {
            return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 5;
    std::string only;
    std::string input = "stereo16";
    double minutes = 1;
    std::string scale_plghost;
    std::string scale_dir = ".";
    std::string write_input;
    unsigned compression = 5;
    std::string section;
    std::vector<double> damage_mib = {1, 2};
    int cycles = 10000;
    for (int i = 1; i < argc; i += 2) {
        const std::string a = argv[i];
        if (is_section(a)) {
            section = a.substr(2);
            --i;  // takes no value
        } else if (i + 1 >= argc) {
            std::fprintf(stderr, "bench: %s needs a value\n", a.c_str());
            return 2;
        } else if (a == "--cycles") {
            cycles = std::max(1, std::atoi(argv[i + 1]));
        } else if (a == "--damage-mib") {
            damage_mib = {std::max(1.0 / 1024, std::atof(argv[i + 1]))};
        } else if (a == "--rounds") {
            rounds = std::max(1, std::atoi(argv[i + 1]));
        } else if (a == "--only") {
            only = argv[i + 1];
        } else if (a == "--input") {
            input = argv[i + 1];
        } else if (a == "--minutes") {
            minutes = std::atof(argv[i + 1]);
        } else if (a == "--scale") {
            scale_plghost = argv[i + 1];
        } else if (a == "--dir") {
            scale_dir = argv[i + 1];
        } else if (a == "--write-input") {
            write_input = argv[i + 1];
        } else if (a == "--compression") {
            compression = static_cast<unsigned>(std::min(8, std::max(0, std::atoi(argv[i + 1]))));
        } else {
            std::fprintf(stderr, "bench: unknown option %s\n", a.c_str());
            return 2;
        }
    }
    const Input* shape = find_input(input);
    if (shape == nullptr) {
        std::fprintf(stderr, "bench: no input named %s\n", input.c_str());
        return 2;
    }
    if (!write_input.empty()) {
        fixture::write_file(write_input, make_input(*shape, minutes, compression));
        return 0;
    }
    if (section == "samples") {
        // The samples of all channels that the input of this length holds.
        std::printf("%llu\n", static_cast<unsigned long long>(minutes * 60.0 * shape->rate) * shape->channels);
        return 0;
    }
    load_plugin(argv[0]);
    if (!only.empty()) {
        const std::vector<std::uint8_t> bytes = make_input(*shape, minutes);
        const std::uint64_t n = only == "plugin" ? run_plugin_decode(bytes) : run_bare_decode(bytes);
        std::printf("%s: %llu PCM bytes\n", only.c_str(), static_cast<unsigned long long>(n));
        return 0;
    }
    if (!scale_plghost.empty()) {
        scale_figures(scale_plghost, scale_dir);
        return 0;
    }
    print_sections(section, rounds, cycles, damage_mib);
    return 0;
}
