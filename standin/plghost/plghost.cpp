// plghost: a command-line host that loads a plugin module and uses it as the
// host media framework would.
//
//   plghost [--plugin PATH] list
//   plghost [--plugin PATH] probe FILE
//   plghost [--plugin PATH] info FILE
//   plghost [--plugin PATH] decode FILE -o OUT.wav [--seek SECONDS] [--bits 8|16] [--raw]
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <io.h>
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
#include "standin/plghost/stream_info_depth.h"
#include "standin/plghost/wav_writer.h"

namespace {

using standin::MediaFile;
using standin::OpenStatus;

// The host's seek unit: 10 microseconds.
constexpr double kSeekUnitsPerSecond = 100000.0;
// The largest blocksize encoders commonly use for rates up to 48 kHz.
constexpr std::uint32_t kLargestCommonBlock = 4608;

int usage() {
    std::fprintf(stderr,
                 "usage: plghost [--plugin PATH] list\n"
                 "       plghost [--plugin PATH] probe FILE\n"
                 "       plghost [--plugin PATH] info FILE\n"
                 "       plghost [--plugin PATH] decode FILE -o OUT.wav [--seek SECONDS] "
                 "[--bits 8|16] [--raw]\n");
    return 2;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "plghost: %s\n", message.c_str());
    return 1;
}

