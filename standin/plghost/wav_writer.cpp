/*
 * Writes PCM to a WAV file whose sizes are known only at the end. Opening writes a header for zero
 * data bytes, each write adds to a byte count, and finishing returns to the start to write the
 * header again with that count. The second header covers the first exactly, because its length
 * depends on the channel count alone.
 */
#include "standin/plghost/wav_writer.h"

#include <vector>

namespace standin {

namespace {

void put_16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put_32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put_16(out, v & 0xFFFFu);
    put_16(out, v >> 16);
}

void put_tag(std::vector<std::uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

// The speaker layout FLAC assigns to each channel count.
std::uint32_t channel_mask(std::uint32_t channels) {
    // Indexed by channel count: entry 0 is a filler, and each other mask has as many bits set as
    // there are channels.
    static const std::uint32_t kMasks[9] = {0, 0x4, 0x3, 0x7, 0x33, 0x37, 0x3F, 0x70F, 0x63F};
    return channels <= 8 ? kMasks[channels] : 0;
}

}  // namespace

WavWriter::~WavWriter() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

bool WavWriter::open(const std::string& path, std::uint32_t sample_rate, std::uint32_t channels,
                     std::uint32_t bits) {
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) {
        return false;
    }
    sample_rate_ = sample_rate;
    channels_ = channels;
    bits_ = bits;
    return write_header();
}

bool WavWriter::write_header() {
    // More than two channels need the extensible format to say which is which.
    const bool extensible = channels_ > 2;
    const std::uint32_t block_align = channels_ * (bits_ / 8);
    const std::uint32_t fmt_size = extensible ? 40 : 16;
    const std::uint32_t data_size = data_bytes_ > 0xFFFFFFF0u ? 0xFFFFFFF0u : static_cast<std::uint32_t>(data_bytes_);
    std::vector<std::uint8_t> h;
    put_tag(h, "RIFF");
    // Counts what follows this field: 100 bytes of stereo give 36 + 100 = 136, and 101 give 138,
    // as the pad byte counts here but not in the data size.
    put_32(h, 4 + 8 + fmt_size + 8 + data_size + (data_size & 1));
    put_tag(h, "WAVE");
    put_tag(h, "fmt ");
    put_32(h, fmt_size);
    put_16(h, extensible ? 0xFFFE : 1);
    put_16(h, channels_);
    put_32(h, sample_rate_);
    put_32(h, sample_rate_ * block_align);
    put_16(h, block_align);
    put_16(h, bits_);
    if (extensible) {
        // The extension's length: 2 bytes of valid bits, 4 of mask and 16 of GUID. With the 16
        // basic bytes and this field that makes 40.
        put_16(h, 22);
        put_16(h, bits_);
        put_32(h, channel_mask(channels_));
        // The PCM subformat GUID.
        static const std::uint8_t kPcmGuid[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                  0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        h.insert(h.end(), kPcmGuid, kPcmGuid + 16);
    }
    put_tag(h, "data");
    put_32(h, data_size);
    return std::fwrite(h.data(), 1, h.size(), file_) == h.size();
}

bool WavWriter::write(const std::uint8_t* data, std::size_t size) {
    data_bytes_ += size;
    return std::fwrite(data, 1, size, file_) == size;
}

bool WavWriter::finish() {
    if (file_ == nullptr) {
        return false;
    }
    bool ok = true;
    if ((data_bytes_ & 1) != 0) {
        const std::uint8_t pad = 0;
        ok = std::fwrite(&pad, 1, 1, file_) == 1;
    }
    ok = ok && std::fseek(file_, 0, SEEK_SET) == 0 && write_header();
    // fclose stands before ok so that the file is closed even after a failure, and buffered data
    // that cannot be written until now still turns the result false.
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    return ok;
}

}  // namespace standin
