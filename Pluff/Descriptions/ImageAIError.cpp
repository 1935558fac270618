/*
 * Gives each error its English sentence and sorts captured exceptions into cancellations, known
 * errors and everything else. The sentences are only marked for translation here;
 * `localizedDescription` looks them up when called, while `what()` returns the English text.
 */
#include "Pluff/Descriptions/ImageAIError.h"

#include <QCoreApplication>

namespace pluff {

namespace {

const char* englishText(ImageAIError error) {
    switch (error) {
    case ImageAIError::unavailable: return QT_TRANSLATE_NOOP("ImageAIError", "The local image model isn’t available right now.");
    case ImageAIError::imageUnavailable:
        return QT_TRANSLATE_NOOP("ImageAIError", "Could not prepare this image. Try another image or export format.");
    case ImageAIError::malformedResponse:
        return QT_TRANSLATE_NOOP("ImageAIError",
                                 "The local image model returned an incomplete or unusable description. Try again.");
    case ImageAIError::rejected:
        return QT_TRANSLATE_NOOP("ImageAIError", "The local image model could not describe this image. Try another image.");
    case ImageAIError::timedOut:
        return QT_TRANSLATE_NOOP("ImageAIError", "The local image model took too long to describe this image. Try again.");
    }
    // Reached only by a value outside the enumeration; it reads the same as `rejected`.
    return QT_TRANSLATE_NOOP("ImageAIError", "The local image model could not describe this image. Try another image.");
}

} // namespace

QString localizedDescription(ImageAIError error) {
    return QCoreApplication::translate("ImageAIError", englishText(error));
}

// Returns a string literal, so nothing is allocated or can throw, and the text outlives the
// exception.
const char* ImageAIFailure::what() const noexcept { return englishText(error_); }

bool isCancellation(const std::exception_ptr& failure) {
    if (!failure) return false;
    try {
        // An `exception_ptr` does not reveal its type, so it is rethrown and caught by type. A
        // null one must not get here, as rethrowing it is undefined.
        std::rethrow_exception(failure);
    } catch (const DescriptionCancelled&) {
        return true;
    } catch (...) {
        return false;
    }
}

std::optional<ImageAIError> reportedError(const std::exception_ptr& failure) {
    if (!failure) return std::nullopt;
    try {
        std::rethrow_exception(failure);
    } catch (const DescriptionCancelled&) {
        return std::nullopt;
    } catch (const ImageAIFailure& error) {
        return error.error();
    } catch (...) {
        // A `std::bad_alloc` from a step, for instance, ends up here and is shown as a refusal.
        return ImageAIError::rejected;
    }
}

} // namespace pluff