// ANSI (Windows-1252) text from the host's records, as UTF-8 for the terminal.
std::string ansi_to_utf8(const char* text, std::size_t capacity) {
    std::string out;
    for (std::size_t i = 0; i < capacity && text[i] != '\0'; ++i) {
        char16_t c = code_page_1252_char(static_cast<std::uint8_t>(text[i]));
        if (c == 0) {
            c = u'?';
        }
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
    const std::int64_t ms = microseconds / 1000;
    char text[64];
    std::snprintf(text, sizeof text, "%" PRId64 ":%02d:%02d.%03d", ms / 3600000,
                  static_cast<int>(ms / 60000 % 60), static_cast<int>(ms / 1000 % 60),
                  static_cast<int>(ms % 1000));
    return text;
}

void print_description(MediaFile& file) {
    const HostFormatContext* ctx = file.context();
    const HostStream* stream = file.stream();
    std::printf("format:      %s (%s)\n", file.format()->long_name, file.format()->name);
    std::printf("sample rate: %d Hz\n", stream->sample_rate);
    std::printf("channels:    %d\n", stream->channels);
    std::printf("duration:    %s\n", format_duration(ctx->duration).c_str());
    std::printf("title:       %s\n", ansi_to_utf8(ctx->title, kHostTagTextCapacity).c_str());
    std::printf("artist:      %s\n", ansi_to_utf8(ctx->artist, kHostTagTextCapacity).c_str());
    std::printf("album:       %s\n", ansi_to_utf8(ctx->album, kHostTagTextCapacity).c_str());
    std::printf("comment:     %s\n", ansi_to_utf8(ctx->comment, kHostTagTextCapacity).c_str());
    std::printf("year:        %d\n", ctx->year);
    std::printf("track:       %d\n", ctx->track);
    std::printf("genre:       %s\n", ansi_to_utf8(ctx->genre, kHostTagTextCapacity).c_str());
    std::fflush(stdout);
}

int open_or_fail(MediaFile& file, const std::string& path) {
    const OpenStatus status = file.open_file(path);
    if (status == OpenStatus::kOk) {
        return 0;
    }
    std::string message = path + ": " + standin::describe(status);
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
    if (int rc = open_or_fail(file, path)) {
        return rc;
    }
    print_description(file);
    return 0;
}

class Progress {
public:
    Progress(std::uint64_t expected) : expected_(expected), shown_(isatty(fileno(stderr)) != 0) {}
    void update(std::uint64_t done) {
        if (!shown_ || expected_ == 0) {
            return;
        }
        const int percent = static_cast<int>(done >= expected_ ? 100 : done * 100 / expected_);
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
    double seek_seconds = -1;
    int bits = 0;  // 0: as the file's STREAMINFO says
    bool raw = false;
};

int cmd_decode(const DecodeOptions& options) {
    MediaFile file;
    if (int rc = open_or_fail(file, options.input)) {
        return rc;
    }
    print_description(file);
    const HostStream* stream = file.stream();
    const std::uint32_t rate = static_cast<std::uint32_t>(stream->sample_rate);
    const std::uint32_t channels = static_cast<std::uint32_t>(stream->channels);
    const std::int64_t duration_us = file.context()->duration;
    double remaining_seconds = static_cast<double>(duration_us) / 1e6;
    if (options.seek_seconds >= 0) {
        file.seek(static_cast<std::int64_t>(std::llround(options.seek_seconds * kSeekUnitsPerSecond)));
        remaining_seconds -= options.seek_seconds;
    }
    const std::uint64_t expected_samples =
        remaining_seconds > 0 ? static_cast<std::uint64_t>(remaining_seconds * rate) * channels : 0;
    // The packets do not say their sample size; the file's STREAMINFO does:
    // 8-bit streams arrive as bytes, every other depth as 16-bit samples.
    // Only a file that does not begin with STREAMINFO leaves it to a guess.
    int bits = options.bits;
    if (bits == 0) {
        const unsigned depth = standin::stream_info_depth(options.input);
        bits = depth == 0 ? 0 : depth == 8 ? 8 : 16;
    }
    const bool guessed = bits == 0;

    standin::WavWriter wav;
    std::FILE* raw = nullptr;
    if (options.raw) {
        raw = std::fopen(options.output.c_str(), "wb");
        if (raw == nullptr) {
            return fail(options.output + ": cannot be written");
        }
    } else if (!wav.open(options.output, rate, channels, guessed ? 16 : bits)) {
        return fail(options.output + ": cannot be written");
    }

    Progress progress(expected_samples);
    std::vector<std::uint8_t> pcm;
    std::uint64_t written = 0;
    int packets = 0;
    int result = 0;
    for (;;) {
        pcm.clear();
        result = file.read_packet(&pcm);
        if (result < 0) {
            break;
        }
        ++packets;
        const bool ok = raw != nullptr ? std::fwrite(pcm.data(), 1, pcm.size(), raw) == pcm.size()
                                       : wav.write(pcm.data(), pcm.size());
        if (!ok) {
            return fail(options.output + ": write failed");
        }
        written += pcm.size();
        // While a guess is pending, 16-bit is the likelier depth.
        progress.update(written / (guessed ? 2 : static_cast<std::uint32_t>(bits / 8)));
    }
    progress.done();

    // The guess: the byte count against the samples the stream should hold,
    // about one byte per sample from an 8-bit source, two otherwise. After
    // a seek the first frame is skipped, so a frame's worth is allowed for.
    const std::uint64_t slack = expected_samples / 32 + std::uint64_t{kLargestCommonBlock} * channels;
    if (guessed) {
        const bool complete_as_8_bit = expected_samples > 0 && written + slack >= expected_samples &&
                                       written < expected_samples + expected_samples / 2;
        bits = complete_as_8_bit ? 8 : 16;
        if (written > 0) {
            std::fprintf(stderr, "plghost: the file does not begin with STREAMINFO; guessed %d-bit samples "
                                 "from the byte count (use --bits 8 or --bits 16 to say)\n", bits);
        }
    }
    bool closed = true;
    if (raw != nullptr) {
        closed = std::fclose(raw) == 0;
    } else {
        wav.set_bits(static_cast<std::uint32_t>(bits));
        closed = wav.finish();
    }
    if (!closed) {
        return fail(options.output + ": write failed");
    }
    const std::uint32_t bytes_per_sample = static_cast<std::uint32_t>(bits / 8);
    const double seconds = rate != 0 && channels != 0
                               ? static_cast<double>(written) / (rate * channels * bytes_per_sample)
                               : 0.0;
    if (result == -2) {
        return fail("the host could not allocate a packet after " + std::to_string(written) + " bytes");
    }
    // A seek resumes at its target sample, so even a seek into the last
    // frame gives a packet: none at all is a failure.
    if (packets == 0) {
        return fail(options.input + ": no audio could be decoded");
    }
    if (expected_samples > 0 && written / bytes_per_sample + slack < expected_samples) {
        char message[200];
        std::snprintf(message, sizeof message,
                      "decoding ended early: %d packets, %" PRIu64 " bytes (%.3f s of %.3f s at %d bits) written to %s",
                      packets, written, seconds, remaining_seconds, bits, options.output.c_str());
        return fail(message);
    }
    std::printf("decoded:     %d packets, %" PRIu64 " bytes, %.3f s, %d-bit, to %s\n", packets, written,
                seconds, bits, options.output.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string plugin_path = standin::default_plugin_path(argv[0]);
    std::vector<std::string> args;
    DecodeOptions decode;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--plugin" && has_value) {
            plugin_path = argv[++i];
        } else if (a == "-o" && has_value) {
            decode.output = argv[++i];
        } else if (a == "--seek" && has_value) {
            char* end = nullptr;
            decode.seek_seconds = std::strtod(argv[++i], &end);
            if (end == argv[i] || *end != '\0' || !(decode.seek_seconds >= 0)) {
                return fail(std::string("--seek wants a number of seconds, not '") + argv[i] + "'");
            }
        } else if (a == "--bits" && has_value) {
            decode.bits = std::atoi(argv[++i]);
            if (decode.bits != 8 && decode.bits != 16) {
                return fail("--bits is 8 or 16");
            }
        } else if (a == "--raw") {
            decode.raw = true;
        } else if (a.size() > 1 && a[0] == '-') {
            return usage();
        } else {
            args.push_back(a);
        }
    }
    if (args.empty()) {
        return usage();
    }

    standin::PluginLibrary plugin;
    std::string error;
    if (!plugin.load(plugin_path, &error)) {
        return fail(error);
    }
    const std::string& command = args[0];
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
        if (decode.output.empty()) {
            return fail("decode needs -o OUT.wav");
        }
        decode.input = args[1];
        return cmd_decode(decode);
    }
    return usage();
}
