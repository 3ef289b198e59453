// The stand-in host's byte streams: files and memory behave alike, and a
// call after the release is caught.
#include <gtest/gtest.h>

#include "standin/ctformat/standin_format.h"
#include "tests/support/fixture_encoder.h"
#include "tests/support/plugin_session.h"

namespace {

// Runs one sequence of calls over both kinds of stream, so a difference between them fails in one
// round of the loop.
TEST(StandinByteStream, FileAndMemoryAgree) {
    std::vector<std::uint8_t> bytes(5000);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7);
    }
    const std::string path = fixture::scratch_path("stream.bin");
    fixture::write_file(path, bytes);
    HostByteStream file{};
    HostByteStream memory{};
    ASSERT_EQ(standin_byte_open_file(&file, path.c_str()), 0);
    standin_byte_open_memory(&memory, bytes.data(), bytes.size());
    for (HostByteStream* s : {&file, &memory}) {
        EXPECT_EQ(host_handle_size(host_byte_handle(s)), 5000);
        EXPECT_EQ(host_byte_seek(s, 4990, 0), 4990);
        std::uint8_t buffer[64];
        // Ten bytes remain from 4990 to 5000, so a request for 64 is a short read and not an
        // error.
        EXPECT_EQ(host_byte_read(s, buffer, 64), 10);
        EXPECT_EQ(buffer[0], bytes[4990]);
        EXPECT_EQ(host_byte_tell(s), 5000);
        EXPECT_EQ(host_byte_read(s, buffer, 64), 0);
        EXPECT_EQ(host_byte_seek(s, 6000, 0), 6000);  // past the end is a position
        EXPECT_EQ(host_byte_read(s, buffer, 64), 0);
        // A negative target is refused with -1, unlike one past the end.
        EXPECT_EQ(host_byte_seek(s, -1, 0), -1);
        EXPECT_EQ(host_byte_seek(s, 0, 0), 0);
        EXPECT_EQ(host_byte_read(s, buffer, 3), 3);
        EXPECT_EQ(buffer[2], bytes[2]);
        EXPECT_EQ(host_byte_release(s), 0);
        // The counters stay readable after the release, and this whole sequence counts as proper
        // use.
        EXPECT_EQ(standin_byte_misuse_count(s), 0);
    }
    EXPECT_NE(standin_byte_open_file(&file, "/nonexistent/x"), 0);
}

TEST(StandinByteStream, CallsAfterTheReleaseAreCaught) {
    const std::vector<std::uint8_t> bytes(100, 1);
    HostByteStream s{};
    standin_byte_open_memory(&s, bytes.data(), bytes.size());
    EXPECT_EQ(host_byte_release(&s), 0);
    std::uint8_t buffer[4];
    EXPECT_EQ(host_byte_read(&s, buffer, 4), 0);
    EXPECT_EQ(host_byte_seek(&s, 0, 0), -1);
    EXPECT_LT(host_byte_tell(&s), 0);
    EXPECT_LT(host_handle_size(host_byte_handle(&s)), 0);
    EXPECT_NE(host_byte_release(&s), 0);
    // The refused second release does not raise the release count.
    EXPECT_EQ(standin_byte_release_count(&s), 1);
    // Six host calls follow the release: read, seek, tell, the handle lookup, the size query and
    // the second release.
    EXPECT_EQ(standin_byte_misuse_count(&s), 6);
}

// The read is refused and counted once, the position stays at 0, and the stream remains usable
// enough to be released normally.
TEST(StandinByteStream, AReadIntoNoBufferIsCaught) {
    const std::vector<std::uint8_t> bytes(100, 1);
    HostByteStream s{};
    standin_byte_open_memory(&s, bytes.data(), bytes.size());
    EXPECT_EQ(host_byte_read(&s, nullptr, 4), 0);
    EXPECT_EQ(standin_byte_misuse_count(&s), 1);
    EXPECT_EQ(host_byte_tell(&s), 0);
    EXPECT_EQ(host_byte_release(&s), 0);
}

}  // namespace
