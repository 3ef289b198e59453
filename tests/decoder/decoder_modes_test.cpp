// DecoreDecoder between its modes: what a stream the packets cannot carry
// gives, the end of the stream and the host failing there, the check of a
// seek's landing and what it costs, on streams made by the fixture encoder.
#include <gtest/gtest.h>

#include <vector>

#include "decoder/decore_decoder.h"
#include "standin/ctformat/standin_format.h"
#include "tests/support/fixture_encoder.h"
#include "tests/support/open_file.h"

namespace {

std::uint64_t bytes_read(fixture::OpenFile& file) { return standin_byte_bytes_read(&file.ctx().byte_stream); }

TEST(DecoderModes, ADepthThePacketsCannotCarryGivesNoEmptyPacketAfterADamagedFirstFrame) {
    // 3 bits per sample and the first frame damaged: no frame is ever
    // found, the end owes a block of silence, and no packet can hold it.
    const fixture::Fixture f = fixture::make_verbatim(fixture::shaped(3, 2, 1024, 1024 * 4));
    fixture::OpenFile file(fixture::damage_frame_crc(f, 0));
    ASSERT_TRUE((file.open() == 0));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(file.decoder().next_packet());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(file.decoder().pcm_bytes(), 0u);
}

TEST(DecoderModes, ALengthFailingAtTheEndOfTheStreamEndsDecodingForGood) {
    // The host's size fails for the check after the last frame: the end is
    // not taken from it, and no seek brings decoding back.
    const fixture::Fixture f = fixture::make(fixture::shaped(16, 2, 1024, 10000));
    int size_calls_at_the_end = 0;
    {
        fixture::OpenFile file(f.bytes);
        ASSERT_TRUE((file.open() == 0));
        for (std::size_t k = 0; k < f.frame_offsets.size(); ++k) {
            ASSERT_TRUE(file.decoder().next_packet());
        }
        standin_byte_operation_calls_reset();
        EXPECT_FALSE(file.decoder().next_packet());
        size_calls_at_the_end = standin_byte_operation_calls(STANDIN_BYTE_SIZE);
    }
    ASSERT_GT(size_calls_at_the_end, 0);
    fixture::OpenFile file(f.bytes);
    ASSERT_TRUE((file.open() == 0));
    for (std::size_t k = 0; k < f.frame_offsets.size(); ++k) {
        ASSERT_TRUE(file.decoder().next_packet());
    }
    standin_fail_handle_size_at(size_calls_at_the_end);  // the last one, after libFLAC's own end check
    EXPECT_FALSE(file.decoder().next_packet());
    standin_fail_handle_size_at(0);
    file.decoder().seek(0);
    EXPECT_FALSE(file.decoder().next_packet());
}

TEST(DecoderModes, PlayingOnToTheEndAfterASeekIntoTheLastFrameReadsNoMore) {
    // After libFLAC's search lands in the last frame, the end of the stream
    // is its stated end: nothing is decoded again from an earlier frame.
    const fixture::Fixture f = fixture::make(fixture::shaped(16, 2, 4096, 40 * 4096));
    fixture::OpenFile file(f.bytes);
    ASSERT_TRUE((file.open() == 0));
    file.decoder().seek(39 * 4096 + 100);
    ASSERT_TRUE(file.decoder().next_packet());
    EXPECT_EQ(file.decoder().pcm_bytes(), (4096u - 100) * 4);
    const std::uint64_t before = bytes_read(file);
    std::size_t packets = 0;
    fixture::rest_of(file.decoder(), &packets);
    EXPECT_EQ(packets, 0u);
    EXPECT_LE(bytes_read(file) - before, f.bytes.size() - f.frame_offsets[39]);
}

}  // namespace
