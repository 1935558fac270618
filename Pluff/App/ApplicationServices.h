#pragma once
// The services the window program starts with: each real implementation in place of its stand-in
// as far as it is built.

#include "Pluff/Runtime/ShellServices.h"

namespace pluff {

ShellServices applicationServices();

} // namespace pluff
