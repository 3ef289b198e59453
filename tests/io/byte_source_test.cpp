// ByteSource against the recording fake: exactly the host calls, in order,
// with the arguments and result reductions the host contract asks for.
#include <gtest/gtest.h>

#include <memory>

#include "io/byte_source.h"
#include "tests/support/recording_host.h"

namespace {

using Names = std::vector<std::string>;

// Gives each test a source already built on the fake host, with the call log emptied afterwards,
// so that the rewind done by the constructor does not show up in the calls a test compares.
class ByteSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        fakehost::reset();
        source.reset(new ByteSource(&stream));
        fakehost::host().calls.clear();
    }

    // Declared before the source, so it is destroyed after it: the source's destructor still hands
    // this stream to the host for its release.
    HostByteStream stream{};
    std::unique_ptr<ByteSource> source;
};

TEST(ByteSourceLife, ConstructionRewindsOnceAndDestructionReleases) {
    fakehost::reset();
    HostByteStream stream{};
    {
        ByteSource rewound(&stream);
        EXPECT_TRUE(rewound.rewound());
    }
    // Drops the first source's rewind and release, so that the log below starts with the second
    // source.
    fakehost::reset();
    fakehost::host().seek_answer = -1;  // a failed rewind is kept for the open to see
    {
        ByteSource source(&stream);
        EXPECT_FALSE(source.rewound());
        const auto& calls = fakehost::host().calls;
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].name, "host_byte_seek");
        EXPECT_EQ(calls[0].target, &stream);
        EXPECT_EQ(calls[0].arg1, 0);
        EXPECT_EQ(calls[0].arg2, 0);
    }
    // Compared after the scope has closed: a failed rewind is not tried again, and the stream is
    // released all the same.
    EXPECT_EQ(fakehost::host().names(), (Names{"host_byte_seek", "host_byte_release"}));
    EXPECT_EQ(fakehost::host().calls[1].target, &stream);
}

TEST_F(ByteSourceTest, ReadIsOneHostCallWithTheCountPassedBack) {
    std::uint8_t buffer[100] = {};
    // The answers include an empty read and short ones: no second call may try to fill the buffer
    // after 1 or 37 bytes.
    for (std::int32_t answer : {0, 1, 37, 100}) {
        fakehost::host().calls.clear();
        fakehost::host().read_answer = answer;
        EXPECT_EQ(source->read(buffer, 100), answer);
        ASSERT_EQ(fakehost::host().names(), (Names{"host_byte_read"}));
        EXPECT_EQ(fakehost::host().calls[0].arg1, 100);
        EXPECT_EQ(fakehost::host().calls[0].target, &stream);
    }
}

TEST_F(ByteSourceTest, SeekFailsOnlyOnMinusOneAndSignExtendsItsOffset) {
    struct Case {
        std::int64_t host_answer;
        std::int32_t result;
    };
    // Only -1 is a failure, so -2 counts as success. The last answer is 4,294,967,295: cut to 32
    // bits before the comparison it would turn into -1 and be taken for a failure.
    for (const Case& c : {Case{-1, -1}, Case{-2, 0}, Case{0, 0}, Case{4096, 0},
                          Case{std::int64_t{0xFFFFFFFF}, 0}}) {
        fakehost::host().seek_answer = c.host_answer;
        EXPECT_EQ(source->seek(4096, 0), c.result) << c.host_answer;
    }
    fakehost::host().calls.clear();
    source->seek(-1, 0);
    ASSERT_EQ(fakehost::host().calls.size(), 1u);
    EXPECT_EQ(fakehost::host().calls[0].arg1, -1);  // not 4,294,967,295
}

TEST_F(ByteSourceTest, TellAndSizePassNegativeValuesOn) {
    fakehost::host().tell_answer = -7;
    fakehost::host().size_answer = -1;
    EXPECT_EQ(source->tell(), -7);
    EXPECT_EQ(source->size(), -1);
    EXPECT_EQ(fakehost::host().names(), (Names{"host_byte_tell", "host_byte_handle", "host_handle_size"}));
    // The length is asked of the handle the stream gave, not of the stream itself, hence the two
    // calls for one size.
    EXPECT_EQ(fakehost::host().calls[2].target, fakehost::host().handle);
}

