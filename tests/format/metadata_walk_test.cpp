// MetadataWalk over a chain of blocks written here, shown in pieces of
// every size: every STREAMINFO after the first becomes PADDING with its
// last-block flag kept, and nothing else changes, past the chain least of
// all.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "format/metadata_walk.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void add_block(Bytes& chain, std::uint8_t type_byte, std::uint32_t length, std::uint8_t fill) {
    chain.push_back(type_byte);
    chain.push_back(static_cast<std::uint8_t>(length >> 16));
    chain.push_back(static_cast<std::uint8_t>(length >> 8));
    chain.push_back(static_cast<std::uint8_t>(length));
    chain.insert(chain.end(), length, fill);
}

TEST(MetadataWalk, LaterStreamInfosBecomePaddingInPiecesOfEverySize) {
    Bytes chain = {'f', 'L', 'a', 'C'};
    Bytes want = chain;
    const auto both = [&](std::uint8_t type_byte, std::uint8_t becomes, std::uint32_t length, std::uint8_t fill) {
        add_block(chain, type_byte, length, fill);
        add_block(want, becomes, length, fill);
    };
    both(0x00, 0x00, 34, 0x00);          // the STREAMINFO that stands
    both(0x00, 0x01, 18, 0x00);          // a second one, of a seek point's length
    both(0x04, 0x04, 300, 0x00);         // a Vorbis comment block of zeros
    both(0x00, 0x01, 0, 0x00);           // an empty one
    both(0x00 | 0x80, 0x01 | 0x80, 5, 0x00);  // the last block
    // Frames after the chain: bytes of 0 wherever a header would stand.
    chain.insert(chain.end(), 600, 0x00);
    want.insert(want.end(), 600, 0x00);
    for (std::size_t piece = 1; piece <= chain.size(); ++piece) {
        Bytes shown = chain;
        MetadataWalk walk;
        for (std::size_t at = 0; at < shown.size(); at += piece) {
            const std::size_t n = at + piece < shown.size() ? piece : shown.size() - at;
            walk.pass(shown.data() + at, static_cast<std::uint32_t>(n));
        }
        ASSERT_EQ(shown, want) << "pieces of " << piece;
    }
}

TEST(MetadataWalk, AStreamInfoAfterOtherBlocksIsTheFirstAndStands) {
    Bytes chain = {'f', 'L', 'a', 'C'};
    add_block(chain, 0x01, 8, 0x00);  // padding first
    add_block(chain, 0x80, 34, 0x00);
    const Bytes want = chain;
    MetadataWalk walk;
    walk.pass(chain.data(), static_cast<std::uint32_t>(chain.size()));
    EXPECT_EQ(chain, want);
}

}  // namespace
