// A countdown that makes the n-th following call of an operation fail.
#ifndef FLACDEC_STANDIN_CTFORMAT_FAILURE_SWITCH_H
#define FLACDEC_STANDIN_CTFORMAT_FAILURE_SWITCH_H

namespace standin {

class FailureSwitch {
public:
    void fail_at(int n) { countdown_ = n > 0 ? n : 0; }
    // True when this call is the one chosen to fail.
    bool should_fail() {
        if (countdown_ == 0) {
            return false;
        }
        return --countdown_ == 0;
    }

private:
    int countdown_ = 0;
};

}  // namespace standin

#endif