TEST_F(ByteSourceTest, ReadAtHoldsWhatIsLeftAndPutsTheSourceBackOrDoesNothingPastTheEnd) {
    // A source of 1,000 bytes standing at 300: 16 bytes at 500 (there and
    // back), the last 4 at 996, and none at 1,000 or past, where it neither
    // seeks nor reads.
    struct Case {
        std::uint64_t offset;
        std::uint32_t held;
        Names calls;
    };
    const Names there_and_back = {"host_byte_tell", "host_byte_handle", "host_handle_size", "host_byte_seek",
                                  "host_byte_read", "host_byte_seek"};
    const Names nothing = {"host_byte_tell", "host_byte_handle", "host_handle_size"};
    // At 996 only 1000 - 996 = 4 of the 16 bytes asked for are there; 1000 is the first offset
    // with nothing left.
    const Case cases[] = {{500, 16, there_and_back}, {996, 4, there_and_back}, {1000, 0, nothing}, {5000, 0, nothing}};
    for (const Case& c : cases) {
        fakehost::host().calls.clear();
        fakehost::host().tell_answer = 300;
        fakehost::host().size_answer = 1000;
        // The fake's answer is set by hand, so it has to agree with what a source of this length
        // could give.
        fakehost::host().read_answer = static_cast<std::int32_t>(c.held);
        std::uint8_t bytes[16] = {};
        // Starts at a value no case expects, so that a held count left unwritten past the end
        // would show.
        std::uint32_t held = 99;
        std::uint64_t left = 0;
        ASSERT_TRUE(read_at(*source, c.offset, bytes, sizeof bytes, &held, &left)) << c.offset;
        EXPECT_EQ(held, c.held) << c.offset;
        EXPECT_EQ(left, c.offset < 1000 ? 1000 - c.offset : 0) << c.offset;
        EXPECT_EQ(fakehost::host().names(), c.calls) << c.offset;
        if (c.held > 0) {
            // Call 3 is the seek there, after the three calls that ask for position and length;
            // the last call is the seek back to 300.
            EXPECT_EQ(fakehost::host().calls[3].arg1, static_cast<std::int64_t>(c.offset));
            EXPECT_EQ(fakehost::host().calls.back().arg1, 300);
        }
    }
    // The position 300 and length 1000 set by the last case still stand, so offset 500 is within
    // the source and the failure comes from the seek. The last argument, the bytes left, may be
    // omitted.
    fakehost::host().seek_answer = -1;
    std::uint8_t bytes[16];
    std::uint32_t held = 0;
    EXPECT_FALSE(read_at(*source, 500, bytes, sizeof bytes, &held));
}

TEST_F(ByteSourceTest, EndStateComparesPositionWithLengthAndKnowsNoEndOfAFailure) {
    using End = ByteSource::End;
    struct Case {
        std::int32_t position;
        std::int32_t length;
        End end;
    };
    // Both failures need a check of their own: compared as plain numbers, position 0 against
    // length -1 would count as the end, and position -1 against 1000 as not yet there. An empty
    // source, 0 of 0, is at its end.
    const Case cases[] = {
        {999, 1000, End::kNotYet}, {1000, 1000, End::kReached}, {1001, 1000, End::kReached},
        {0, 0, End::kReached},     {0, -1, End::kUnknown},      {-1, 1000, End::kUnknown},
    };
    for (const Case& c : cases) {
        fakehost::host().calls.clear();
        fakehost::host().tell_answer = c.position;
        fakehost::host().size_answer = c.length;
        EXPECT_EQ(source->end_state(), c.end) << c.position << " of " << c.length;
        // The position first, the length second, asked afresh every time.
        EXPECT_EQ(fakehost::host().names(), (Names{"host_byte_tell", "host_byte_handle", "host_handle_size"}));
    }
}

}  // namespace
