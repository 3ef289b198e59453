// A call made as a host thread makes it: under the host's x87 control word,
// with what the call left of the x87 state checked. The word must come back
// as it was, and no exception flag may be left set: one that the word
// unmasks would fault at the host's next floating-point instruction.
#ifndef FLACDEC_TESTS_SUPPORT_HOST_CONTROL_WORD_H
#define FLACDEC_TESTS_SUPPORT_HOST_CONTROL_WORD_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/double_precision.h"

namespace fixture {

// The exception flags (bits 0-5) and their summary for unmasked ones (bit 7).
constexpr std::uint16_t kX87ExceptionFlags = 0x00BF;

template <typename Call>
auto call_under_control_word(std::uint16_t word, const std::string& what, Call call) {
    const std::uint16_t original = x87_control_word();
    clear_x87_exceptions();
    set_x87_control_word(word);
    // As the unit holds it: bit 6 always reads as 1.
    const std::uint16_t before = x87_control_word();
    const auto result = call();
    const std::uint16_t after = x87_control_word();
    const std::uint16_t status = x87_status_word();
    clear_x87_exceptions();
    set_x87_control_word(original);
    EXPECT_EQ(after, before) << what << ": the caller's control word was not given back";
    EXPECT_EQ(status & kX87ExceptionFlags, 0) << what << ": exception flags left set";
    return result;
}

}  // namespace fixture

#endif
