// plghost: a command-line host that loads a plugin module and uses it as the
// host media framework would.
//
//   plghost [--plugin PATH] list
//   plghost [--plugin PATH] probe FILE
//   plghost [--plugin PATH] info FILE
//   plghost [--plugin PATH] decode FILE -o OUT.wav [--seek SECONDS] [--raw]
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <io.h>
// Progress uses the POSIX names, which the Windows runtime spells with a leading underscore.
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

#include "platform/code_page_1252.h"
#include "standin/ctcodec/standin_codec.h"
#include "standin/ctformat/standin_format.h"
#include "standin/driver/media_file.h"
#include "standin/driver/plugin_library.h"
#include "standin/plghost/stream_info.h"
#include "standin/plghost/wav_writer.h"

namespace {

using standin::MediaFile;
using standin::OpenStatus;

// The host's seek unit: 10 microseconds.
constexpr double kSeekUnitsPerSecond = 100000.0;

// Exit code 2 marks a command line that was not understood; fail returns 1 for a request that was
// understood but did not succeed.
int usage() {
    std::fprintf(stderr,
                 "usage: plghost [--plugin PATH] list\n"
                 "       plghost [--plugin PATH] probe FILE\n"
                 "       plghost [--plugin PATH] info FILE\n"
                 "       plghost [--plugin PATH] decode FILE -o OUT.wav [--seek SECONDS] [--raw]\n");
    return 2;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "plghost: %s\n", message.c_str());
    return 1;
}

