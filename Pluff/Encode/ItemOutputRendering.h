#pragma once
// Gives items the render-and-encode step for their output sizes: the picture of a cached encoding
// when there is one, otherwise a render. Installed once at start-up by the programs that show
// items.

namespace pluff {

void installItemOutputRenderer();

} // namespace pluff
