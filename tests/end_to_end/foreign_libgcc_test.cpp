// The shipped DLL in a host process that has loaded mingw-w64's own
// libgcc_s_dw2-1.dll first, as a host with another MinGW-built module has.
// A DLL whose start-up registered its unwind tables with that libgcc, and
// whose allocations throw and catch inside, ends the process on the first
// failing allocation. So every allocation the DLL makes in a whole play is
// failed in turn, through the DLL's own import table: the play must end as a
// failure of the entry point, the process must go on, and nothing the DLL
// allocated may be left once the file is closed.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "tests/support/allocation_ledger.h"
#include "tests/support/fixture_encoder.h"
#include "tests/support/player.h"
#include "tests/support/plugin_session.h"

namespace {

// Loaded while the program starts, before the test environment loads the
// plugin.
const HMODULE g_foreign_libgcc = LoadLibraryA(FOREIGN_LIBGCC_PATH);

using MallocFn = void*(__cdecl*)(std::size_t);
using CallocFn = void*(__cdecl*)(std::size_t, std::size_t);
using ReallocFn = void*(__cdecl*)(void*, std::size_t);
using FreeFn = void(__cdecl*)(void*);

MallocFn g_malloc = nullptr;
CallocFn g_calloc = nullptr;
ReallocFn g_realloc = nullptr;
FreeFn g_free = nullptr;

// The DLL's allocations, counted while armed; the one the ledger names fails.
fixture::AllocationLedger g_ledger;

bool fails_now() { return g_ledger.armed() && g_ledger.count_one(); }

void remember(void* block) {
    if (g_ledger.armed()) {
        g_ledger.remember(block);
    }
}

void forget(void* block) { g_ledger.forget(block); }

void* __cdecl failing_malloc(std::size_t size) {
    if (fails_now()) {
        return nullptr;
    }
    void* block = g_malloc(size);
    remember(block);
    return block;
}

void* __cdecl failing_calloc(std::size_t count, std::size_t size) {
    if (fails_now()) {
        return nullptr;
    }
    void* block = g_calloc(count, size);
    remember(block);
    return block;
}

void* __cdecl failing_realloc(void* old, std::size_t size) {
    if (fails_now()) {
        return nullptr;  // the old block stays as it was
    }
    void* block = g_realloc(old, size);
    if (block != nullptr || size == 0) {
        forget(old);
    }
    remember(block);
    return block;
}

void __cdecl counted_free(void* block) {
    forget(block);
    g_free(block);
}

// Points the module's imports of msvcrt.dll's allocation functions at the
// ones above; the number of entries replaced.
int redirect_allocation_imports(HMODULE module) {
    auto* base = reinterpret_cast<std::uint8_t*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    int replaced = 0;
    for (auto* import = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
         import->Name != 0; ++import) {
        if (_stricmp(reinterpret_cast<const char*>(base + import->Name), "msvcrt.dll") != 0) {
            continue;
        }
        const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA32*>(base + import->OriginalFirstThunk);
        auto* addresses = reinterpret_cast<IMAGE_THUNK_DATA32*>(base + import->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++addresses) {
            if (IMAGE_SNAP_BY_ORDINAL32(names->u1.Ordinal)) {
                continue;
            }
            const char* name =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData)->Name;
            void* replacement = nullptr;
            void* original = reinterpret_cast<void*>(addresses->u1.Function);
            if (std::strcmp(name, "malloc") == 0) {
                g_malloc = reinterpret_cast<MallocFn>(original);
                replacement = reinterpret_cast<void*>(failing_malloc);
            } else if (std::strcmp(name, "calloc") == 0) {
                g_calloc = reinterpret_cast<CallocFn>(original);
                replacement = reinterpret_cast<void*>(failing_calloc);
            } else if (std::strcmp(name, "realloc") == 0) {
                g_realloc = reinterpret_cast<ReallocFn>(original);
                replacement = reinterpret_cast<void*>(failing_realloc);
            } else if (std::strcmp(name, "free") == 0) {
                g_free = reinterpret_cast<FreeFn>(original);
                replacement = reinterpret_cast<void*>(counted_free);
            } else {
                continue;
            }
            DWORD protection = 0;
            VirtualProtect(&addresses->u1.Function, sizeof addresses->u1.Function, PAGE_READWRITE, &protection);
            addresses->u1.Function = reinterpret_cast<DWORD>(replacement);
            VirtualProtect(&addresses->u1.Function, sizeof addresses->u1.Function, protection, &protection);
            ++replaced;
        }
    }
    return replaced;
}

TEST(ForeignLibgcc, EveryAllocationOfTheDllFailsCleanlyWithMingwLibgccLoadedFirst) {
    ASSERT_NE(g_foreign_libgcc, nullptr) << "cannot load " FOREIGN_LIBGCC_PATH;
    fixture::load_plugin();
    const HMODULE plugin = GetModuleHandleA("flacdec_plugin.plg");
    ASSERT_NE(plugin, nullptr);
    ASSERT_EQ(redirect_allocation_imports(plugin), 4) << "malloc, calloc, realloc and free of msvcrt.dll";

    fixture::StreamShape shape;
    shape.samples = 44100;
    shape.blocksize = 1152;
    shape.seek_point_spacing = 4410;
    shape.comments = {"TITLE=t\xC3\xA9", "ARTIST=a"};
    const std::vector<std::uint8_t> bytes = fixture::make(shape).bytes;

    g_ledger.arm(0);
    const fixture::Play reference = fixture::play(bytes, fixture::whole_play());
    g_ledger.disarm();
    const int allocations = g_ledger.made();
    ASSERT_GT(allocations, 0) << "no allocation of the DLL went through its import table";
    ASSERT_EQ(g_ledger.live(), 0) << "blocks left after a plain play";

    fixture::OutcomeTally outcomes;
    for (int n = 1; n <= allocations; ++n) {
        g_ledger.arm(n);
        const fixture::Play failed = fixture::play(bytes, fixture::whole_play());
        g_ledger.disarm();
        EXPECT_EQ(fixture::fault_in_failed_play(failed, reference), "") << "allocation " << n << " failing";
        EXPECT_EQ(g_ledger.live(), 0) << "allocation " << n << " failing: blocks left";
        outcomes.add(fixture::outcome_of(failed, reference));
    }
    std::printf("%d allocations of the DLL:%s\n", allocations, outcomes.summary().c_str());
}

}  // namespace
