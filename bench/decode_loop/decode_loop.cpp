// The benchmark's bare decode loop, built against each libFLAC it compares:
// the DLL's own configuration for -m32 Linux, Debian's i386 libFLAC and the
// x86-64 one. The file is read into memory first; libFLAC decodes it from
// there, each frame interleaved as the plugin packs it.
//
//   decode_loop FILE            CPU seconds of the decode alone
//   decode_loop --digest FILE   a digest of every decoded sample, which every
//                               build must give alike
#include <FLAC/stream_decoder.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "decoder/pcm_pack.h"

namespace {

struct Loop {
    std::vector<std::uint8_t> bytes;
    std::size_t position = 0;
    std::vector<std::uint8_t> pcm = std::vector<std::uint8_t>(65535 * 8 * 2);
    bool digest = false;
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    std::uint64_t samples = 0;
};

FLAC__StreamDecoderReadStatus read(const FLAC__StreamDecoder*, FLAC__byte b[], size_t* n, void* d) {
    auto& s = *static_cast<Loop*>(d);
    const std::size_t left = s.bytes.size() - s.position;
    if (left == 0) {
        *n = 0;
        return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    *n = *n < left ? *n : left;
    std::memcpy(b, s.bytes.data() + s.position, *n);
    s.position += *n;
    return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderWriteStatus write(const FLAC__StreamDecoder*, const FLAC__Frame* f, const FLAC__int32* const ch[],
                                     void* d) {
    auto& s = *static_cast<Loop*>(d);
    const unsigned channels = f->header.channels;
    const unsigned n = f->header.blocksize;
    pack_pcm(ch, channels, n, f->header.bits_per_sample, s.pcm.data());
    s.samples += std::uint64_t{n} * channels;
    if (s.digest) {
        for (unsigned c = 0; c < channels; ++c) {
            for (unsigned i = 0; i < n; ++i) {
                const auto v = static_cast<std::uint32_t>(ch[c][i]);
                for (int k = 0; k < 32; k += 8) {
                    s.hash = (s.hash ^ ((v >> k) & 0xFF)) * 1099511628211ull;
                }
            }
        }
    }
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* d) {
    static_cast<Loop*>(d)->hash = 0;  // a build that finds an error gives no digest another matches
}

double cpu_now() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

bool read_file(const char* path, std::vector<std::uint8_t>* bytes) {
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) {
        return false;
    }
    std::uint8_t buffer[1 << 16];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) {
        bytes->insert(bytes->end(), buffer, buffer + n);
    }
    std::fclose(f);
    return !bytes->empty();
}

}  // namespace

int main(int argc, char** argv) {
    Loop loop;
    loop.digest = argc == 3 && std::string(argv[1]) == "--digest";
    if (argc != (loop.digest ? 3 : 2) || !read_file(argv[argc - 1], &loop.bytes)) {
        std::fprintf(stderr, "usage: decode_loop [--digest] FILE\n");
        return 2;
    }
    const double start = cpu_now();
    FLAC__StreamDecoder* d = FLAC__stream_decoder_new();
    const bool ok = d != nullptr &&
                    FLAC__stream_decoder_init_stream(d, read, nullptr, nullptr, nullptr, nullptr, write, nullptr, error,
                                                     &loop) == FLAC__STREAM_DECODER_INIT_STATUS_OK &&
                    FLAC__stream_decoder_process_until_end_of_stream(d);
    FLAC__stream_decoder_delete(d);
    const double seconds = cpu_now() - start;
    if (!ok || loop.samples == 0) {
        std::fprintf(stderr, "decode_loop: %s did not decode\n", argv[argc - 1]);
        return 1;
    }
    if (loop.digest) {
        std::printf("%016llx %llu\n", static_cast<unsigned long long>(loop.hash),
                    static_cast<unsigned long long>(loop.samples));
    } else {
        std::printf("%.6f\n", seconds);
    }
    return 0;
}
