// ID3v2 tags in front of a FLAC stream, as some taggers and converters write
// them: how long one is, and where the stream marker stands behind them.
#ifndef FLACDEC_FORMAT_LEADING_TAGS_H
#define FLACDEC_FORMAT_LEADING_TAGS_H

#include <cstdint>

class ByteSource;

// An ID3v2 header: "ID3", major version, revision, flags, synchsafe size.
constexpr std::uint32_t kId3v2HeaderBytes = 10;

// The whole length of the ID3v2 tag whose 10-byte header is at head: header,
// body and, when a version 4 tag's flag says so, its 10-byte footer. 0 when
// those bytes are no ID3v2 header: another marker, a major version other than
// 2, 3 or 4, a revision of 0xFF, or a size byte with its top bit set.
inline std::uint32_t id3v2_tag_bytes(const std::uint8_t* head) {
    if (head[0] != 'I' || head[1] != 'D' || head[2] != '3' || head[3] < 2 || head[3] > 4 || head[4] == 0xFF) {
        return 0;
    }
    std::uint32_t body = 0;
    for (int i = 6; i < 10; ++i) {
        if ((head[i] & 0x80) != 0) {
            return 0;
        }
        body = (body << 7) | head[i];
    }
    constexpr std::uint8_t kFooterFlag = 0x10;
    const bool footer = head[3] == 4 && (head[5] & kFooterFlag) != 0;
    return kId3v2HeaderBytes + body + (footer ? kId3v2HeaderBytes : 0);
}

// Where "fLaC" stands: at byte 0, or right after the ID3v2 tags in front of
// it. The source is left at that offset, so that the decoder reads from the
// marker on. -1 when something else is there, or a host call fails; then
// *read_failed, when asked for, says whether a host call failed or a read
// stored nothing, and *ogg_page, when asked for, whether an Ogg page's
// capture pattern stands at byte 0.
std::int32_t stream_marker_offset(ByteSource& source, bool* read_failed = nullptr, bool* ogg_page = nullptr);

#endif
