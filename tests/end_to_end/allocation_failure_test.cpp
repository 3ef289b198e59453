// Memory failing at each allocation that the plugin and libFLAC make in a
// whole play. This program replaces the process's allocation functions
// (malloc, calloc and realloc, which libFLAC uses, and every form of
// operator new), so it runs in the plain build only: the sanitizers bring
// allocators of their own. It keeps its own count of the live allocations
// those two made, which must be none once a play is over.
#include <dlfcn.h>
#include <link.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "tests/support/allocation_ledger.h"
#include "tests/support/fixture_encoder.h"
#include "tests/support/plugin_session.h"

extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);
extern "C" void* __libc_realloc(void* p, std::size_t size);
extern "C" void __libc_free(void* p);

namespace {

// The address ranges of the plugin module and of libFLAC: allocations made
// from there are the ones counted and failed. The host's own are left alone.
struct Range {
    std::uintptr_t begin, end;
};
Range g_ranges[32];
int g_range_count = 0;

int add_ranges(struct dl_phdr_info* info, std::size_t, void*) {
    const char* name = info->dlpi_name != nullptr ? info->dlpi_name : "";
    if (std::strstr(name, "flacdec_plugin.plg") == nullptr && std::strstr(name, "libFLAC") == nullptr) {
        return 0;
    }
    for (int i = 0; i < info->dlpi_phnum && g_range_count < 32; ++i) {
        if (info->dlpi_phdr[i].p_type == PT_LOAD) {
            const std::uintptr_t begin = info->dlpi_addr + info->dlpi_phdr[i].p_vaddr;
            g_ranges[g_range_count++] = {begin, begin + info->dlpi_phdr[i].p_memsz};
        }
    }
    return 0;
}

bool from_plugin_or_libflac(const void* caller) {
    const auto at = reinterpret_cast<std::uintptr_t>(caller);
    for (int i = 0; i < g_range_count; ++i) {
        if (at >= g_ranges[i].begin && at < g_ranges[i].end) {
            return true;
        }
    }
    return false;
}

// The counting: only the plugin's and libFLAC's allocations count.
fixture::AllocationLedger g_ledger;

void remember(void* p) { g_ledger.remember(p); }
void forget(void* p) { g_ledger.forget(p); }

// Whether this allocation, from caller, is to fail; counts it.
bool should_fail(const void* caller, bool* counted) {
    *counted = g_ledger.armed() && from_plugin_or_libflac(caller);
    return *counted && g_ledger.count_one();
}

void* allocate(std::size_t size, const void* caller) {
    bool counted = false;
    if (should_fail(caller, &counted)) {
        return nullptr;
    }
    void* p = __libc_malloc(size);
    if (counted && p != nullptr) {
        remember(p);
    }
    return p;
}

}  // namespace

extern "C" void* malloc(std::size_t size) { return allocate(size, __builtin_return_address(0)); }

extern "C" void* calloc(std::size_t count, std::size_t size) {
    bool counted = false;
    if (should_fail(__builtin_return_address(0), &counted)) {
        return nullptr;
    }
    void* p = __libc_calloc(count, size);
    if (counted && p != nullptr) {
        remember(p);
    }
    return p;
}

extern "C" void* realloc(void* old, std::size_t size) {
    bool counted = false;
    if (should_fail(__builtin_return_address(0), &counted)) {
        return nullptr;  // the old block stays as it was
    }
    void* p = __libc_realloc(old, size);
    if (p != nullptr || size == 0) {
        forget(old);
    }
    if (counted && p != nullptr) {
        remember(p);
    }
    return p;
}

extern "C" void free(void* p) {
    forget(p);
    __libc_free(p);
}

