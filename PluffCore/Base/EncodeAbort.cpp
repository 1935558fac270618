/*
 * Scopes on a thread form a stack: each constructor saves the current innermost scope and its
 * destructor restores it, so they must end in reverse order.
 */
#include "PluffCore/Base/EncodeAbort.h"

#include <utility>

namespace pluff {

namespace {
thread_local const EncodeAbortScope* innermost = nullptr;
} // namespace

EncodeAbortScope::EncodeAbortScope(std::function<bool()> test) : test_(std::move(test)), outer_(innermost) {
    innermost = this;
}

EncodeAbortScope::~EncodeAbortScope() { innermost = outer_; }

const std::function<bool()>* encodeAbortTest() { return innermost ? &innermost->test_ : nullptr; }

} // namespace pluff
