/*
 * Keeps the case and errno beside the message held by std::runtime_error.
 */
#include "PluffCore/Base/Error.h"

namespace pluff {

Error::Error(std::string kind, const std::string& message, int systemError)
    : std::runtime_error(message), kind_(std::move(kind)), systemError_(systemError) {}

} // namespace pluff
