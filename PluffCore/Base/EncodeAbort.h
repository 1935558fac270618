#pragma once
// Lets the caller of a long encode abandon it part-way. While an EncodeAbortScope lives on a
// thread, the encoders that take seconds on a large picture (WebP, the streamed optimised PNG)
// started on that thread ask its test as they go and give up with no bytes once it says yes;
// the others run to their end. Without a scope nothing is asked.
//
// The test is asked from whichever thread the encoder works on, so it must be safe to call from
// any thread while the scope lives.

#include <functional>

namespace pluff {

class EncodeAbortScope {
public:
    explicit EncodeAbortScope(std::function<bool()> test);
    ~EncodeAbortScope();
    EncodeAbortScope(const EncodeAbortScope&) = delete;
    EncodeAbortScope& operator=(const EncodeAbortScope&) = delete;

private:
    std::function<bool()> test_;
    const EncodeAbortScope* outer_;
    friend const std::function<bool()>* encodeAbortTest();
};

// The innermost scope's test on this thread, valid while that scope lives; null without one.
// An encoder takes it on the thread it was called on, before handing work to others.
const std::function<bool()>* encodeAbortTest();

// Whether `test` (from encodeAbortTest) says to give up; false when there is none.
inline bool encodeAborted(const std::function<bool()>* test) { return test && *test && (*test)(); }

} // namespace pluff
