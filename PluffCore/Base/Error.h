#pragma once
// One way to fail. Core code throws pluff::Error: an enumerated case, written as the case's
// name ("decodingFailed", "fileNotFound", …) so each subsystem can keep its own list of cases,
// and the user-facing message, a full sentence with typographic quotes.
// Image operations never throw; they return their input when there is nothing to do.

#include <stdexcept>
#include <string>

namespace pluff {

class Error : public std::runtime_error {
public:
    // `systemError`: the errno of the system call that failed, where one did (0: none), so a
    // caller can tell a full disk from a bad file without reading the message.
    Error(std::string kind, const std::string& message, int systemError = 0);

    // The enumerated case, e.g. "decodingFailed".
    const std::string& kind() const noexcept { return kind_; }
    // The user-facing message (same as what()).
    std::string message() const { return what(); }
    int systemError() const noexcept { return systemError_; }

private:
    std::string kind_;
    int systemError_ = 0;
};

} // namespace pluff
