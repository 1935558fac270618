#pragma once
// libvips and the GLib headers under it. GLib's D-Bus headers name a struct field `signals`, which
// Qt defines as a keyword macro: the macro is hidden while they are read, so this header may come
// after Qt's in any file (including the file Qt's code generator bundles).

#pragma push_macro("signals")
#undef signals
#include <vips/vips8>
#pragma pop_macro("signals")
