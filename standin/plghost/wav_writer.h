// A WAV file of 8-bit (unsigned) or 16-bit (signed little-endian) PCM.
#ifndef FLACDEC_STANDIN_PLGHOST_WAV_WRITER_H
#define FLACDEC_STANDIN_PLGHOST_WAV_WRITER_H

#include <cstdint>
#include <cstdio>
#include <string>

namespace standin {

class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Creates the file and writes a header to be completed by finish().
    bool open(const std::string& path, std::uint32_t sample_rate, std::uint32_t channels,
              std::uint32_t bits);
    bool write(const std::uint8_t* data, std::size_t size);
    // Writes the final sizes and closes the file.
    bool finish();

private:
    bool write_header();

    std::FILE* file_ = nullptr;
    std::uint32_t sample_rate_ = 0;
    std::uint32_t channels_ = 0;
    std::uint32_t bits_ = 0;
    std::uint64_t data_bytes_ = 0;
};

}  // namespace standin

#endif
