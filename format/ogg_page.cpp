#include "format/ogg_page.h"

#include <cstring>
#include <memory>
#include <new>

#include "io/byte_source.h"

namespace {

constexpr std::uint32_t kPageHeaderBytes = 27;

// The page CRC: polynomial 0x04C11DB7, most significant bit first, from 0;
// its table made at compile time, so that nothing runs at load or first use.
struct CrcTable {
    std::uint32_t entry[256];
};

constexpr CrcTable make_crc_table() {
    CrcTable table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t r = i << 24;
        for (int bit = 0; bit < 8; ++bit) {
            r = (r & 0x80000000u) != 0 ? (r << 1) ^ 0x04C11DB7u : r << 1;
        }
        table.entry[i] = r;
    }
    return table;
}

constexpr CrcTable kCrcTable = make_crc_table();

std::uint32_t page_crc(const std::uint8_t* bytes, std::uint32_t count, std::uint32_t crc = 0) {
    for (std::uint32_t i = 0; i < count; ++i) {
        crc = (crc << 8) ^ kCrcTable.entry[((crc >> 24) ^ bytes[i]) & 0xFF];
    }
    return crc;
}

std::uint32_t le32(const std::uint8_t* b) {
    return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
}

std::uint64_t le64(const std::uint8_t* b) { return std::uint64_t{le32(b)} | std::uint64_t{le32(b + 4)} << 32; }

// The first packet of FLAC's mapping: type, "FLAC", version 1.x, a count
// of header packets, then "fLaC" and STREAMINFO's block header.
constexpr std::uint32_t kMappingHeaderBytes = 1 + 4 + 2 + 2 + 4 + 4 + 34;

bool is_mapping_header(const std::uint8_t* packet, std::uint32_t bytes) {
    return bytes >= kMappingHeaderBytes && packet[0] == 0x7F && std::memcmp(packet + 1, "FLAC", 4) == 0 &&
           packet[5] == 1 && std::memcmp(packet + 9, "fLaC", 4) == 0 && (packet[13] & 0x7F) == 0 &&
           packet[14] == 0 && packet[15] == 0 && packet[16] == 34;
}

}  // namespace

bool read_ogg_page_header(const std::uint8_t* bytes, std::size_t size, OggPage* page) {
    if (size < kPageHeaderBytes || std::memcmp(bytes, "OggS", 4) != 0 || bytes[4] != 0) {
        return false;
    }
    const std::uint32_t segments = bytes[26];
    const std::uint32_t header = kPageHeaderBytes + segments;
    if (size < header) {
        return false;
    }
    std::uint32_t body = 0;
    std::uint32_t first_packet = 0;
    bool first_ended = false;
    for (std::uint32_t i = 0; i < segments; ++i) {
        const std::uint8_t lacing = bytes[kPageHeaderBytes + i];
        body += lacing;
        if (!first_ended) {
            first_packet += lacing;
            first_ended = lacing < 255;
        }
    }
    page->flags = bytes[5];
    page->granule = le64(bytes + 6);
    page->serial = le32(bytes + 14);
    page->bytes = header + body;
    page->header_bytes = header;
    page->first_packet = first_ended ? first_packet : 0;
    return true;
}

bool read_ogg_page(const std::uint8_t* bytes, std::size_t size, OggPage* page) {
    OggPage read;
    if (!read_ogg_page_header(bytes, size, &read) || size < read.bytes) {
        return false;
    }
    const std::uint8_t zeros[4] = {0, 0, 0, 0};
    std::uint32_t sum = page_crc(bytes, 22);
    sum = page_crc(zeros, 4, sum);
    sum = page_crc(bytes + 26, read.bytes - 26, sum);
    if (sum != le32(bytes + 22)) {
        return false;
    }
    *page = read;
    return true;
}

bool begins_ogg_flac(const std::uint8_t* bytes, std::size_t size, std::uint32_t* serial) {
    OggPage page;
    if (!read_ogg_page(bytes, size, &page) || (page.flags & kOggFirstPageFlag) == 0 ||
        !is_mapping_header(bytes + page.header_bytes, page.first_packet)) {
        return false;
    }
    if (serial != nullptr) {
        *serial = page.serial;
    }
    return true;
}

bool measure_ogg_length(ByteSource& source, std::uint32_t serial, std::uint64_t* total_samples) {
    *total_samples = 0;
    const std::int32_t length = source.size();
    if (length < 0) {
        return false;
    }
    const std::uint32_t tail = static_cast<std::uint32_t>(length) < kOggTailBytes ? static_cast<std::uint32_t>(length)
                                                                                   : kOggTailBytes;
    std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[kOggTailBytes]);
    if (!bytes) {
        return true;
    }
    std::uint32_t held = 0;
    if (!read_at(source, static_cast<std::uint64_t>(length) - tail, bytes.get(), tail, &held)) {
        return false;
    }
    // A page found is stepped over whole; elsewhere every byte may begin one.
    for (std::uint32_t at = 0; at + kPageHeaderBytes <= held;) {
        OggPage page;
        if (!read_ogg_page(bytes.get() + at, held - at, &page)) {
            ++at;
            continue;
        }
        if (page.serial == serial && page.granule != kOggNoGranule) {
            *total_samples = page.granule;
        }
        at += page.bytes;
    }
    return true;
}

