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
    Error(std::string kind, const std::string& message);

    // The enumerated case, e.g. "decodingFailed".
    const std::string& kind() const noexcept { return kind_; }
    // The user-facing message (same as what()).
    std::string message() const { return what(); }

private:
    std::string kind_;
};

} // namespace pluff
