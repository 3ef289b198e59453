// Bits written most significant first, for frames and subframes made by
// hand where the encoder cannot reach a case.
#ifndef FLACDEC_TESTS_SUPPORT_BIT_WRITER_H
#define FLACDEC_TESTS_SUPPORT_BIT_WRITER_H

#include <cstdint>
#include <utility>
#include <vector>

namespace fixture {

class BitWriter {
public:
    explicit BitWriter(std::vector<std::uint8_t> start = {}) : bytes_(std::move(start)) {}

    // The low bits of value (at most 64).
    BitWriter& put(std::uint64_t value, unsigned bits) {
        for (unsigned i = bits; i-- > 0;) {
            if (used_ % 8 == 0) {
                bytes_.push_back(0);
            }
            bytes_.back() |= static_cast<std::uint8_t>(((value >> i) & 1u) << (7 - used_ % 8));
            ++used_;
        }
        return *this;
    }
    BitWriter& zeros(unsigned bits) {
        for (unsigned i = 0; i < bits; ++i) {
            put(0, 1);
        }
        return *this;
    }
    // Zero bits up to the byte.
    BitWriter& align() {
        used_ += (8 - used_ % 8) % 8;
        return *this;
    }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
    std::uint64_t used_ = 0;
};

}  // namespace fixture

#endif
