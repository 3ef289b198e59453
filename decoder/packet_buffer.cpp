/*
 * Keeps packets in one allocation of two equal areas: the first takes packed frames, the second
 * stays filled with silence. A packed frame can wait as pending while silence is handed out from
 * the second area, so neither overwrites the other. allocate() must have succeeded before
 * set_layout(), which fills the silence area without a check.
 */
#include "decoder/packet_buffer.h"

#include <FLAC/format.h>

#include <cstring>
#include <new>

#include "decoder/pcm_pack.h"
#include "decoder/timeline.h"

namespace {

std::uint8_t* allocate_areas(std::uint32_t frame_bytes) {
    return new (std::nothrow) std::uint8_t[2 * static_cast<std::size_t>(frame_bytes)];
}

}  // namespace

bool PacketBuffer::allocate() {
    bytes_.reset(allocate_areas(kBaseBytes));
    if (bytes_ == nullptr) {
        return false;
    }
    capacity_ = kBaseBytes;
    std::memset(bytes_.get() + capacity_, 0, capacity_);
    packet_ = bytes_.get();
    return true;
}

void PacketBuffer::set_layout(std::uint32_t channels, std::uint32_t bits, std::uint32_t largest_block) {
    sample_bytes_ = channels * packed_bytes_per_sample(bits);
    // blocks <= 2^16 and channels <= 8, so the product cannot overflow.
    const std::uint32_t needed = largest_block * sample_bytes_;
    if (needed > capacity_) {
        std::uint8_t* larger = allocate_areas(needed);
        // Without memory the old areas and capacity stay in use; OggDecoding fails on a block
        // above most_samples().
        if (larger != nullptr) {
            bytes_.reset(larger);
            capacity_ = needed;
            // packet_ may have pointed into the areas just freed.
            packet_ = bytes_.get();
            packet_bytes_ = 0;
        }
    }
    // Silence in the packet layout: unsigned 8-bit samples rest at 0x80.
    std::memset(bytes_.get() + capacity_, bits == 8 ? 0x80 : 0, capacity_);
}

bool PacketBuffer::take_pending() {
    if (pending_bytes_ == 0) {
        return false;
    }
    packet_ = bytes_.get();
    packet_bytes_ = pending_bytes_;
    pending_bytes_ = 0;
    return true;
}

void PacketBuffer::make_silence(std::uint32_t samples) {
    packet_ = bytes_.get() + capacity_;
    packet_bytes_ = samples * sample_bytes_;
}

// Silence goes first, since the gap lies before the frame that waits; a long gap takes several
// calls, each handing out one block at most.
bool PacketBuffer::take_owed(Timeline& timeline, std::uint32_t largest_block) {
    if (timeline.silence_pending() > 0) {
        const std::uint32_t most = most_samples();
        make_silence(timeline.take_silence(largest_block < most ? largest_block : most));
        return true;
    }
    return take_pending();
}

void PacketBuffer::pack_frame(const std::int32_t* const channel_samples[], std::uint32_t channels, std::uint32_t skip,
                              std::uint32_t samples, std::uint32_t bits) {
    const std::int32_t* from[FLAC__MAX_CHANNELS];
    for (std::uint32_t ch = 0; ch < channels; ++ch) {
        // With skip 100 and samples 3996, a block of 4096 is packed from its sample 100 to 4095.
        from[ch] = channel_samples[ch] + skip;
    }
    pack_pcm(from, channels, samples, bits, frame_area());
    frame_packed(samples);
}
