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

bool read_ogg_page(const std::uint8_t* bytes, std::size_t size, OggPage* page) {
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
    if (size < header + body) {
        return false;
    }
    const std::uint8_t zeros[4] = {0, 0, 0, 0};
    std::uint32_t sum = page_crc(bytes, 22);
    sum = page_crc(zeros, 4, sum);
    sum = page_crc(bytes + 26, header + body - 26, sum);
    if (sum != le32(bytes + 22)) {
        return false;
    }
    page->flags = bytes[5];
    page->granule = le64(bytes + 6);
    page->serial = le32(bytes + 14);
    page->bytes = header + body;
    page->header_bytes = header;
    page->first_packet = first_ended ? first_packet : 0;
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
