// What a host does with one file: probe every registered demuxer, open the
// file with the best, find the decoder its stream names, then read packets
// through that decoder, seek, and close.
#ifndef FLACDEC_STANDIN_DRIVER_MEDIA_FILE_H
#define FLACDEC_STANDIN_DRIVER_MEDIA_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/host_records.h"

namespace standin {

// The bytes the host gives the probes.
constexpr std::int32_t kProbeBytes = 2048;

enum class OpenStatus {
    kOk,
    kNoSuchFile,     // the file cannot be opened
    kNoMemory,       // the host could not allocate the file's context
    kNotRecognised,  // no demuxer scored above 0
    kOpenFailed,     // the demuxer's read header failed
    kNoStream,       // it opened but made no stream
    kNoDecoder,      // no registered decoder matches the stream, or its init failed
};

const char* describe(OpenStatus status);

// The best-scoring registered demuxer for the bytes, or null when none
// scores above 0.
const HostInputFormat* probe_formats(const std::uint8_t* data, std::int32_t size, int* best_score);

class MediaFile {
public:
    MediaFile() = default;
    ~MediaFile();
    MediaFile(const MediaFile&) = delete;
    MediaFile& operator=(const MediaFile&) = delete;

    OpenStatus open_file(const std::string& path);
    // The bytes stay the caller's and must outlive the file.
    OpenStatus open_memory(const std::uint8_t* data, std::size_t size);

    // The demuxer's read header result (0 when it opened).
    int header_result() const { return header_result_; }
    HostFormatContext* context() const { return ctx_; }
    HostStream* stream() const;
    const HostInputFormat* format() const { return format_; }

    // Reads one packet and decodes it, appending the output to *out. The
    // demuxer's result: the packet's size, or negative.
    int read_packet(std::vector<std::uint8_t>* out);
    // Passes the timestamp (units of 10 microseconds) to the demuxer's seek.
    int seek(std::int64_t timestamp);
    std::int64_t timestamp(std::int64_t position);
    // Closes the decoder and the demuxer and frees the context; also run by
    // the destructor.
    void close();

    // How the demuxer treated the byte stream, read at close: the number of
    // releases (1 when all is well) and of calls after the release.
    int stream_releases() const { return stream_releases_; }
    int stream_misuses() const { return stream_misuses_; }
    // The bytes the demuxer's reads stored, from the open to the close.
    std::uint64_t stream_bytes_read() const { return stream_bytes_read_; }

private:
    OpenStatus open_stream();

    HostFormatContext* ctx_ = nullptr;
    const HostInputFormat* format_ = nullptr;
    const HostCodec* codec_ = nullptr;
    HostCodecContext codec_ctx_{};
    HostPacket packet_{};
    std::vector<std::uint8_t> decoded_;
    int header_result_ = 0;
    bool demuxer_open_ = false;
    bool codec_open_ = false;
    int stream_releases_ = 0;
    int stream_misuses_ = 0;
    std::uint64_t stream_bytes_read_ = 0;
};

}  // namespace standin

#endif
