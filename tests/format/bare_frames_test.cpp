// The first verified frame of a stream without STREAMINFO, looked for
// through a ByteSource over the stand-in host's memory byte stream: where it
// is found, and what the search costs whatever stands before it.
#include <gtest/gtest.h>

#include <string>

#include "format/bare_frames.h"
#include "io/byte_source.h"
#include "standin/ctformat/standin_format.h"
#include "tests/support/fixture_encoder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Search {
    FirstFrame result = FirstFrame::kNone;
    std::uint64_t offset = 0;
    std::uint64_t bytes_read = 0;
    int reads = 0;
    std::int32_t position_after = 0;
};

Search first_verified_frame(const Bytes& bytes) {
    HostByteStream stream{};
    standin_byte_open_memory(&stream, bytes.data(), bytes.size());
    Search s;
    {
        ByteSource source(&stream);
        source.seek(7, 0);
        standin_byte_operation_calls_reset();
        FrameHeader header;
        s.result = find_first_verified_frame(source, 0, &header, &s.offset);
        s.reads = standin_byte_operation_calls(STANDIN_BYTE_READ);
        s.bytes_read = standin_byte_bytes_read(&stream);
        s.position_after = source.tell();
    }
    return s;
}

// count copies of the first frame's header (its CRC-8 holding, its frame
// CRC-16 not), each followed by noise, as a scratch or a forgery leaves them.
Bytes forged_headers(const fixture::Fixture& f, int count, std::size_t spacing) {
    const std::size_t header = 6;  // sync and codes, a 1-byte number, the CRC-8
    Bytes bytes;
    std::uint32_t noise = 7;
    for (int k = 0; k < count; ++k) {
        bytes.insert(bytes.end(), f.bytes.begin() + static_cast<long>(f.frame_offsets[0]),
                     f.bytes.begin() + static_cast<long>(f.frame_offsets[0] + header));
        for (std::size_t i = header; i < spacing; ++i) {
            noise = noise * 1103515245u + 12345u;
            bytes.push_back(static_cast<std::uint8_t>(0x20 + (noise >> 28)));  // no sync code
        }
    }
    return bytes;
}

TEST(FirstVerifiedFrame, IsLookedForInOneReadOfAWindowAndAFewHeadersWhateverStandsBeforeIt) {
    const fixture::Fixture f = fixture::make(fixture::shaped(16, 2, 1152, 44100));
    const Bytes frames = fixture::frames_only(f);
    struct Case {
        std::string what;
        Bytes before;
        FirstFrame result;
    };
    const Case cases[] = {
        {"nothing", {}, FirstFrame::kFound},
        {"noise", Bytes(5000, 0x41), FirstFrame::kFound},
        {"15 forged headers", forged_headers(f, 15, 300), FirstFrame::kFound},
        {"16 forged headers", forged_headers(f, 16, 300), FirstFrame::kNone},
        {"noise past the window", Bytes(kFirstFrameWindowBytes - 100, 0x41), FirstFrame::kNone},
    };
    for (const Case& c : cases) {
        const Search s = first_verified_frame(fixture::joined(c.before, frames));
        EXPECT_EQ(s.result, c.result) << c.what;
        if (c.result == FirstFrame::kFound) {
            EXPECT_EQ(s.offset, c.before.size()) << c.what;
        }
        // One read of at most the window; the source put back.
        EXPECT_EQ(s.reads, 1) << c.what;
        EXPECT_LE(s.bytes_read, kFirstFrameWindowBytes) << c.what;
        EXPECT_EQ(s.position_after, 7) << c.what;
    }
}

}  // namespace
