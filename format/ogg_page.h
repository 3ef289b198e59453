// Ogg pages as the plugin reads them itself, and FLAC's mapping into Ogg:
// the probe's look at the first page, and the length of a stream that
// states no total, from its last page.
#ifndef FLACDEC_FORMAT_OGG_PAGE_H
#define FLACDEC_FORMAT_OGG_PAGE_H

#include <cstddef>
#include <cstdint>

class ByteSource;

// The longest page: a 27-byte header, 255 lacing values, 255 segments of
// 255 bytes.
constexpr std::uint32_t kOggMaxPageBytes = 27 + 255 + 255 * 255;
// A page whose last packet does not end on it has no granule position.
constexpr std::uint64_t kOggNoGranule = ~std::uint64_t{0};
constexpr std::uint8_t kOggFirstPageFlag = 0x02;

struct OggPage {
    std::uint8_t flags = 0;
    std::uint64_t granule = kOggNoGranule;
    std::uint32_t serial = 0;
    std::uint32_t bytes = 0;          // header and body
    std::uint32_t header_bytes = 0;   // with the lacing values
    std::uint32_t first_packet = 0;   // bytes of its first packet's part on this page
};

// The page that begins at bytes, when it lies whole within size bytes, is
// of version 0 and its CRC holds.
bool read_ogg_page(const std::uint8_t* bytes, std::size_t size, OggPage* page);
// Its header alone, when the header and its lacing values lie within size
// bytes; nothing of the body is read or checked.
bool read_ogg_page_header(const std::uint8_t* bytes, std::size_t size, OggPage* page);

// Whether bytes begin with the first page of a logical stream whose first
// packet, whole on that page, is FLAC's mapping header: 0x7F "FLAC",
// mapping version 1, "fLaC" and a STREAMINFO block. *serial is that
// stream's serial number.
bool begins_ogg_flac(const std::uint8_t* bytes, std::size_t size, std::uint32_t* serial = nullptr);

// The bytes read from the end of an Ogg stream for its length: the longest
// page twice.
constexpr std::uint32_t kOggTailBytes = 2 * kOggMaxPageBytes;

// The granule position of the last whole page of logical stream serial in
// the stream's last kOggTailBytes, read with one read: the samples its
// frames end at. *total_samples is 0 when no such page is there (or no
// memory for the tail). The source is put back where it stood; false when
// a host call fails.
bool measure_ogg_length(ByteSource& source, std::uint32_t serial, std::uint64_t* total_samples);

// Where decoding may begin for target: the start of a page of logical
// stream serial whose granule position lies before target, as near it as
// a few probes find (0, the stream's start, when none). An interpolation
// by granule position between the stream's start and (length, total),
// each probe reading up to the first page header of the stream from its
// guess on (no CRC: a page found wrong costs decoding, not the landing,
// which the decoder checks). total is the stream's, target below it; a
// damaged or foreign granule position moves the search, never past a page
// known. The source is put back where it stood; false when a host call
// fails.
bool find_ogg_seek_page(ByteSource& source, std::uint32_t serial, std::uint64_t total, std::uint64_t target,
                        std::uint64_t* offset);

#endif
