// The host's byte stream failing at each of its calls in a whole play: every
// read (failing, or storing nothing before the end), seek, tell and size, on
// files with and without a seek table.
#include <gtest/gtest.h>

#include "standin/ctformat/standin_format.h"
#include "tests/support/fixture_encoder.h"
#include "tests/support/host_failures.h"
#include "tests/support/plugin_session.h"

namespace {

using fixture::kHostOperations;
using Operation = fixture::HostOperation;

// A play without failures gives the reference and counts the calls of each operation. The play is
// then repeated with call n failing, for n from 1 up to that count, and each result is checked
// against the reference.
TEST(IoFailure, EveryCallOfEveryOperationInAWholePlay) {
    fixture::load_plugin();
    struct Input {
        const char* name;
        unsigned seek_point_spacing;
        bool ogg;
    };
    for (const Input& input : {Input{"with a seek table", 4410, false}, Input{"without a seek table", 0, false},
                               Input{"in Ogg", 0, true}}) {
        fixture::StreamShape shape;
        shape.samples = 44100 * 2;
        shape.blocksize = 1152;
        shape.seek_point_spacing = input.seek_point_spacing;
        shape.comments = {"TITLE=t"};
        const std::vector<std::uint8_t> bytes = input.ogg ? fixture::make_ogg(shape).bytes : fixture::make(shape).bytes;

        // Clears what earlier plays have counted, so that the counts below belong to the reference
        // play alone.
        standin_byte_operation_calls_reset();
        const fixture::Play reference = fixture::play(bytes, fixture::whole_play());
        // The reference goes through the same check first: a fault in it ends the test here
        // instead of spoiling each later comparison.
        ASSERT_EQ(fixture::fault_in_failed_play(reference, reference), "") << input.name;
        // Copied out before the failing plays begin, so that the loop bounds below stay those of
        // the reference play. An operation's counted member is the index into this array.
        int calls[4];
        for (int op = 0; op < 4; ++op) {
            calls[op] = standin_byte_operation_calls(op);
        }
        for (const Operation& operation : kHostOperations) {
            fixture::OutcomeTally outcomes;
            // With a count of 0 the loop below would run no play and the operation would pass
            // untested.
            ASSERT_GT(calls[operation.counted], 0) << operation.name;
            for (int n = 1; n <= calls[operation.counted]; ++n) {
                operation.fail_at(n);
                testing::internal::CaptureStdout();  // the decoder's console lines
                const fixture::Play failed = fixture::play(bytes, fixture::whole_play());
                const std::string console = testing::internal::GetCapturedStdout();
                // Calls are numbered from 1, so 0 matches none. This has to come before the next
                // play starts.
                operation.fail_at(0);
                EXPECT_EQ(fixture::fault_in_failed_play(failed, reference), "")
                    << input.name << ", " << operation.name << " at call " << n << "; printed: " << console;
                outcomes.add(fixture::outcome_of(failed, reference));
            }
            std::printf("%s, %s: %d calls:%s\n", input.name, operation.name, calls[operation.counted],
                        outcomes.summary().c_str());
        }
    }
}

TEST(IoFailure, AFailureAnywhereInTheOpenFailsTheOpen) {
    // Each call of each operation that the open makes, failing: the open
    // fails, whether the stream states its length or has it measured.
    fixture::load_plugin();
    // Two choices in one number: even kinds state the length, and kinds from 2 up are in Ogg. So 1
    // is plain FLAC with a measured length and 2 is Ogg with a stated one.
    for (const int kind : {0, 1, 2, 3}) {
        const bool stated = kind % 2 == 0;
        const bool ogg = kind >= 2;
        const fixture::StreamShape shape = fixture::shaped(16, 2, 1152, 44100, stated);
        const std::vector<std::uint8_t> bytes = ogg ? fixture::make_ogg(shape).bytes : fixture::make(shape).bytes;
        standin_byte_operation_calls_reset();
        fixture::PlayOptions open_only = fixture::up_to(0);
        ASSERT_EQ(fixture::play(bytes, open_only).header_result, 0);
        int calls[4];
        for (int op = 0; op < 4; ++op) {
            calls[op] = standin_byte_operation_calls(op);
        }
        for (const Operation& operation : kHostOperations) {
            // No minimum count is asked for here, unlike in the whole play: an operation that this
            // open doesn't call is passed over.
            for (int n = 1; n <= calls[operation.counted]; ++n) {
                operation.fail_at(n);
                testing::internal::CaptureStdout();
                const fixture::Play failed = fixture::play(bytes, open_only);
                testing::internal::GetCapturedStdout();
                operation.fail_at(0);
                EXPECT_LT(failed.header_result, 0)
                    << (stated ? "stated" : "measured") << (ogg ? " in Ogg" : "") << ", " << operation.name << " at call " << n << " of "
                    << calls[operation.counted];
                // A failed open must still end in exactly one release, neither none nor two.
                EXPECT_EQ(failed.releases, 1);
            }
        }
    }
}

}  // namespace
