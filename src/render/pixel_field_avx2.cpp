// The renderer's per-pixel passes with eight lanes, compiled for processors with AVX2
// (and without fused multiply-add, which would change the results). Only called after
// the processor has been found to have AVX2.
#include "render/render_state.hpp"
#include "render/shade_field.hpp"

namespace kova::renderer {

void shade_field_eight_lanes(const Setup& p, const Latent& L, const Positions& pos, Scratch& w, PixelBytes& out) {
    shade_field<lanes::F8>(p, L, pos, w, out);
}

}  // namespace kova::renderer
