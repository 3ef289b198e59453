// The stand-in host's format contexts, their streams and packets.
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "standin/ctformat/byte_reader.h"
#include "standin/ctformat/byte_stream_state.h"
#include "standin/ctformat/failure_switch.h"
#include "standin/ctformat/standin_format.h"

namespace {

// What the host keeps of one context besides the record itself.
struct ContextBook {
    std::vector<HostStream*> streams;
};

ContextBook* book_of(HostFormatContext* ctx) { return static_cast<ContextBook*>(ctx->host_private); }

// The switches and the count are the calling thread's, so that files played
// side by side on several threads do not share them.
standin::FailureSwitch& new_packet_failure() {
    static thread_local standin::FailureSwitch instance;
    return instance;
}

int& new_packet_calls() {
    static thread_local int count = 0;
    return count;
}

std::int32_t& new_packet_answer() {
    static thread_local std::int32_t answer = 0;
    return answer;
}

// size bytes (at least one) filled with kStandinFill, or null.
void* filled(std::size_t size) {
    void* p = std::malloc(size > 0 ? size : 1);
    if (p != nullptr) {
        std::memset(p, kStandinFill, size > 0 ? size : 1);
    }
    return p;
}

standin::FailureSwitch& new_stream_failure() {
    static thread_local standin::FailureSwitch instance;
    return instance;
}

}  // namespace

extern "C" HostFormatContext* standin_context_new(std::int32_t priv_data_size) {
    auto* ctx = static_cast<HostFormatContext*>(std::calloc(1, sizeof(HostFormatContext)));
    auto* seek = static_cast<HostSeekRecord*>(std::calloc(1, sizeof(HostSeekRecord)));
    auto* book = new (std::nothrow) ContextBook;
    void* priv = filled(priv_data_size > 0 ? static_cast<std::size_t>(priv_data_size) : 0);
    if (ctx == nullptr || seek == nullptr || book == nullptr || priv == nullptr) {
        std::free(ctx);
        std::free(seek);
        delete book;
        std::free(priv);
        return nullptr;
    }
    standin::reset_state(&ctx->byte_stream);  // closed until one is opened
    ctx->seek_record = seek;
    ctx->host_private = book;
    ctx->priv_data = priv;
    return ctx;
}

extern "C" void standin_context_free(HostFormatContext* ctx) {
    if (ctx == nullptr) {
        return;
    }
    if (ContextBook* book = book_of(ctx)) {
        for (HostStream* stream : book->streams) {
            std::free(stream);
        }
        delete book;
    }
    standin::discard_reader(&ctx->byte_stream);
    std::free(ctx->seek_record);
    std::free(ctx->priv_data);
    std::free(ctx);
}

extern "C" HostStream* standin_context_stream(HostFormatContext* ctx, int index) {
    ContextBook* book = book_of(ctx);
    if (book == nullptr || index < 0 || index >= static_cast<int>(book->streams.size())) {
        return nullptr;
    }
    return book->streams[static_cast<std::size_t>(index)];
}

extern "C" HostStream* host_new_stream(HostFormatContext* ctx, int id) {
    ContextBook* book = ctx != nullptr ? book_of(ctx) : nullptr;
    if (book == nullptr || new_stream_failure().should_fail()) {
        return nullptr;
    }
    auto* stream = static_cast<HostStream*>(filled(sizeof(HostStream)));
    if (stream == nullptr) {
        return nullptr;
    }
    stream->index = static_cast<std::int32_t>(book->streams.size());
    (void)id;  // stream ids are the host's; every stream here is numbered in order
    book->streams.push_back(stream);
    ctx->stream_count = static_cast<std::int32_t>(book->streams.size());
    return stream;
}

extern "C" int host_new_packet(HostPacket* packet, std::int32_t size) {
    ++new_packet_calls();
    if (packet == nullptr || size < 0 || new_packet_failure().should_fail()) {
        return -1;
    }
    standin_packet_free(packet);
    // At least one byte, so that an empty payload is still a valid pointer.
    const std::size_t bytes = size > 0 ? static_cast<std::size_t>(size) : 1;
    auto* data = new (std::nothrow) std::uint8_t[bytes];
    if (data == nullptr) {
        return -1;
    }
    std::memset(data, kStandinFill, bytes);
    packet->data = data;
    packet->capacity = size;
    std::memset(&packet->size, kStandinFill, sizeof packet->size);  // the demuxer's to store
    return new_packet_answer();
}

extern "C" void standin_packet_free(HostPacket* packet) {
    delete[] packet->data;
    packet->data = nullptr;
    packet->capacity = 0;
}

extern "C" void standin_fail_new_packet_at(int n) { new_packet_failure().fail_at(n); }

extern "C" void standin_fail_new_stream_at(int n) { new_stream_failure().fail_at(n); }

extern "C" void standin_new_packet_answer(std::int32_t answer) { new_packet_answer() = answer > 0 ? answer : 0; }

extern "C" int standin_new_packet_calls(void) { return new_packet_calls(); }
