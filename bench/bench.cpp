// The benchmark: decoding through the plugin as the host does, against a
// bare libFLAC loop doing the same work with nothing around it; seek cost;
// and the scale of plghost's time and memory with the length of a file.
//
//   bench [--rounds N]                  every figure but the peers'
//   bench --open                        the open's cost, with the length stated and not
//   bench --seek                        the seek's cost, in streams of 4,096 samples
//                                       and of 65,536 whose frames are counted
//   bench --foreign                     the CPU time of a play of a file whose second
//                                       half is frames of another format, against the
//                                       clean file's
//   bench --only plugin|bare --input NAME --minutes M
//                                       one decode, for instruction counts
//   bench --scale PLGHOST               time and peak memory of plghost decode
//   bench --endurance [--cycles N]      resident memory over N play cycles (10,000)
//
// Inputs are made here, deterministically, with libFLAC's encoder.
#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "format/frame_header.h"
#include "decoder/pcm_pack.h"
#include "standin/ctformat/standin_format.h"
#include "standin/driver/media_file.h"
#include "standin/driver/plugin_library.h"
#include "tests/support/player.h"
#include "tests/fuzz/seeds.h"
#include "tests/support/fixture_encoder.h"

namespace {

struct Input {
    const char* name;
    unsigned rate, channels, bits;
    double minutes;
};

const Input kInputs[] = {
    {"stereo16", 44100, 2, 16, 10},
    {"surround16", 48000, 6, 16, 5},
    {"mono8", 44100, 1, 8, 1},
    {"stereo24", 96000, 2, 24, 5},
};

// A stream of the input's shape: one minute of music-like signal, repeated.
std::vector<std::uint8_t> make_input(const Input& in, double minutes, unsigned compression = 5,
                                     bool state_length = true) {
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
    FLAC__stream_encoder_init_stream(e, write, nullptr, nullptr, nullptr, &bytes);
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

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// (a) through the plugin: every packet read and passed through its decoder.
extern "C" __attribute__((noinline)) std::uint64_t run_plugin_decode(const std::vector<std::uint8_t>& bytes) {
    fixture::PlayOptions options;
    options.keep = fixture::PlayOptions::Keep::kCount;
    const fixture::Play play = fixture::play(bytes, options);
    if (play.header_result != 0 || !play.stream_made) {
        std::fprintf(stderr, "bench: the plugin could not open the input\n");
        std::exit(1);
    }
    return play.pcm_bytes;
}

struct BareState {
    const std::vector<std::uint8_t>* bytes;
    std::size_t position;
    std::vector<std::uint8_t> pcm;
    std::uint64_t total;
};

FLAC__StreamDecoderReadStatus bare_read(const FLAC__StreamDecoder*, FLAC__byte b[], size_t* n, void* d) {
    auto& s = *static_cast<BareState*>(d);
    const std::size_t left = s.bytes->size() - s.position;
    if (left == 0) {
        *n = 0;
        return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    *n = std::min(*n, left);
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
    s.total += std::size_t{n} * channels * packed_bytes_per_sample(bits);
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void bare_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

// (b) the floor: libFLAC decoding from memory, each frame interleaved into one buffer.
extern "C" __attribute__((noinline)) std::uint64_t run_bare_decode(const std::vector<std::uint8_t>& bytes) {
    BareState s{&bytes, 0, std::vector<std::uint8_t>(65535 * 8 * 2), 0};
    FLAC__StreamDecoder* d = FLAC__stream_decoder_new();
    FLAC__stream_decoder_init_stream(d, bare_read, nullptr, nullptr, nullptr, nullptr, bare_write, nullptr,
                                     bare_error, &s);
    FLAC__stream_decoder_process_until_end_of_stream(d);
    FLAC__stream_decoder_finish(d);
    FLAC__stream_decoder_delete(d);
    return s.total;
}

void load_plugin(const char* argv0) {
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
    for (const Input& in : kInputs) {
        const std::vector<std::uint8_t> bytes = make_input(in, in.minutes);
        std::vector<double> a;
        std::vector<double> b;
        std::uint64_t pcm_bytes = 0;
        for (int r = 0; r < rounds; ++r) {
            double t = now();
            pcm_bytes = run_plugin_decode(bytes);
            a.push_back(now() - t);
            t = now();
            const std::uint64_t floor_bytes = run_bare_decode(bytes);
            b.push_back(now() - t);
            if (floor_bytes != pcm_bytes) {
                std::fprintf(stderr, "bench: (a) gave %llu bytes, (b) %llu\n",
                             static_cast<unsigned long long>(pcm_bytes), static_cast<unsigned long long>(floor_bytes));
                std::exit(1);
            }
        }
        const double ma = median(a);
        const double mb = median(b);
        std::printf("%-11s %7.1f %9.3f %9.3f %7.3f %9.1f %9.0f\n", in.name, in.minutes, ma, mb, ma / mb,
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
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    long pages = 0;
    long resident = 0;
    if (f != nullptr) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Open, packets, seeks, a timestamp and close, over and over, on the
// fuzzer's seed files: resident memory after the first round of files, and
// after the last cycle.
void endurance_figures(int cycles) {
    const std::vector<fuzz::Seed> files = fuzz::seeds();
    const long before = resident_kib();
    long after_first_round = 0;
    int faults = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int cycle = 0; cycle < cycles; ++cycle) {
        const fuzz::Seed& f = files[static_cast<std::size_t>(cycle) % files.size()];
        if (!fixture::fault_in(fixture::play(f.bytes, fixture::steered_by(f.bytes.data(), f.bytes.size()))).empty()) {
            ++faults;
        }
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
    const fixture::Fixture minute = fixture::make_verbatim(fixture::shaped(16, 2, 65536, 44100 * 60, false));
    const std::size_t whole = minute.frame_offsets.size() - 1;  // the last one is short
    const std::size_t frames = static_cast<std::size_t>(minutes * 60.0 * 44100 / 65536);
    std::vector<std::uint8_t> bytes(minute.bytes.begin(), minute.bytes.begin() + static_cast<long>(minute.metadata_end));
    for (std::size_t k = 0; k < frames; ++k) {
        const std::size_t from = minute.frame_offsets[k % whole];
        const std::size_t end = minute.frame_offsets[k % whole + 1];
        // Sync and codes, the frame number (UTF-8 coded), the block size and
        // the CRC-8, then the subframes as they stand.
        const std::size_t number_bytes = minute.bytes[from + 4] < 0x80 ? 1 : minute.bytes[from + 4] < 0xE0 ? 2 : 3;
        std::vector<std::uint8_t> header(minute.bytes.begin() + static_cast<long>(from),
                                         minute.bytes.begin() + static_cast<long>(from + 4));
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
        header.push_back(minute.bytes[from + 4 + number_bytes]);
        header.push_back(minute.bytes[from + 5 + number_bytes]);
        header.push_back(frame_header_crc8(header.data(), static_cast<std::uint32_t>(header.size())));
        const std::size_t start = bytes.size();
        bytes.insert(bytes.end(), header.begin(), header.end());
        bytes.insert(bytes.end(), minute.bytes.begin() + static_cast<long>(from + header.size() - number_bytes +
                                                                            (k < 0x80 ? 1 : k < 0x800 ? 2 : 3)),
                     minute.bytes.begin() + static_cast<long>(end));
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
        const std::vector<std::uint8_t> bytes = make_input(kInputs[0], 10, 5, stated);
        std::vector<double> times;
        std::int32_t calls = 0;
        std::uint64_t read = 0;
        double duration = 0;
        for (int i = 0; i < 51; ++i) {
            standin::MediaFile file;
            const double t = now();
            if (file.open_memory(bytes.data(), bytes.size()) != standin::OpenStatus::kOk) {
                std::fprintf(stderr, "bench: the plugin could not open the input\n");
                std::exit(1);
            }
            times.push_back((now() - t) * 1000.0);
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
    const pid_t pid = fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        execl(plghost.c_str(), plghost.c_str(), "decode", file.c_str(), "-o", "/dev/null", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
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
        std::printf("%-9.0f %10.1f %12.3f %14.4f %14ld\n", minutes, file_bytes / 1e6, median(runs),
                    median(runs) / minutes, peak);
        std::remove(path.c_str());
    }
}

const Input* find_input(const std::string& name) {
    for (const Input& in : kInputs) {
        if (name == in.name) {
            return &in;
        }
    }
    return nullptr;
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
    bool endurance = false;
    bool samples = false;
    bool open_only = false;
    bool seek_only = false;
    bool foreign_only = false;
    int cycles = 10000;
    for (int i = 1; i < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--endurance") {
            endurance = true;
            --i;  // takes no value
        } else if (a == "--open") {
            open_only = true;
            --i;
        } else if (a == "--seek") {
            seek_only = true;
            --i;
        } else if (a == "--foreign") {
            foreign_only = true;
            --i;
        } else if (a == "--samples") {
            samples = true;
            --i;
        } else if (i + 1 >= argc) {
            std::fprintf(stderr, "bench: %s needs a value\n", a.c_str());
            return 2;
        } else if (a == "--cycles") {
            cycles = std::max(1, std::atoi(argv[i + 1]));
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
        fixture::write_file(write_input, make_input(*shape, minutes));
        return 0;
    }
    if (samples) {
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
    if (endurance) {
        endurance_figures(cycles);
        return 0;
    }
    if (open_only) {
        open_figures();
        return 0;
    }
    if (seek_only) {
        seek_figures();
        return 0;
    }
    if (foreign_only) {
        foreign_figures();
        return 0;
    }
    decode_figures(rounds);
    seek_figures();
    open_figures();
    foreign_figures();
    endurance_figures(cycles);
    return 0;
}
