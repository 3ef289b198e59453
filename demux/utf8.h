// The plugin's own UTF-8 decoder for tag values: sequences of one to three
// bytes into 16-bit units. Longer sequences and stray continuation bytes are
// refused; overlong forms and surrogates are taken as their bits come.
#ifndef FLACDEC_DEMUX_UTF8_H
#define FLACDEC_DEMUX_UTF8_H

#include <cstddef>
#include <cstdint>
#include <memory>

// Decodes the one sequence at bytes into *unit and returns its length (1 to
// 3), or returns 0 and leaves *unit alone. Reads a byte after the first only
// while the sequence asks for it, so a NUL ends every read.
int utf8_decode_char(const std::uint8_t* bytes, char16_t* unit);

// Decodes the n bytes at bytes, whose last is the terminating NUL, into n or
// fewer units ending in 0. Null when a position starts no valid sequence,
// when the last byte is not a NUL, or when the units cannot be allocated.
std::unique_ptr<char16_t[]> utf8_to_ucs2(const std::uint8_t* bytes, std::size_t n);

#endif
