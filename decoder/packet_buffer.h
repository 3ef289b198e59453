// PacketBuffer: the bytes the host's packets are copied from. It owns one
// allocation: the frame area, where the frame about to be delivered is
// packed, followed by as many bytes of silence in the packet layout; and it
// knows what the packet last made ready holds.
#ifndef FLACDEC_DECODER_PACKET_BUFFER_H
#define FLACDEC_DECODER_PACKET_BUFFER_H

#include <cstdint>
#include <memory>

class Timeline;

class PacketBuffer {
public:
    // The frame area every buffer starts with; enough for any stereo frame
    // of up to 16,383 samples delivered as 16 bits.
    static constexpr std::uint32_t kBaseBytes = 65535;

    // False when even the base area cannot be had.
    bool allocate();
    // The stream's packet layout: channels samples of bits each, and blocks
    // of up to largest_block samples, for which the frame area grows once
    // when it can (a frame that still does not fit is refused: most_samples).
    void set_layout(std::uint32_t channels, std::uint32_t bits, std::uint32_t largest_block);

    // Bytes one sample of every channel takes; 0 for a depth the packets
    // cannot carry, and before the layout is set.
    std::uint32_t sample_bytes() const { return sample_bytes_; }
    // The most samples of a frame the frame area takes; 0 when sample_bytes is.
    std::uint32_t most_samples() const { return sample_bytes_ == 0 ? 0 : capacity_ / sample_bytes_; }

    // Where a frame of at most most_samples samples is packed; then
    // frame_packed says how many it holds, and it is pending.
    std::uint8_t* frame_area() { return bytes_.get(); }
    void frame_packed(std::uint32_t samples) { pending_bytes_ = samples * sample_bytes_; }
    // Packs samples samples of each channel of a decoded frame, from skip
    // on (at most most_samples), into the frame area: they are pending.
    void pack_frame(const std::int32_t* const channel_samples[], std::uint32_t channels, std::uint32_t skip,
                    std::uint32_t samples, std::uint32_t bits);
    // Drops the pending frame.
    void drop_pending() { pending_bytes_ = 0; }
    // Makes the pending frame the packet; false when none is pending.
    bool take_pending();
    // Makes samples samples of silence the packet; at most most_samples.
    void make_silence(std::uint32_t samples);
    // The packet owed before decoding goes on: silence the timeline holds
    // (at most a block of largest_block samples), else the pending frame;
    // false when there is neither.
    bool take_owed(Timeline& timeline, std::uint32_t largest_block);

    const std::uint8_t* packet() const { return packet_; }
    std::uint32_t packet_bytes() const { return packet_bytes_; }

private:
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::uint32_t capacity_ = 0;  // of the frame area; the silence area is as long
    std::uint32_t sample_bytes_ = 0;
    std::uint32_t pending_bytes_ = 0;  // of a packed frame not yet delivered; 0 when none
    const std::uint8_t* packet_ = nullptr;
    std::uint32_t packet_bytes_ = 0;
};

#endif
