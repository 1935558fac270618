/*
 * Wraps a C++ pixel function as a lazy libvips image. regionLoop sets up the output and its shared
 * LoopState; later, for each requested rectangle, `generate` prepares the input area and calls
 * `compute`, and `release` frees the state when the output closes.
 */
#include "Pluff/Filters/RegionLoop.h"

#include <memory>

namespace pluff {

namespace {

struct LoopState {
    RegionLoop loop;
    VipsImage* input; // one reference, dropped when the output closes
};

int generate(VipsRegion* out, void* seq, void*, void* b, gboolean*) {
    auto* in = static_cast<VipsRegion*>(seq);
    auto* state = static_cast<LoopState*>(b);
    VipsRect need = state->loop.inputArea(out->valid);
    VipsRect image{0, 0, state->input->Xsize, state->input->Ysize};
    vips_rect_intersectrect(&need, &image, &need);
    // An area wholly outside the image would make the prepare call fail, so one corner pixel is
    // prepared instead.
    if (vips_rect_isempty(&need)) need = {0, 0, 1, 1};
    if (vips_region_prepare(in, &need)) return -1;
    state->loop.compute(in, out);
    return 0;
}

void release(VipsImage*, LoopState* state) {
    g_object_unref(state->input);
    delete state;
}

} // namespace

vips::VImage regionLoop(const vips::VImage& input, int outputBands, RegionLoop loop) {
    vips::VImage source = input.format() == VIPS_FORMAT_FLOAT ? input : input.cast(VIPS_FORMAT_FLOAT);
    VipsImage* in = source.get_image();
    VipsImage* out = vips_image_new();
    if (vips_image_pipelinev(out, VIPS_DEMAND_STYLE_SMALLTILE, in, nullptr)) {
        g_object_unref(out);
        throw vips::VError();
    }
    // Set after the pipeline call, which copies the input's header, bands and format included,
    // onto the output.
    out->Bands = outputBands;
    out->BandFmt = VIPS_FORMAT_FLOAT;
    auto* state = new LoopState{std::move(loop), in};
    // `source` may be a temporary cast that ends with this function, so the state needs its own
    // reference. Once "close" is connected, dropping `out` on failure also runs `release`.
    g_object_ref(in);
    g_signal_connect(out, "close", G_CALLBACK(release), state);
    if (vips_image_generate(out, vips_start_one, generate, vips_stop_one, in, state)) {
        g_object_unref(out);
        throw vips::VError();
    }
    return vips::VImage(out);
}

} // namespace pluff
