#include "PluffCore/Base/Error.h"

namespace pluff {

Error::Error(std::string kind, const std::string& message)
    : std::runtime_error(message), kind_(std::move(kind)) {}

} // namespace pluff
