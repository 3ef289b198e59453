// MetadataWalk over a chain of blocks written here, shown in pieces of
// every size: every STREAMINFO after the first becomes PADDING with its
// last-block flag kept, a block size of 0 in the first becomes 1, and
// nothing else changes, past the chain least of all.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "format/metadata_walk.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Shows chain to a new walk in pieces of piece bytes.
void walk_in_pieces(Bytes& chain, std::size_t piece, MetadataWalk* walk) {
    for (std::size_t at = 0; at < chain.size(); at += piece) {
        const std::size_t n = at + piece < chain.size() ? piece : chain.size() - at;
        walk->pass(chain.data() + at, static_cast<std::uint32_t>(n));
    }
}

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
    both(0x00, 0x00, 34, 0x11);          // the STREAMINFO that stands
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
        walk_in_pieces(shown, piece, &walk);
        ASSERT_EQ(shown, want) << "pieces of " << piece;
        EXPECT_EQ(walk.stream_info_end(), 4u + 4 + 34) << "pieces of " << piece;
        EXPECT_EQ(walk.metadata_end(), want.size() - 600) << "pieces of " << piece;
    }
}

TEST(MetadataWalk, ABlockSizeOf0InTheFirstStreamInfoBecomes1) {
    struct Case {
        Bytes sizes, becomes;  // the first four bytes of STREAMINFO: smallest and largest block
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, {0, 1, 0, 1}},
        {{0, 0, 0x10, 0}, {0, 1, 0x10, 0}},
        {{0x10, 0, 0, 0}, {0x10, 0, 0, 1}},
        {{0, 1, 0, 1}, {0, 1, 0, 1}},
        {{1, 0, 1, 0}, {1, 0, 1, 0}},  // 256: a low byte of 0 alone is no 0
        {{0, 0x10, 0, 0x10}, {0, 0x10, 0, 0x10}},
    };
    for (const Case& c : cases) {
        const auto chain_with = [](const Bytes& sizes) {
            Bytes chain = {'f', 'L', 'a', 'C', 0x00, 0, 0, 34};
            chain.insert(chain.end(), sizes.begin(), sizes.end());
            chain.insert(chain.end(), 30, 0x00);
            add_block(chain, 0x00 | 0x80, 34, 0x00);  // a second one keeps its bytes
            chain.insert(chain.end(), 40, 0x00);      // frames
            return chain;
        };
        Bytes want = chain_with(c.becomes);
        want[4 + 4 + 34] = 0x81;
        for (std::size_t piece = 1; piece <= want.size(); ++piece) {
            Bytes shown = chain_with(c.sizes);
            MetadataWalk walk;
            walk_in_pieces(shown, piece, &walk);
            ASSERT_EQ(shown, want) << "pieces of " << piece << ", sizes " << int{c.sizes[1]} << " " << int{c.sizes[3]};
        }
    }
}

TEST(MetadataWalk, AStreamInfoTooShortForItsBlockSizesIsRewrittenOnlyWithinItself) {
    Bytes chain = {'f', 'L', 'a', 'C', 0x00, 0, 0, 1, 0x00};
    add_block(chain, 0x80, 4, 0x00);
    Bytes want = chain;
    want[9] = 0x81;  // a later STREAMINFO: padding
    MetadataWalk walk;
    walk.pass(chain.data(), static_cast<std::uint32_t>(chain.size()));
    EXPECT_EQ(chain, want);
}

TEST(MetadataWalk, AStreamInfoAfterOtherBlocksIsTheFirstAndStands) {
    Bytes chain = {'f', 'L', 'a', 'C'};
    add_block(chain, 0x01, 8, 0x00);  // padding first
    add_block(chain, 0x80, 34, 0x22);
    const Bytes want = chain;
    MetadataWalk walk;
    walk.pass(chain.data(), static_cast<std::uint32_t>(chain.size()));
    EXPECT_EQ(chain, want);
}

}  // namespace
