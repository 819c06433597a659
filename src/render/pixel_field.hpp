// The 100 × 100 RGB picture and the deterministic renderer that fills it from a latent.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "latent/latent.hpp"

namespace kova {

inline constexpr int kFieldSide = 100;
inline constexpr std::size_t kFieldBytes = 100 * 100 * 3;

using PixelBytes = std::array<std::uint8_t, kFieldBytes>;

// The lane width the renderer computes with. Both widths give the same bytes; eight
// lanes need a processor with AVX2.
enum class RenderLanes : std::uint8_t { four, eight };

bool render_lanes_supported(RenderLanes lanes);
// Eight lanes where the processor has AVX2, else four.
RenderLanes widest_render_lanes();

// The renderer's working memory (sample arrays and fold layouts), allocated on the
// first render and reused by every later one, and the lane width chosen for this
// processor. It never holds part of the picture, so a copied PixelField starts without
// working memory (but keeps the lane width).
struct RenderWorkspace;
struct RenderWorkspaceHandle {
    std::unique_ptr<RenderWorkspace> workspace;
    RenderLanes lanes = widest_render_lanes();

    RenderWorkspaceHandle();
    RenderWorkspaceHandle(const RenderWorkspaceHandle&);
    RenderWorkspaceHandle(RenderWorkspaceHandle&&) noexcept;
    RenderWorkspaceHandle& operator=(const RenderWorkspaceHandle&);
    RenderWorkspaceHandle& operator=(RenderWorkspaceHandle&&) noexcept;
    ~RenderWorkspaceHandle();
};

struct PixelField {
    PixelBytes pixels{};            // row-major from the top-left, R, G, B
    std::uint32_t render_seed = 0;  // mixed into every hash; fixed for the run
    RenderWorkspaceHandle scratch;
};

// Low 32 bits of the start time times 1664525, modulo 2^32.
std::uint32_t render_seed_for(std::int64_t start_ms);

float lattice_hash(std::int32_t a, std::int32_t b, std::uint32_t s);
float value_noise(float x, float y, std::uint32_t s);
float grain_hash(std::int32_t k, std::int32_t i, std::uint32_t s);

// Overwrites all 30,000 bytes of `field` with `latent` rendered at t seconds.
void render_pixel_field(PixelField& field, const Latent& latent, float t);

}  // namespace kova
