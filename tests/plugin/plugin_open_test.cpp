// plugin_open and the descriptors it registers, seen from the host's side:
// the words are read from the registered records' bytes at their offsets.
#include <gtest/gtest.h>

#include <cstring>

#include "demux/entry_points.h"
#include "plugin/codec.h"
#include "plugin/plugin_open.h"
#include "plugin/probe.h"
#include "tests/support/recording_host.h"

namespace {

// Copies the word out with memcpy, so the read depends on neither the record's alignment nor its
// declared type.
std::uint32_t word_at(const void* record, std::size_t offset) {
    std::uint32_t w;
    std::memcpy(&w, static_cast<const std::uint8_t*>(record) + offset, sizeof w);
    return w;
}

template <typename F>
std::uint32_t address_of(F f) {
    // Keeps the low 32 bits of the address, which is the whole address only where pointers are 32
    // bits wide. The descriptors' four-byte spacing rests on the same width.
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(f));
}

class PluginOpen : public ::testing::Test {
protected:
    // The recording host is one shared object, so calls left by an earlier test would otherwise
    // show up in this one.
    void SetUp() override { fakehost::reset(); }

    // Calls plugin_open and returns the records the host received.
    void open() {
        slot = nullptr;
        result = plugin_open(&slot);
        // A later call of the same name overwrites the pointer of an earlier one. A test that
        // opens twice therefore resets the host in between, so that it sees the second call's
        // records.
        for (const fakehost::Call& c : fakehost::host().calls) {
            if (c.name == "host_register_input_format") {
                demuxer = c.target;
            } else if (c.name == "host_register_codec") {
                decoder = c.target;
            }
        }
    }

    HostSlotFn slot = nullptr;
    // Not a result the tests expect, so a check of it cannot pass before open() has run.
    int result = -99;
    const void* demuxer = nullptr;
    const void* decoder = nullptr;
};

TEST_F(PluginOpen, StoresTheCloseFunctionAndRegistersDemuxerThenDecoder) {
    open();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(fakehost::host().names(),
              (std::vector<std::string>{"host_register_input_format", "host_register_codec"}));
    // The slot holds a function that does nothing: it returns 0, calls the
    // host for nothing and leaves a context it is given as it was.
    ASSERT_NE(slot, nullptr);
    // Clears the two registrations, so that the empty call list below speaks of the slot function
    // alone.
    fakehost::reset();
    HostCodecContext ctx;
    // Fills every byte, padding included, so that the memcmp notices a write anywhere in the
    // context.
    std::memset(&ctx, 0x5A, sizeof ctx);
    HostCodecContext before;
    std::memcpy(&before, &ctx, sizeof ctx);
    EXPECT_EQ(slot(&ctx), 0);
    EXPECT_EQ(slot(nullptr), 0);
    EXPECT_EQ(std::memcmp(&ctx, &before, sizeof ctx), 0);
    EXPECT_TRUE(fakehost::host().calls.empty());
}

TEST_F(PluginOpen, ReturnsZeroWhenTheHostRefusesBoth) {
    // Both registrations are answered with a failure. The second must still be tried, hence two
    // calls, and the result must still be 0.
    fakehost::host().register_answer = -1;
    open();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(fakehost::host().calls.size(), 2u);
}

struct Word {
    std::size_t offset;
    std::uint32_t value;
};

TEST_F(PluginOpen, DemuxerDescriptorWords) {
    open();
    ASSERT_NE(demuxer, nullptr);
    // The first two words are themselves addresses of C strings, so they are followed and compared
    // as text.
    EXPECT_STREQ(reinterpret_cast<const char*>(word_at(demuxer, 0)), "flac_decore");
    EXPECT_STREQ(reinterpret_cast<const char*>(word_at(demuxer, 4)), "flac decore format");
    const Word words[] = {
        {8, 12},
        {12, address_of(&flac_decore_probe)},
        {16, address_of(&flac_decore_read_header)},
        {20, address_of(&flac_decore_read_packet)},
        {24, address_of(&flac_decore_read_close)},
        {28, address_of(&flac_decore_read_seek)},
        {32, address_of(&flac_decore_read_timestamp)},
        {36, 0}, {40, 0}, {44, 0}, {48, 0}, {52, 0}, {56, 0},
    };
    // The zero words are checked like the others, so a field filled by accident or shifted by one
    // word fails here with its offset.
    for (const Word& w : words) {
        EXPECT_EQ(word_at(demuxer, w.offset), w.value) << "offset " << w.offset;
    }
}

TEST_F(PluginOpen, DecoderDescriptorWords) {
    open();
    ASSERT_NE(decoder, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(word_at(decoder, 0)), "flac");
    const Word words[] = {
        {4, 1},
        {8, 0xF0464C44u},
        {12, 0},
        {16, address_of(&flac_codec_init)},
        {20, 0},
        {24, address_of(&flac_codec_close)},
        {28, address_of(&flac_codec_decode)},
        {32, 0}, {36, 0}, {40, 0}, {44, 0}, {48, 0}, {52, 0},
    };
    // Compares each word after the name pointer, from offset 4 to 52.
    for (const Word& w : words) {
        EXPECT_EQ(word_at(decoder, w.offset), w.value) << "offset " << w.offset;
    }
}

// Equal addresses mean that the records outlive a call and are not built anew for each one, so the
// host may be handed them repeatedly.
TEST_F(PluginOpen, EachCallRegistersTheSameRecordsAgain) {
    open();
    const void* first_demuxer = demuxer;
    const void* first_decoder = decoder;
    fakehost::reset();
    open();
    EXPECT_EQ(demuxer, first_demuxer);
    EXPECT_EQ(decoder, first_decoder);
}

}  // namespace
