/*
 * Runs the flac_decore entry points over a stream held in memory: one context is built around the
 * bytes, passed to each call, then closed and checked on destruction. The two helpers at the end
 * take PCM straight from a decoder instead.
 */
#include "tests/support/open_file.h"

#include <gtest/gtest.h>

#include "demux/entry_points.h"
#include "plugin/descriptors.h"
#include "standin/ctformat/standin_format.h"

namespace fixture {

OpenFile::OpenFile(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {
    ctx_ = standin_context_new(flac_decore_format.priv_data_size);
    // Points at the member, since the move has already emptied the parameter.
    standin_byte_open_memory(&ctx_->byte_stream, bytes_.data(), bytes_.size());
}

OpenFile::~OpenFile() {
    // Runs even when a test has closed already; that second close must also return 0 and leave one
    // release. The counts are read from the context, so it is freed last.
    EXPECT_EQ(close(), 0);
    EXPECT_EQ(releases(), 1);
    EXPECT_EQ(misuses(), 0);
    standin_packet_free(&packet_);
    standin_context_free(ctx_);
}

int OpenFile::open() { return flac_decore_read_header(ctx_, nullptr); }
int OpenFile::read() { return flac_decore_read_packet(ctx_, &packet_); }
int OpenFile::close() { return flac_decore_read_close(ctx_); }
std::vector<std::uint8_t> OpenFile::payload() const { return {packet_.data, packet_.data + packet_.size}; }
DecoreContext& OpenFile::decore() { return *static_cast<DecoreContext*>(ctx_->priv_data); }
int OpenFile::releases() const { return standin_byte_release_count(&ctx_->byte_stream); }
int OpenFile::misuses() const { return standin_byte_misuse_count(&ctx_->byte_stream); }

std::vector<std::uint8_t> rest_of(DecoreDecoder& decoder, std::size_t* packets) {
    std::vector<std::uint8_t> out;
    std::size_t n = 0;
    // Each packet is copied out before the next call; the packet current on entry is not included.
    while (decoder.next_packet()) {
        out.insert(out.end(), decoder.pcm(), decoder.pcm() + decoder.pcm_bytes());
        ++n;
    }
    if (packets != nullptr) {
        *packets = n;
    }
    return out;
}

std::vector<std::uint8_t> pcm_of(const DecoreDecoder& decoder) {
    return {decoder.pcm(), decoder.pcm() + decoder.pcm_bytes()};
}

}  // namespace fixture
