/*
 * Hands out a thread-local object whose reference dies with its thread.
 */
#include "PluffCore/EncoderGlue/RenderContext.h"

namespace pluff {

RenderContext& ciContext() {
    thread_local RenderContext context;
    return context;
}

} // namespace pluff
