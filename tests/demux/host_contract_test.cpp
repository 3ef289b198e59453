// The demuxer's entry points against a host that keeps its contract and
// promises no more: records that are not zeroed (the stand-in fills them with
// kStandinFill), any answer of host_new_packet that the contract allows, no
// memory for the byte source, and a close called twice.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "demux/entry_points.h"
#include "plugin/descriptors.h"
#include "standin/ctformat/standin_format.h"
#include "tests/support/fixture_encoder.h"
#include "tests/support/open_file.h"
#include "tests/support/reference_decoder.h"

namespace {

// The call of this program's nothrow operator new, counted from 1 on this
// thread, that gives no memory; 0: none.
thread_local int g_nothrow_new_failing_at = 0;

}  // namespace

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (g_nothrow_new_failing_at > 0 && --g_nothrow_new_failing_at == 0) {
        return nullptr;
    }
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

namespace {

// Resets this thread's answer of host_new_packet when the test ends.
class NewPacketAnswer {
public:
    explicit NewPacketAnswer(std::int32_t answer) { standin_new_packet_answer(answer); }
    ~NewPacketAnswer() { standin_new_packet_answer(0); }
    NewPacketAnswer(const NewPacketAnswer&) = delete;
    NewPacketAnswer& operator=(const NewPacketAnswer&) = delete;
};

template <std::size_t N>
bool still_filled(const std::uint8_t (&bytes)[N]) {
    for (std::uint8_t b : bytes) {
        if (b != kStandinFill) {
            return false;
        }
    }
    return true;
}

fixture::StreamShape shape(unsigned rate, unsigned channels, unsigned bits, unsigned blocksize,
                           std::uint64_t samples) {
    fixture::StreamShape s = fixture::shaped(bits, channels, blocksize, samples);
    s.sample_rate = rate;
    return s;
}

TEST(HostContract, ReadHeaderWritesEveryStreamFieldItDescribesAndNoOther) {
    struct Case {
        fixture::StreamShape shape;
        std::int64_t duration;  // microseconds, truncated
    };
    const Case cases[] = {
        {shape(48000, 3, 24, 1000, 12345), 257187},  // 257,187.5
        {shape(8000, 1, 8, 576, 7001), 875125},
        {shape(44100, 2, 16, 1152, 10001), 226780},  // 226,780.045...
    };
    for (const Case& c : cases) {
        fixture::OpenFile f(fixture::make(c.shape).bytes);
        ASSERT_EQ(f.open(), 0);
        ASSERT_EQ(f.ctx().stream_count, 1);
        const HostStream& s = *standin_context_stream(&f.ctx(), 0);
        EXPECT_EQ(s.codec_kind, 1);
        EXPECT_EQ(s.sample_rate, static_cast<std::int32_t>(c.shape.sample_rate));
        EXPECT_EQ(s.channels, static_cast<std::int32_t>(c.shape.channels));
        EXPECT_EQ(s.codec_tag, 0x63616C66u);
        EXPECT_EQ(s.codec_type, 1);
        EXPECT_EQ(s.codec_id, 0xF0464C44u);
        EXPECT_EQ(s.start_time, 0);
        EXPECT_EQ(s.duration, c.duration);
        EXPECT_EQ(s.time_base_flag, 1);
        EXPECT_EQ(f.ctx().duration, c.duration);
        // The host's own bytes keep what the host put there.
        EXPECT_EQ(s.index, 0);
        EXPECT_TRUE(still_filled(s.reserved0) && still_filled(s.reserved1) && still_filled(s.reserved2) &&
                    still_filled(s.reserved3) && still_filled(s.reserved4) && still_filled(s.reserved5))
            << c.shape.sample_rate;
        EXPECT_EQ(f.close(), 0);
    }
}

TEST(HostContract, PacketsArriveWhateverNonNegativeAnswerTheHostGives) {
    for (const fixture::StreamShape& s : {shape(44100, 2, 16, 1152, 10001), shape(22050, 1, 8, 4096, 9000)}) {
        const std::vector<std::uint8_t> bytes = fixture::make(s).bytes;
        const fixture::ReferenceStream reference = fixture::reference_decode(bytes);
        ASSERT_TRUE(reference.ok);
        for (std::int32_t answer : {0, 1, 4096, std::numeric_limits<std::int32_t>::max()}) {
            const NewPacketAnswer answering(answer);
            fixture::OpenFile f(bytes);
            ASSERT_EQ(f.open(), 0) << answer;
            for (const fixture::ReferenceFrame& frame : reference.frames) {
                const int size = f.read();
                ASSERT_EQ(size, static_cast<int>(frame.pcm.size())) << "answer " << answer;
                EXPECT_EQ(f.packet().size, size) << "answer " << answer;
                EXPECT_EQ(f.payload(), frame.pcm) << "answer " << answer << ", frame at " << frame.first_sample;
            }
            EXPECT_EQ(f.read(), -1) << answer;
            EXPECT_EQ(f.close(), 0);
        }
    }
}

TEST(HostContract, CloseAfterAnOpenWithoutMemoryForItsByteSourceDeletesNothing) {
    // The byte source is the open's first allocation. Nothing else has been
    // made, so the close must find no pointer in the host's unzeroed bytes.
    fixture::OpenFile f(fixture::make(shape(32000, 2, 16, 2000, 5000)).bytes);
    g_nothrow_new_failing_at = 1;
    const int opened = f.open();
    g_nothrow_new_failing_at = 0;
    EXPECT_EQ(opened, -1);
    EXPECT_EQ(f.releases(), 1);  // nothing else would ever release the stream
    EXPECT_EQ(f.close(), 0);
    EXPECT_EQ(f.releases(), 1);
    EXPECT_EQ(f.misuses(), 0);
}

TEST(HostContract, ASecondCloseIsHarmless) {
    const fixture::Fixture fx = fixture::make(shape(44100, 2, 16, 1152, 10001));
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        int opened;
    };
    const Case cases[] = {
        {"after a play", fx.bytes, 0},
        {"after an open that found STREAMINFO cut short", fixture::cut(fx.bytes, 30), -1},
    };
    for (const Case& c : cases) {
        fixture::OpenFile f(c.bytes);
        ASSERT_EQ(f.open(), c.opened) << c.what;
        while (c.opened == 0 && f.read() > 0) {
        }
        EXPECT_EQ(f.close(), 0) << c.what;
        EXPECT_EQ(f.close(), 0) << c.what;
        EXPECT_EQ(f.releases(), 1) << c.what;
        EXPECT_EQ(f.misuses(), 0) << c.what;
    }
}

}  // namespace
