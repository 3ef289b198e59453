/*
 * Decodes in two passes over the same bytes: the first checks every sequence and counts the units,
 * the second fills an array of exactly that size. Both advance by the length utf8_decode_char
 * returns, so they agree on where each sequence starts. Refused text costs no allocation.
 */
#include "demux/utf8.h"

#include <new>

namespace {

inline bool is_continuation(std::uint8_t b) { return (b & 0xC0) == 0x80; }

}  // namespace

int utf8_decode_char(const std::uint8_t* bytes, char16_t* unit) {
    const std::uint8_t b0 = bytes[0];
    if (b0 < 0x80) {
        *unit = static_cast<char16_t>(b0);
        return 1;
    }
    if ((b0 & 0xE0) == 0xC0) {
        const std::uint8_t b1 = bytes[1];
        if (!is_continuation(b1)) {
            return 0;
        }
        *unit = static_cast<char16_t>(((b0 & 0x1Fu) << 6) | (b1 & 0x3Fu));
        return 2;
    }
    // The bytes E2 82 AC give 0x2000 | 0x80 | 0x2C, the unit 0x20AC.
    if ((b0 & 0xF0) == 0xE0) {
        const std::uint8_t b1 = bytes[1];
        if (!is_continuation(b1)) {
            return 0;
        }
        const std::uint8_t b2 = bytes[2];
        if (!is_continuation(b2)) {
            return 0;
        }
        *unit = static_cast<char16_t>(((b0 & 0x0Fu) << 12) | ((b1 & 0x3Fu) << 6) | (b2 & 0x3Fu));
        return 3;
    }
    return 0;
}

std::unique_ptr<char16_t[]> utf8_to_ucs2(const std::uint8_t* bytes, std::size_t n) {
    // The terminating NUL is what keeps every sequence inside the n bytes.
    if (n == 0 || bytes[n - 1] != 0) {
        return nullptr;
    }
    std::size_t count = 0;
    char16_t scratch = 0;
    // The final NUL decodes as a unit of its own, so count includes the terminator.
    for (std::size_t at = 0; at < n; ++count) {
        const int length = utf8_decode_char(bytes + at, &scratch);
        if (length == 0) {
            return nullptr;
        }
        at += static_cast<std::size_t>(length);
    }
    std::unique_ptr<char16_t[]> units(new (std::nothrow) char16_t[count]);
    if (!units) {
        return nullptr;
    }
    std::size_t at = 0;
    // The length needs no test here: the first pass accepted each of these positions.
    for (std::size_t i = 0; i < count; ++i) {
        at += static_cast<std::size_t>(utf8_decode_char(bytes + at, &units[i]));
    }
    return units;
}
