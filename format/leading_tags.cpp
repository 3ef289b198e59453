#include "format/leading_tags.h"

#include <cstring>
#include <limits>

#include "io/byte_source.h"

std::int32_t stream_marker_offset(ByteSource& source, bool* read_failed, bool* ogg_page) {
    bool failed = false;
    bool& failure = read_failed != nullptr ? *read_failed : failed;
    failure = false;
    // The source was rewound when it was made. Every tag moves on by at least
    // its own header, so the walk ends within the stream.
    std::int64_t offset = 0;
    for (;;) {
        std::uint8_t head[kId3v2HeaderBytes];
        if (!read_fully(source, head, sizeof head)) {
            failure = true;
            return -1;
        }
        const std::uint32_t tag = id3v2_tag_bytes(head);
        if (tag == 0 && std::memcmp(head, "fLaC", 4) != 0) {
            if (ogg_page != nullptr) {
                *ogg_page = offset == 0 && std::memcmp(head, "OggS", 4) == 0;
            }
            return -1;
        }
        offset += tag;
        if (offset > std::numeric_limits<std::int32_t>::max()) {
            return -1;
        }
        if (source.seek(static_cast<std::int32_t>(offset), 0) != 0) {
            failure = true;
            return -1;
        }
        if (tag == 0) {
            return static_cast<std::int32_t>(offset);
        }
    }
}