namespace {

// A page a probe found: where it begins and ends, and its granule position.
struct FoundPage {
    std::uint64_t offset = 0;
    std::uint64_t end = 0;
    std::uint64_t granule = 0;
};

// What a probe reads at a time: a window where the page it looks for may
// begin anywhere, or a header's worth where a page is known to begin.
constexpr std::uint32_t kProbeBytes = 16384;
constexpr std::uint32_t kHeaderWindow = kPageHeaderBytes + 255;
constexpr std::uint64_t kProbeReach = 4 * std::uint64_t{kOggMaxPageBytes};
constexpr int kSeekProbes = 24;
// Pages walked one by one from a page before the target, when the target
// lies within this many of their length.
constexpr std::uint64_t kWalkPages = 4;

// The first page of serial with a granule position that begins at or after
// from and before end, into *page, read window bytes at a time; *found
// false when there is none.
bool first_page_from(ByteSource& source, std::uint32_t serial, std::uint64_t from, std::uint64_t end,
                     std::uint32_t window_bytes, std::uint8_t* window, FoundPage* page, bool* found) {
    *found = false;
    const std::uint64_t reach = from + kProbeReach < end ? from + kProbeReach : end;
    std::uint64_t at = from;
    while (at < reach) {
        std::uint32_t held = 0;
        if (!read_at(source, at, window, window_bytes, &held)) {
            return false;
        }
        if (held < kPageHeaderBytes) {
            return true;
        }
        // Every page header standing whole in the window is looked at.
        std::uint32_t i = 0;
        while (i + kPageHeaderBytes <= held && at + i < reach) {
            OggPage header;
            if (!read_ogg_page_header(window + i, held - i, &header)) {
                if (held - i < kHeaderWindow && std::memcmp(window + i, "OggS", 4) == 0) {
                    break;  // its lacing values run past the window
                }
                ++i;
                continue;
            }
            if (header.serial == serial && header.granule != kOggNoGranule) {
                *page = {at + i, at + i + header.bytes, header.granule};
                *found = page->offset < end;
                return true;
            }
            i += header.bytes;
        }
        at += i > 0 ? i : 1;
    }
    return true;
}

// The bytes from the page begin to the target, as the bounds' granule
// positions and offsets share them out.
std::uint64_t estimated_bytes(std::uint64_t target, const FoundPage& low, std::uint64_t high,
                              std::uint64_t high_granule) {
    const std::uint64_t share = ((target - low.granule) << 16) / (high_granule - low.granule);
    return ((high - low.offset) * share) >> 16;
}

}  // namespace

bool find_ogg_seek_page(ByteSource& source, std::uint32_t serial, std::uint64_t total, std::uint64_t target,
                        std::uint64_t* offset) {
    *offset = 0;
    const std::int32_t length = source.size();
    if (length < 0) {
        return false;
    }
    std::unique_ptr<std::uint8_t[]> window(new (std::nothrow) std::uint8_t[kProbeBytes]);
    if (!window) {
        return true;
    }
    FoundPage low;  // before target: decoding may begin there
    std::uint64_t high = static_cast<std::uint64_t>(length);
    std::uint64_t high_granule = total;
    std::uint64_t page_bytes = kProbeBytes;  // of the last page found
    for (int probe = 0; probe < kSeekProbes && low.end < high && low.granule < high_granule; ++probe) {
        // Near the target the pages are walked; else the guess lands a
        // couple of pages early, so that the page found lies before it.
        const std::uint64_t ahead = estimated_bytes(target, low, high, high_granule);
        const bool walk = low.end != 0 && ahead <= kWalkPages * page_bytes;
        std::uint64_t guess = low.end;
        if (!walk) {
            const std::uint64_t early = low.offset + ahead;
            guess = early > low.end + 2 * page_bytes ? early - 2 * page_bytes : low.end;
        }
        FoundPage page;
        bool found = false;
        if (!first_page_from(source, serial, guess, high, walk ? kHeaderWindow : kProbeBytes, window.get(), &page,
                             &found)) {
            return false;
        }
        if (!found) {
            high = guess;  // nothing of the stream from the guess to the bound
            continue;
        }
        page_bytes = page.end - page.offset;
        if (page.granule < target) {
            low = page;
        } else {
            high = page.offset;
            high_granule = page.granule;
        }
    }
    *offset = low.offset;
    return true;
}
