#pragma once
// Facts about the running application: its version and build texts.

#include <QString>

namespace pluff {

// The short version ("0.1.0"), or "?" when none is known.
QString appVersion();
// The build number, or "?" when none is known.
QString appBuild();

} // namespace pluff