// ANSI (Windows-1252) text from the host's records, as UTF-8 for the terminal.
std::string ansi_to_utf8(const char* text, std::size_t capacity) {
    std::string out;
    // The capacity bounds the scan because a field filled to its last byte need not have a
    // terminator.
    for (std::size_t i = 0; i < capacity && text[i] != '\0'; ++i) {
        char16_t c = code_page_1252_char(static_cast<std::uint8_t>(text[i]));
        // The loop has already stopped at a terminator, so a 0 here is the table's answer for a
        // byte and is shown as a question mark.
        if (c == 0) {
            c = u'?';
        }
        // One to three UTF-8 bytes cover every char16_t value this table can give. Byte 0xE9 is
        // U+00E9 and becomes C3 A9; byte 0x80 is the euro sign, U+20AC, and becomes E2 82 AC.
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string format_duration(std::int64_t microseconds) {
    // Whole milliseconds, rounded down: 3725045999 microseconds are 3725045 ms, printed as
    // 1:02:05.045. Hours are not wrapped into days.
    const std::int64_t ms = microseconds / 1000;
    char text[64];
    std::snprintf(text, sizeof text, "%" PRId64 ":%02d:%02d.%03d", ms / 3600000,
                  static_cast<int>(ms / 60000 % 60), static_cast<int>(ms / 1000 % 60),
                  static_cast<int>(ms % 1000));
    return text;
}

// A stream that does not state its length has it measured by the plugin,
// or has none the host can know.
void print_description(MediaFile& file, const standin::StreamInfo& info) {
    const HostFormatContext* ctx = file.context();
    const HostStream* stream = file.stream();
    std::printf("format:      %s (%s)\n", file.format()->long_name, file.format()->name);
    std::printf("sample rate: %d Hz\n", stream->sample_rate);
    std::printf("channels:    %d\n", stream->channels);
    // The plugin's duration is called measured only when STREAMINFO was found and gives no total.
    // If STREAMINFO was not found, the last branch prints the duration without saying where it
    // came from.
    if (info.found && info.total_samples == 0 && ctx->duration > 0) {
        std::printf("duration:    %s (measured: the stream does not state it)\n", format_duration(ctx->duration).c_str());
    } else if (info.found && info.total_samples == 0) {
        std::printf("duration:    unknown (the stream does not state it)\n");
    } else {
        std::printf("duration:    %s\n", format_duration(ctx->duration).c_str());
    }
    std::printf("title:       %s\n", ansi_to_utf8(ctx->title, kHostTagTextCapacity).c_str());
    std::printf("artist:      %s\n", ansi_to_utf8(ctx->artist, kHostTagTextCapacity).c_str());
    std::printf("album:       %s\n", ansi_to_utf8(ctx->album, kHostTagTextCapacity).c_str());
    std::printf("comment:     %s\n", ansi_to_utf8(ctx->comment, kHostTagTextCapacity).c_str());
    std::printf("year:        %d\n", ctx->year);
    std::printf("track:       %d\n", ctx->track);
    std::printf("genre:       %s\n", ansi_to_utf8(ctx->genre, kHostTagTextCapacity).c_str());
    // Progress and errors go to stderr; flushing now keeps this description ahead of them when
    // both streams reach the same terminal.
    std::fflush(stdout);
}

int open_or_fail(MediaFile& file, const std::string& path) {
    const OpenStatus status = file.open_file(path);
    if (status == OpenStatus::kOk) {
        return 0;
    }
    std::string message = path + ": " + standin::describe(status);
    // Only this status means that read_header itself failed, so only here does its result explain
    // anything.
    if (status == OpenStatus::kOpenFailed) {
        message += " (result " + std::to_string(file.header_result()) + ")";
    }
    return fail(message);
}

int cmd_list() {
    std::printf("demuxers:\n");
    for (int i = 0; i < standin_input_format_count(); ++i) {
        const HostInputFormat* f = standin_input_format_at(i);
        std::printf("  %s: %s (private data %d bytes)\n", f->name, f->long_name, f->priv_data_size);
    }
    std::printf("decoders:\n");
    for (int i = 0; i < standin_codec_count(); ++i) {
        const HostCodec* c = standin_codec_at(i);
        std::printf("  %s: type %d, id 0x%08X\n", c->name, c->type, c->id);
    }
    return 0;
}

int cmd_probe(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return fail(path + ": no such file, or it cannot be read");
    }
    // The same number of bytes as MediaFile gives its probes, so the scores printed are the ones
    // that decide which demuxer opens the file.
    std::vector<std::uint8_t> head(standin::kProbeBytes);
    const std::size_t got = std::fread(head.data(), 1, head.size(), f);
    std::fclose(f);
    HostProbeData probe{};
    probe.buf = head.data();
    probe.buf_size = static_cast<std::int32_t>(got);
    std::printf("%s: %zu bytes probed\n", path.c_str(), got);
    for (int i = 0; i < standin_input_format_count(); ++i) {
        const HostInputFormat* format = standin_input_format_at(i);
        std::printf("  %s: score %d\n", format->name, format->probe(&probe));
    }
    return 0;
}

int cmd_info(const std::string& path) {
    MediaFile file;
    // A non-zero code has already been reported. Returning destroys the MediaFile, which closes
    // whatever part of it was opened.
    if (int rc = open_or_fail(file, path)) {
        return rc;
    }
    print_description(file, standin::read_stream_info(path));
    return 0;
}

// A 40-column bar on stderr, redrawn in place with a carriage return. It is drawn only on a
// terminal, so redirected output does not fill with bars. Both counts are in samples of all
// channels.
class Progress {
public:
    Progress(std::uint64_t expected) : expected_(expected), shown_(isatty(fileno(stderr)) != 0) {}
    void update(std::uint64_t done) {
        // An expected count of 0 means the length is unknown, and it would also be a division by
        // zero below.
        if (!shown_ || expected_ == 0) {
            return;
        }
        // Capped at 100, since a stream may deliver more than its duration promised, and the bar
        // buffer has room for just 40 marks. With 1000 expected, 250 done is 25%, or 10 marks.
        const int percent = static_cast<int>(done >= expected_ ? 100 : done * 100 / expected_);
        // Redrawing only when the percentage changes limits the output to about a hundred lines,
        // however many packets there are.
        if (percent == last_) {
            return;
        }
        last_ = percent;
        char bar[41];
        std::memset(bar, ' ', 40);
        std::memset(bar, '#', static_cast<std::size_t>(percent * 40 / 100));
        bar[40] = '\0';
        std::fprintf(stderr, "\r[%s] %3d%%", bar, percent);
    }
    void done() {
        // last_ is still -1 when no bar was drawn, and then there is no line to end.
        if (shown_ && last_ >= 0) {
            std::fprintf(stderr, "\n");
        }
    }

private:
    std::uint64_t expected_;
    bool shown_;
    int last_ = -1;
};

struct DecodeOptions {
    std::string input;
    std::string output;
    // Negative means no seek was asked for. 0 is a real request and does call the demuxer's seek.
    double seek_seconds = -1;
    bool raw = false;
};

// What the packets hold, and how much of it the file should give.
struct Expectation {
    std::uint32_t rate = 0;
    std::uint32_t channels = 0;
    std::uint32_t bits = 16;              // 8-bit streams arrive as bytes, every other depth as 16 bits
    std::uint32_t max_block_size = 0;     // samples
    double seconds = 0;                   // from the plugin's duration, less the seek point
    std::uint64_t samples = 0;            // the same, in samples of all channels

    std::uint32_t bytes_per_sample() const { return bits / 8; }
};

Expectation expect_from(const MediaFile& file, const standin::StreamInfo& info, double seek_seconds) {
    Expectation e;
    e.rate = static_cast<std::uint32_t>(file.stream()->sample_rate);
    e.channels = static_cast<std::uint32_t>(file.stream()->channels);
    e.bits = info.bits_per_sample == 8 ? 8 : 16;
    // 0 or 1 in STREAMINFO: blocks longer than its field can state.
    e.max_block_size = info.max_block_size > 1 ? info.max_block_size : 65536;
    e.seconds = static_cast<double>(file.context()->duration) / 1e6 - (seek_seconds >= 0 ? seek_seconds : 0);
    // Truncated to whole sample frames before multiplying by the channels: 10 s at 44100 Hz stereo
    // with a seek to 4 s leaves 6 s, so 264600 frames and 529200 samples. A seek at or past the
    // end gives 0, which turns off both the progress bar and the check for an early end;
    // converting a negative double to unsigned would be undefined.
    e.samples = e.seconds > 0 ? static_cast<std::uint64_t>(e.seconds * e.rate) * e.channels : 0;
    return e;
}

// Where the PCM goes: a WAV file, or the bytes as delivered.
class PcmOutput {
public:
    bool open(const DecodeOptions& options, const Expectation& e) {
        // This choice holds for the whole run: write and close look only at whether raw_ is set to
        // know which of the two outputs is in use.
        if (options.raw) {
            raw_ = std::fopen(options.output.c_str(), "wb");
            return raw_ != nullptr;
        }
        return wav_.open(options.output, e.rate, e.channels, e.bits);
    }
    bool write(const std::vector<std::uint8_t>& pcm) {
        return raw_ != nullptr ? std::fwrite(pcm.data(), 1, pcm.size(), raw_) == pcm.size()
                               : wav_.write(pcm.data(), pcm.size());
    }
    bool close() {
        if (raw_ == nullptr) {
            return wav_.finish();
        }
        // fclose writes out what is still buffered, so a full disk may show only here. raw_ is
        // cleared even on failure, because the handle is gone either way and the destructor must
        // not close it again.
        const bool closed = std::fclose(raw_) == 0;
        raw_ = nullptr;
        return closed;
    }
    ~PcmOutput() {
        if (raw_ != nullptr) {
            std::fclose(raw_);
        }
    }

private:
    standin::WavWriter wav_;
    std::FILE* raw_ = nullptr;
};

struct Played {
    int packets = 0;
    std::uint64_t bytes = 0;
    int result = 0;  // the packet read that ended it
    bool write_failed = false;
};

// Reads, writes and counts packets until a read gives a negative result or a write fails. A
// negative result ends a complete stream and a broken one alike, so report judges by the amount
// delivered.
Played play_packets(MediaFile& file, PcmOutput& output, const Expectation& e) {
    Progress progress(e.samples);
    Played played;
    std::vector<std::uint8_t> pcm;
    for (;;) {
        // read_packet appends, so without this each write would repeat all the earlier packets.
        // The vector keeps its memory for the next one.
        pcm.clear();
        played.result = file.read_packet(&pcm);
        if (played.result < 0) {
            break;
        }
        ++played.packets;
        if (!output.write(pcm)) {
            played.write_failed = true;
            break;
        }
        // Counted only after the write succeeded, so the total is what was handed to the output.
        played.bytes += pcm.size();
        progress.update(played.bytes / e.bytes_per_sample());
    }
    progress.done();
    return played;
}

int report(const Played& played, const Expectation& e, const DecodeOptions& options) {
    // Bytes over bytes per second: 176400 bytes of 16-bit stereo at 44100 Hz are 1 second. A zero
    // rate or channel count gives 0 instead of a division by zero.
    const double seconds = e.rate != 0 && e.channels != 0
                               ? static_cast<double>(played.bytes) / (e.rate * e.channels * e.bytes_per_sample())
                               : 0.0;
    // Tested before the packet count, so that running out of memory on the very first packet is
    // not reported as undecodable audio.
    if (played.result == -2) {
        return fail("the host could not allocate a packet after " + std::to_string(played.bytes) + " bytes");
    }
    // A seek resumes at its target sample, so even a seek into the last
    // frame gives a packet: none at all is a failure.
    if (played.packets == 0) {
        return fail(options.input + ": no audio could be decoded");
    }
    // The duration is rounded down to microseconds, and a damaged frame's
    // place is delivered as silence: a block's worth is allowed for.
    const std::uint64_t slack = e.samples / 32 + std::uint64_t{e.max_block_size} * e.channels;
    // With 529200 samples expected in stereo blocks of 4096, the slack is 16537 + 8192 = 24729, so
    // fewer than 504471 samples count as an early end. The slack is added on the left because
    // subtracting it from a short stream's total would wrap below zero. Without a known length
    // there is nothing to compare.
    if (e.samples > 0 && played.bytes / e.bytes_per_sample() + slack < e.samples) {
        char message[200];
        std::snprintf(message, sizeof message,
                      "decoding ended early: %d packets, %" PRIu64 " bytes (%.3f s of %.3f s at %u bits) written to %s",
                      played.packets, played.bytes, seconds, e.seconds, e.bits, options.output.c_str());
        return fail(message);
    }
    std::printf("decoded:     %d packets, %" PRIu64 " bytes, %.3f s, %u-bit, to %s\n", played.packets, played.bytes,
                seconds, e.bits, options.output.c_str());
    return 0;
}

// The input is opened and described before the output is created, so an input that cannot be
// opened leaves an existing output file untouched.
int cmd_decode(const DecodeOptions& options) {
    MediaFile file;
    if (int rc = open_or_fail(file, options.input)) {
        return rc;
    }
    // The packets do not say their sample size; the file's STREAMINFO does.
    const standin::StreamInfo info = standin::read_stream_info(options.input);
    print_description(file, info);
    if (options.seek_seconds >= 0) {
        // 1.5 seconds become 150000 units. Rounding keeps a product just below a whole number from
        // losing a unit.
        file.seek(static_cast<std::int64_t>(std::llround(options.seek_seconds * kSeekUnitsPerSecond)));
    }
    const Expectation expected = expect_from(file, info, options.seek_seconds);
    PcmOutput output;
    if (!output.open(options, expected)) {
        return fail(options.output + ": cannot be written");
    }
    const Played played = play_packets(file, output, expected);
    // close stands first so that it runs even after a failed write; the other order would skip it.
    if (!output.close() || played.write_failed) {
        return fail(options.output + ": write failed");
    }
    return report(played, expected, options);
}

}  // namespace

