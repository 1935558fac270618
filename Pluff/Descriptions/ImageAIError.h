#pragma once
// How a description fails. Every failure a user sees is one of five errors, each with a fixed
// sentence: the preparation, the model provider and the deadline raise them, and the description
// worker shows any other failure as `rejected` and a cancellation as no text at all.
//
// Failures travel as exceptions: steps throw `ImageAIFailure` or `DescriptionCancelled` (or
// anything else, which counts as a refusal), and asynchronous steps hand their outcome over as a
// `DescribeOutcome` holding a value or the exception.

#include <QString>

#include <exception>
#include <optional>
#include <utility>

namespace pluff {

enum class ImageAIError { unavailable, imageUnavailable, malformedResponse, rejected, timedOut };

// The sentence of the error, translated for the current locale when asked; never empty.
QString localizedDescription(ImageAIError error);

class ImageAIFailure : public std::exception {
public:
    explicit ImageAIFailure(ImageAIError error) : error_(error) {}
    ImageAIError error() const { return error_; }
    const char* what() const noexcept override;

private:
    ImageAIError error_;
};

// The step stopped because it was no longer wanted.
class DescriptionCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "The description was cancelled."; }
};

bool isCancellation(const std::exception_ptr& failure);
// The error a failure is shown as: none for a cancellation, an ImageAIError as it is, and
// `rejected` for anything else.
std::optional<ImageAIError> reportedError(const std::exception_ptr& failure);

// A value, or the failure that stands in its place.
template <class T>
struct DescribeOutcome {
    std::optional<T> value;
    std::exception_ptr failure;

    static DescribeOutcome success(T value) { return {std::move(value), nullptr}; }
    static DescribeOutcome failed(std::exception_ptr failure) { return {std::nullopt, std::move(failure)}; }
    static DescribeOutcome failed(ImageAIError error) { return failed(std::make_exception_ptr(ImageAIFailure(error))); }
    static DescribeOutcome cancelled() { return failed(std::make_exception_ptr(DescriptionCancelled())); }
    bool succeeded() const { return value.has_value(); }
};

} // namespace pluff
