// The built module under the x87 control words hosts run with. A host thread
// sets its word once and calls the plugin; every call must give the word
// back as it was, leave no exception pending (a flag that the word unmasks
// faults at the host's next floating-point instruction), and give what the
// same calls give under 0x027F, IEEE double's own precision and rounding.
// libFLAC's seek, which interpolates in double, runs inside the plugin's
// own scope, so no call leaves any flag behind, masked or not.
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>

#include "platform/double_precision.h"
#include "tests/support/fixture_encoder.h"
#include "tests/support/host_control_word.h"
#include "tests/support/plugin_session.h"

namespace {

constexpr std::uint16_t kReferenceWord = 0x027F;

// 64 bits (the C runtimes' start), 24 bits (as Direct3D leaves it),
// Delphi's and C++Builder's word (invalid operation, zero divide and
// overflow unmasked), 64 bits chopping, and every exception unmasked,
// inexact included.
constexpr std::uint16_t kHostWords[] = {0x037F, 0x007F, 0x1332, 0x0F7F, 0x0340};

// What the host saw of one play, in order.
struct Transcript {
    std::vector<std::int64_t> values;
    std::vector<std::vector<std::uint8_t>> pcm;
};

// Runs each call with the host's word set, and checks what the call left.
class HostThread {
public:
    explicit HostThread(std::uint16_t word) : word_(word) {}

    template <typename Call>
    auto operator()(const char* what, Call call) {
        return fixture::call_under_control_word(word_, what, call);
    }

private:
    std::uint16_t word_;
};

// Open, a timestamp before any frame, packets, seeks each followed by a
// packet, timestamps, close; every plugin call on the host's thread.
Transcript play(const fixture::Fixture& f, std::uint16_t word) {
    fixture::load_plugin();
    HostThread host(word);
    Transcript t;
    standin::MediaFile file;
    const auto status = host("open", [&] { return file.open_memory(f.bytes.data(), f.bytes.size()); });
    t.values.push_back(static_cast<std::int64_t>(status));
    if (status != standin::OpenStatus::kOk) {
        return t;
    }
    t.values.push_back(file.context()->duration);
    t.values.push_back(file.stream()->duration);
    t.values.push_back(host("timestamp", [&] { return file.timestamp(882000); }));
    auto packet = [&] {
        std::vector<std::uint8_t> pcm;
        t.values.push_back(host("read packet", [&] { return file.read_packet(&pcm); }));
        t.pcm.push_back(std::move(pcm));
    };
    for (int i = 0; i < 3; ++i) {
        packet();
    }
    for (const std::int64_t timestamp : {500LL, 3500LL, 50000LL, 0LL, -1LL, 100000000LL,
                                         std::numeric_limits<std::int64_t>::max()}) {
        t.values.push_back(host("seek", [&] { return file.seek(timestamp); }));
        packet();
    }
    for (const std::int64_t position : {882000LL, 505650600LL, -882000LL, 0LL,
                                        std::numeric_limits<std::int64_t>::max(),
                                        std::numeric_limits<std::int64_t>::min()}) {
        t.values.push_back(host("timestamp", [&] { return file.timestamp(position); }));
    }
    host("close", [&] {
        file.close();
        return 0;
    });
    t.values.push_back(file.stream_releases());
    return t;
}

void check_every_word(const fixture::Fixture& f) {
    const Transcript reference = play(f, kReferenceWord);
    ASSERT_EQ(reference.values.front(), static_cast<std::int64_t>(standin::OpenStatus::kOk));
    for (const std::uint16_t word : kHostWords) {
        char trace[32];
        std::snprintf(trace, sizeof trace, "control word 0x%04X", word);
        SCOPED_TRACE(trace);
        const Transcript t = play(f, word);
        EXPECT_EQ(t.values, reference.values);
        EXPECT_TRUE(t.pcm == reference.pcm) << "other PCM";
    }
}

// 46,746 samples at 44.1 kHz: 1,060,000 microseconds, 1,059,999 when the
// host's rounding leaks in. Seek 500 falls on the half sample 220.5 and
// goes to sample 221, the first of frame 1 (220 is the last of frame 0);
// position 505,650,600 is 130,000 microseconds, 129,999 when rounded twice.
fixture::StreamShape shape_with_ties() {
    fixture::StreamShape shape;
    shape.samples = 46746;
    shape.blocksize = 221;
    return shape;
}

TEST(HostControlWord, StreamWithALength) {
    check_every_word(fixture::make(shape_with_ties()));
}

TEST(HostControlWord, StreamWhoseStreamInfoGivesNoLength) {
    fixture::StreamShape shape = shape_with_ties();
    shape.state_total_samples = false;
    check_every_word(fixture::make(shape));
}

}  // namespace