// Options may stand before or after the command, and the last of a repeated option wins. The whole
// line is parsed before the plugin is loaded, so a bad option is refused without running any
// plugin code.
int main(int argc, char** argv) {
    std::string plugin_path = standin::default_plugin_path(argv[0]);
    std::vector<std::string> args;
    DecodeOptions decode;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that lacks its value matches none of the branches that need one and falls
        // through to the usage text.
        const bool has_value = i + 1 < argc;
        if (a == "--plugin" && has_value) {
            plugin_path = argv[++i];
        } else if (a == "-o" && has_value) {
            decode.output = argv[++i];
        } else if (a == "--seek" && has_value) {
            char* end = nullptr;
            decode.seek_seconds = std::strtod(argv[++i], &end);
            // i already points at the value here. Text without a number, or with something after
            // it such as "12s", is refused. The negated comparison refuses NaN as well as
            // negatives, so a value from the command line cannot be mistaken for the -1 that means
            // no seek.
            if (end == argv[i] || *end != '\0' || !(decode.seek_seconds >= 0)) {
                return fail(std::string("--seek wants a number of seconds, not '") + argv[i] + "'");
            }
        } else if (a == "--raw") {
            decode.raw = true;
        } else if (a.size() > 1 && a[0] == '-') {
            // A lone "-" is one character long, so it does not come here and is kept as a plain
            // argument.
            return usage();
        } else {
            args.push_back(a);
        }
    }
    if (args.empty()) {
        return usage();
    }

    // Lives until main returns, after the command's own MediaFile is gone, so the demuxer and
    // decoder are closed while their code is still loaded.
    standin::PluginLibrary plugin;
    std::string error;
    if (!plugin.load(plugin_path, &error)) {
        return fail(error);
    }
    const std::string& command = args[0];
    // Each command also checks the number of arguments, so a missing or extra file name ends in
    // the usage text at the bottom.
    if (command == "list" && args.size() == 1) {
        return cmd_list();
    }
    if (command == "probe" && args.size() == 2) {
        return cmd_probe(args[1]);
    }
    if (command == "info" && args.size() == 2) {
        return cmd_info(args[1]);
    }
    if (command == "decode" && args.size() == 2) {
        // -o is parsed for every command but required only here, before the input is touched.
        if (decode.output.empty()) {
            return fail("decode needs -o OUT.wav");
        }
        decode.input = args[1];
        return cmd_decode(decode);
    }
    return usage();
}
