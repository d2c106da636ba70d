/*
 * Keeps each thread's cancellation flag in a thread-local pointer; CancelScope swaps it in and
 * restores the previous one, so scopes nest, and PollCancel throws Cancelled once it is set.
 */
#include "Rozurad2/Cancel.h"

namespace Rozurad2 {

namespace {
thread_local const std::atomic<bool>* tCancelFlag = nullptr;
} // namespace

CancelScope::CancelScope(const std::atomic<bool>* flag) : previous_(tCancelFlag) {
    tCancelFlag = flag;
}

CancelScope::~CancelScope() {
    tCancelFlag = previous_;
}

const std::atomic<bool>* CurrentCancelFlag() {
    return tCancelFlag;
}

void PollCancel() {
    if (CancelRequested(tCancelFlag)) throw Cancelled();
}

} // namespace Rozurad2
