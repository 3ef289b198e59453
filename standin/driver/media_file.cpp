/*
 * Plays one file the way a host program would: the demuxer with the best probe score gets a new
 * context and byte stream, its header read yields stream 0, and that stream's type and id select
 * the decoder. Packets then go from demuxer to decoder to the caller's buffer. The open functions
 * return at the first failure and leave what they made in the members; close(), which the
 * destructor also runs, uses the two open flags and ctx_ to tell what to undo.
 */
#include "standin/driver/media_file.h"

#include <cstdio>

#include "standin/ctcodec/standin_codec.h"
#include "standin/ctformat/standin_format.h"

namespace standin {

const char* describe(OpenStatus status) {
    switch (status) {
        case OpenStatus::kOk:
            return "opened";
        case OpenStatus::kNoSuchFile:
            return "no such file, or it cannot be read";
        case OpenStatus::kNoMemory:
            return "out of memory for the file's context";
        case OpenStatus::kNotRecognised:
            return "not a FLAC file: no demuxer recognised it";
        case OpenStatus::kOpenFailed:
            return "the demuxer could not open it";
        case OpenStatus::kNoStream:
            return "the demuxer made no stream";
        case OpenStatus::kNoDecoder:
            return "no decoder for its stream";
    }
    // Reached only by a value outside the enumerators handled above.
    return "unknown";
}

// The highest score wins, and a tie stays with the demuxer registered first because the comparison
// is strict: scores 1, 100, 100 pick the second. A score of 0 or less never wins, so the result is
// null when nothing recognises the data.
const HostInputFormat* probe_formats(const std::uint8_t* data, std::int32_t size, int* best_score) {
    HostProbeData probe{};
    probe.buf = data;
    probe.buf_size = size;
    const HostInputFormat* best = nullptr;
    int best_seen = 0;
    for (int i = 0; i < standin_input_format_count(); ++i) {
        const HostInputFormat* format = standin_input_format_at(i);
        if (format->probe == nullptr) {
            continue;
        }
        const int score = format->probe(&probe);
        if (score > best_seen) {
            best_seen = score;
            best = format;
        }
    }
    if (best_score != nullptr) {
        *best_score = best_seen;
    }
    return best;
}

MediaFile::~MediaFile() { close(); }

// The head is read through a separate FILE, closed before the byte stream opens, so probing does
// not move the position the demuxer starts from. A file shorter than kProbeBytes is probed with
// just the bytes it has.
OpenStatus MediaFile::open_file(const std::string& path) {
    std::vector<std::uint8_t> head(kProbeBytes);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return OpenStatus::kNoSuchFile;
    }
    const std::size_t got = std::fread(head.data(), 1, head.size(), file);
    std::fclose(file);
    format_ = probe_formats(head.data(), static_cast<std::int32_t>(got), nullptr);
    if (format_ == nullptr) {
        return OpenStatus::kNotRecognised;
    }
    ctx_ = standin_context_new(format_->priv_data_size);
    if (ctx_ == nullptr) {
        return OpenStatus::kNoMemory;
    }
    if (standin_byte_open_file(&ctx_->byte_stream, path.c_str()) != 0) {
        return OpenStatus::kNoSuchFile;
    }
    return open_stream();
}

// The bytes are not copied, so data must stay valid until close().
OpenStatus MediaFile::open_memory(const std::uint8_t* data, std::size_t size) {
    // The cap is applied before narrowing to 32 bits; a 5 GiB block, cast directly, would turn
    // into 1 GiB.
    const std::int32_t probe_size =
        static_cast<std::int32_t>(size < static_cast<std::size_t>(kProbeBytes) ? size : kProbeBytes);
    format_ = probe_formats(data, probe_size, nullptr);
    if (format_ == nullptr) {
        return OpenStatus::kNotRecognised;
    }
    ctx_ = standin_context_new(format_->priv_data_size);
    if (ctx_ == nullptr) {
        return OpenStatus::kNoMemory;
    }
    standin_byte_open_memory(&ctx_->byte_stream, data, size);
    return open_stream();
}

OpenStatus MediaFile::open_stream() {
    ctx_->input_format = format_;
    demuxer_open_ = true;  // from here on the demuxer's close must run, also after a failure
    header_result_ = format_->read_header(ctx_, nullptr);
    if (header_result_ < 0) {
        return OpenStatus::kOpenFailed;
    }
    HostStream* s = stream();
    if (s == nullptr) {
        return OpenStatus::kNoStream;
    }
    codec_ = standin_find_codec(s->codec_type, s->codec_id);
    if (codec_ == nullptr) {
        return OpenStatus::kNoDecoder;
    }
    codec_ctx_ = HostCodecContext{};
    codec_ctx_.channels = s->channels;
    // Set before init so that close() also runs the decoder's close and releases the frame after a
    // failed init.
    codec_open_ = true;
    if (codec_->init(&codec_ctx_) < 0) {
        return OpenStatus::kNoDecoder;
    }
    return OpenStatus::kOk;
}

HostStream* MediaFile::stream() const {
    return ctx_ != nullptr ? standin_context_stream(ctx_, 0) : nullptr;
}

// The packet is reused: host_new_packet frees the previous payload before giving a new one. With a
// null out the packet is read but not decoded, and a negative result leaves out untouched.
int MediaFile::read_packet(std::vector<std::uint8_t>* out) {
    if (!demuxer_open_) {
        return -1;
    }
    const int result = format_->read_packet(ctx_, &packet_);
    if (result < 0) {
        return result;
    }
    if (codec_ != nullptr && out != nullptr) {
        // The decoder cannot learn the output's capacity: give it the packet's size.
        decoded_.resize(static_cast<std::size_t>(packet_.size));
        std::int32_t produced = 0;
        codec_->decode(&codec_ctx_, decoded_.data(), &produced, packet_.data, packet_.size);
        out->insert(out->end(), decoded_.begin(), decoded_.begin() + produced);
    }
    return result;
}

int MediaFile::seek(std::int64_t timestamp) {
    if (!demuxer_open_ || format_->read_seek == nullptr) {
        return -1;
    }
    return format_->read_seek(ctx_, 0, timestamp);
}

// The demuxer gets the address of this function's own copy, so a position it changes does not
// reach the caller.
std::int64_t MediaFile::timestamp(std::int64_t position) {
    if (!demuxer_open_ || format_->read_timestamp == nullptr) {
        return 0;
    }
    return format_->read_timestamp(ctx_, 0, &position, 0);
}

// The decoder goes first, its frame released after its close, then the demuxer, which still needs
// the context. A second call finds the flags cleared and ctx_ null, and keeps the saved counts.
void MediaFile::close() {
    if (codec_open_) {
        codec_->close(&codec_ctx_);
        standin_frame_free(codec_ctx_.coded_frame);
        codec_ctx_.coded_frame = nullptr;
        codec_open_ = false;
    }
    if (demuxer_open_) {
        format_->read_close(ctx_);
        demuxer_open_ = false;
    }
    standin_packet_free(&packet_);
    // The counts live inside the context, so they are copied before it is freed, and after
    // read_close so that a release made there is included.
    if (ctx_ != nullptr) {
        stream_releases_ = standin_byte_release_count(&ctx_->byte_stream);
        stream_misuses_ = standin_byte_misuse_count(&ctx_->byte_stream);
        stream_bytes_read_ = standin_byte_bytes_read(&ctx_->byte_stream);
    }
    standin_context_free(ctx_);
    ctx_ = nullptr;
}

}  // namespace standin