void* operator new(std::size_t size) {
    void* p = allocate(size, __builtin_return_address(0));
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}
void* operator new[](std::size_t size) {
    void* p = allocate(size, __builtin_return_address(0));
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size, __builtin_return_address(0));
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size, __builtin_return_address(0));
}
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, std::size_t) noexcept { free(p); }
void operator delete[](void* p, std::size_t) noexcept { free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { free(p); }

namespace {

TEST(AllocationFailure, EveryAllocationOfAWholePlay) {
    fixture::load_plugin();
    dl_iterate_phdr(add_ranges, nullptr);
    ASSERT_GE(g_range_count, 2) << "the plugin module and libFLAC are not both loaded";
    std::printf("warming up the console: ");  // its buffer is the C library's, made once
    std::fflush(stdout);
    struct Input {
        const char* name;
        unsigned seek_point_spacing;
        std::vector<std::string> comments;
        unsigned channels, blocksize;
        std::uint64_t samples;
        bool stated;  // false: the length is measured, with a buffer of its own
        enum Container { kNative, kFramesAlone, kOgg } container = kNative;  // frames alone: the first one's header gives the stream
    };
    // 8 channels at 4,096 samples a block need more than the buffer every
    // decoder starts with: it grows once, at STREAMINFO.
    for (const Input& input : {Input{"with a seek table and tags", 4410, {"TITLE=t\xC3\xA9", "DATE=1999"}, 2, 1152, 44100, true},
                               Input{"without either", 0, {}, 2, 1152, 44100, true},
                               Input{"8 channels, a buffer that grows", 0, {}, 8, 4096, 9000, true},
                               Input{"a length to measure", 0, {}, 2, 1152, 44100, false},
                               Input{"frames with no marker", 0, {}, 2, 1152, 44100, false, Input::kFramesAlone},
                               Input{"in Ogg, with tags", 0, {"TITLE=t"}, 2, 1152, 44100, true, Input::kOgg},
                               Input{"in Ogg, a length to measure", 0, {}, 8, 4096, 9000, false, Input::kOgg}}) {
        fixture::StreamShape shape = fixture::shaped(16, input.channels, input.blocksize, input.samples, input.stated);
        shape.seek_point_spacing = input.seek_point_spacing;
        shape.comments = input.comments;
        const std::vector<std::uint8_t> bytes = input.container == Input::kOgg          ? fixture::make_ogg(shape).bytes
                                                : input.container == Input::kFramesAlone ? fixture::frames_only(fixture::make(shape))
                                                                                         : fixture::make(shape).bytes;

        g_ledger.arm(0);
        const fixture::Play reference = fixture::play(bytes, fixture::whole_play());
        g_ledger.disarm();
        const int allocations = g_ledger.made();
        ASSERT_EQ(g_ledger.live(), 0) << input.name << ": allocations left after a plain play";
        ASSERT_GT(allocations, 0) << input.name;

        fixture::OutcomeTally outcomes;
        for (int n = 1; n <= allocations; ++n) {
            g_ledger.arm(n);
            testing::internal::CaptureStdout();
            const fixture::Play failed = fixture::play(bytes, fixture::whole_play());
            const std::string console = testing::internal::GetCapturedStdout();
            g_ledger.disarm();
            EXPECT_EQ(fixture::fault_in_failed_play(failed, reference), "")
                << input.name << ", allocation " << n << " failing; printed: " << console;
            EXPECT_EQ(g_ledger.live(), 0) << input.name << ", allocation " << n << " failing: allocations left";
            outcomes.add(fixture::outcome_of(failed, reference) + (console.empty() ? "" : ", printed"));
        }
        std::printf("\n%s: %d allocations:%s\n", input.name, allocations, outcomes.summary().c_str());
    }
}

TEST(AllocationFailure, AnAllocationFailingAfterTheOpenEndsDecodingForGood) {
    // What libFLAC allocates while it decodes, failing: the packets end
    // there, and no seek of the play brings them back, in streams of 2 and
    // of 8 channels.
    fixture::load_plugin();
    if (g_range_count == 0) {
        dl_iterate_phdr(add_ranges, nullptr);
    }
    for (const unsigned channels : {2u, 8u}) {
        const std::vector<std::uint8_t> bytes = fixture::make(fixture::shaped(16, channels, 4096, 20000)).bytes;
        g_ledger.arm(0);
        fixture::play(bytes, fixture::up_to(0));
        const int at_the_open = g_ledger.made();
        g_ledger.arm(0);
        const fixture::Play reference = fixture::play(bytes, fixture::whole_play());
        g_ledger.disarm();
        const int in_the_play = g_ledger.made();
        ASSERT_GT(in_the_play, at_the_open) << channels;
        for (int n = at_the_open + 1; n <= in_the_play; ++n) {
            g_ledger.arm(n);
            testing::internal::CaptureStdout();
            const fixture::Play failed = fixture::play(bytes, fixture::whole_play());
            testing::internal::GetCapturedStdout();
            g_ledger.disarm();
            EXPECT_EQ(fixture::fault_in_failed_play(failed, reference), "") << channels << ", allocation " << n;
            EXPECT_EQ(fixture::outcome_of(failed, reference), "packets cut short") << channels << ", allocation " << n;
        }
    }
}

}  // namespace
