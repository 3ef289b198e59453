// The bookkeeping of the tests that fail each allocation of a play in turn:
// which allocation is to fail, how many were asked for, and which blocks
// are live. The live blocks are kept in a table of fixed size, so that the
// bookkeeping allocates nothing itself: it runs inside the allocator. One
// test thread at a time; an object of static storage is ready before main.
#ifndef FLACDEC_TESTS_SUPPORT_ALLOCATION_LEDGER_H
#define FLACDEC_TESTS_SUPPORT_ALLOCATION_LEDGER_H

#include <cstdlib>

namespace fixture {

class AllocationLedger {
public:
    // From now on allocations are counted, and the one numbered fail_at
    // (from 1; 0 for none) fails.
    void arm(int fail_at) {
        made_ = 0;
        fail_at_ = fail_at;
        armed_ = true;
    }
    void disarm() { armed_ = false; }
    bool armed() const { return armed_; }
    int made() const { return made_; }  // allocations counted since arm
    int live() const { return live_count_; }

    // Counts one allocation; true when it is the one to fail.
    bool count_one() {
        ++made_;
        return made_ == fail_at_;
    }

    void remember(void* block) {
        if (block == nullptr) {
            return;
        }
        for (void*& slot : live_) {
            if (slot == nullptr) {
                slot = block;
                ++live_count_;
                return;
            }
        }
        std::abort();  // more live blocks than the table holds
    }

    // A block the ledger does not hold (made before it was armed) is left alone.
    void forget(void* block) {
        if (block == nullptr || live_count_ == 0) {
            return;
        }
        for (void*& slot : live_) {
            if (slot == block) {
                slot = nullptr;
                --live_count_;
                return;
            }
        }
    }

private:
    static constexpr int kLiveSlots = 4096;
    bool armed_ = false;
    int made_ = 0;
    int fail_at_ = 0;
    int live_count_ = 0;
    void* live_[kLiveSlots] = {};
};

}  // namespace fixture

#endif
