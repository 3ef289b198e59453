// FlacStream: libFLAC's stream decoder reading through the byte source. It
// owns the libFLAC decoder and turns libFLAC's I/O callbacks into host
// calls. Whether libFLAC may use the source at a given moment, how much it
// may read, and what becomes of what it decodes belong to its listener,
// which it asks and tells through one interface.
#ifndef FLACDEC_DECODER_FLAC_STREAM_H
#define FLACDEC_DECODER_FLAC_STREAM_H

#include <FLAC++/decoder.h>

#include <cstddef>
#include <cstdint>

class ByteSource;

class FlacStream final : public FLAC::Decoder::Stream {
public:
    class Listener {
    public:
        // Whether libFLAC may read, seek, tell or ask for the length now.
        virtual bool source_open() const = 0;
        // How many of asked (at least 1) bytes libFLAC may read now; 0
        // refuses the read. Asked only while the source is open.
        virtual std::size_t read_allowance(std::size_t asked) = 0;
        // The length libFLAC is told, of the source's length.
        virtual std::uint64_t stream_length(std::uint64_t length) const = 0;
        // The bytes a read stored, before libFLAC sees them; the listener
        // may rewrite them.
        virtual void bytes_read(FLAC__byte* bytes, std::uint32_t count) = 0;
        // A host call failed, or a read stored nothing before the end: asked
        // again the host would only fail again.
        virtual void host_failed() = 0;

        virtual ::FLAC__StreamDecoderWriteStatus frame(const ::FLAC__Frame* frame,
                                                       const FLAC__int32* const buffer[]) = 0;
        virtual void metadata(const ::FLAC__StreamMetadata& block) = 0;
        virtual void error(::FLAC__StreamDecoderErrorStatus status) = 0;

    protected:
        ~Listener() = default;
    };

    // Offsets from here on cannot be passed to the host's 32-bit seek.
    static constexpr std::uint64_t kLargestOffset = 0x7FFFFFFF;
    static constexpr std::uint32_t kMostShownBytes = 42;

    FlacStream(ByteSource& source, Listener& listener) : source_(source), listener_(&listener) {}

    // Has libFLAC read count bytes of the plugin's own (at most
    // kMostShownBytes: a marker and a STREAMINFO the open made) before the
    // source's bytes from where the source stands: to libFLAC they stand
    // there, and every position after them is the source's plus count;
    // get_decode_position() gives the source's. Called before init().
    void show(const std::uint8_t* bytes, std::uint32_t count);
    // The shown bytes read again from the first, for another init().
    void show_again() { shown_at_ = 0; }
    bool get_decode_position(FLAC__uint64* position) const override;

    // Has another listener hear libFLAC until the scope ends.
    class ListenerScope {
    public:
        ListenerScope(FlacStream& stream, Listener& listener) : stream_(stream), outer_(stream.listener_) {
            stream.listener_ = &listener;
        }
        ~ListenerScope() { stream_.listener_ = outer_; }
        ListenerScope(const ListenerScope&) = delete;
        ListenerScope& operator=(const ListenerScope&) = delete;

    private:
        FlacStream& stream_;
        Listener* outer_;
    };

    // libFLAC's Ogg decoding asks for no end of the stream before a read:
    // from here on a read at the end tells it so.
    void end_by_read() { end_by_read_ = true; }

private:
    ::FLAC__StreamDecoderReadStatus read_callback(FLAC__byte buffer[], size_t* bytes) noexcept override;
    ::FLAC__StreamDecoderSeekStatus seek_callback(FLAC__uint64 absolute_byte_offset) noexcept override;
    ::FLAC__StreamDecoderTellStatus tell_callback(FLAC__uint64* absolute_byte_offset) noexcept override;
    ::FLAC__StreamDecoderLengthStatus length_callback(FLAC__uint64* stream_length) noexcept override;
    // True while the source is closed to libFLAC, so that it stops.
    bool eof_callback() noexcept override;
    ::FLAC__StreamDecoderWriteStatus write_callback(const ::FLAC__Frame* frame,
                                                    const FLAC__int32* const buffer[]) noexcept override {
        return listener_->frame(frame, buffer);
    }
    void metadata_callback(const ::FLAC__StreamMetadata* metadata) noexcept override {
        listener_->metadata(*metadata);
    }
    void error_callback(::FLAC__StreamDecoderErrorStatus status) noexcept override { listener_->error(status); }
    // A position or length the host gave, into out; a negative one is a
    // host failure.
    bool took(std::int32_t value, FLAC__uint64* out);

    // Whether libFLAC reads the shown bytes now.
    bool in_shown() const { return shown_at_ < shown_count_; }

    ByteSource& source_;
    Listener* listener_;
    std::uint8_t shown_[kMostShownBytes] = {};
    std::uint32_t shown_count_ = 0;  // also what every position libFLAC sees is moved by
    std::uint32_t shown_at_ = 0;     // the next shown byte libFLAC reads
    bool end_by_read_ = false;
};

#endif
