// A file in memory opened through the demuxer's entry points, as a host
// opens one: a stand-in context of the size the descriptor names, the
// host's byte stream over the bytes, read header, packets, close. The one
// wrapper of an open file for the tests that call the entry points or the
// decoder behind them directly; the end-to-end tests go through the module
// (plugin_session.h, player.h).
#ifndef FLACDEC_TESTS_SUPPORT_OPEN_FILE_H
#define FLACDEC_TESTS_SUPPORT_OPEN_FILE_H

#include <cstdint>
#include <vector>

#include "demux/decore_context.h"
#include "decoder/decore_decoder.h"
#include "host/host_records.h"

namespace fixture {

class OpenFile {
public:
    explicit OpenFile(std::vector<std::uint8_t> bytes);
    // Closes the file (a second close does nothing), then expects its byte
    // stream released once and never used after that.
    ~OpenFile();
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    int open();   // read header's result
    int read();   // read packet's result; the packet is kept
    int close();  // close's result
    std::vector<std::uint8_t> payload() const;
    HostPacket& packet() { return packet_; }
    HostFormatContext& ctx() { return *ctx_; }
    DecoreContext& decore();
    // The open file's decoder; there is one once read header has made it.
    DecoreDecoder& decoder() { return *decore().decoder; }
    int releases() const;
    int misuses() const;

private:
    std::vector<std::uint8_t> bytes_;
    HostFormatContext* ctx_;
    HostPacket packet_{};
};

// What the decoder delivers from where it stands to the end, each packet
// after the last; their count in *packets.
std::vector<std::uint8_t> rest_of(DecoreDecoder& decoder, std::size_t* packets = nullptr);
// The packet the decoder last made ready.
std::vector<std::uint8_t> pcm_of(const DecoreDecoder& decoder);

}  // namespace fixture

#endif
