// A small software renderer for the toolkit's draw lists, so that headless tests can
// measure the pixels the panels draw: triangles with interpolated colour and texture
// coordinates, the font atlas as the only texture, clip rectangles, and the usual
// alpha blending over an opaque clear colour.
#pragma once

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace kova::test {

struct Pixels {
    int width = 0, height = 0;
    std::vector<std::array<float, 3>> rgb;  // linear in sRGB values, 0 to 1

    ImVec4 at(int x, int y) const {
        const auto& p = rgb[static_cast<std::size_t>(y * width + x)];
        // As a display shows them: 8-bit channels.
        auto byte = [](float c) { return std::round(std::clamp(c, 0.0f, 1.0f) * 255.0f) / 255.0f; };
        return ImVec4(byte(p[0]), byte(p[1]), byte(p[2]), 1.0f);
    }
    ImVec4 at(ImVec2 p) const { return at(static_cast<int>(p.x), static_cast<int>(p.y)); }
};

// Draws the current context's draw data (after ImGui::Render) over `clear`.
inline Pixels rasterise(ImVec4 clear) {
    const ImGuiIO& io = ImGui::GetIO();
    Pixels out;
    out.width = static_cast<int>(io.DisplaySize.x);
    out.height = static_cast<int>(io.DisplaySize.y);
    out.rgb.assign(static_cast<std::size_t>(out.width * out.height), {clear.x, clear.y, clear.z});
    unsigned char* atlas = nullptr;
    int atlas_w = 0, atlas_h = 0;
    io.Fonts->GetTexDataAsRGBA32(&atlas, &atlas_w, &atlas_h);
    auto texel_alpha = [&](ImVec2 uv) {
        const int x = std::clamp(static_cast<int>(uv.x * atlas_w), 0, atlas_w - 1);
        const int y = std::clamp(static_cast<int>(uv.y * atlas_h), 0, atlas_h - 1);
        return atlas[(y * atlas_w + x) * 4 + 3] / 255.0f;  // the atlas is white with coverage in alpha
    };
    auto edge = [](ImVec2 a, ImVec2 b, ImVec2 p) { return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x); };
    auto colour = [](ImU32 c) { return ImGui::ColorConvertU32ToFloat4(c); };
    // Inside an edge from a to b, or on it when the edge runs this way (the other
    // triangle runs it the other way).
    auto inside = [](float w, ImVec2 a, ImVec2 b) { return w > 0 || (w == 0 && (b.y > a.y || (b.y == a.y && b.x > a.x))); };

    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback != nullptr) continue;
            const int cx0 = std::max(0, static_cast<int>(cmd.ClipRect.x)), cy0 = std::max(0, static_cast<int>(cmd.ClipRect.y));
            const int cx1 = std::min(out.width, static_cast<int>(cmd.ClipRect.z));
            const int cy1 = std::min(out.height, static_cast<int>(cmd.ClipRect.w));
            for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
                const ImDrawVert* v[3];
                for (int k = 0; k < 3; ++k) v[k] = &list->VtxBuffer[cmd.VtxOffset + list->IdxBuffer[cmd.IdxOffset + i + k]];
                float area = edge(v[0]->pos, v[1]->pos, v[2]->pos);
                if (area == 0.0f) continue;
                if (area < 0.0f) std::swap(v[1], v[2]), area = -area;
                const int x0 = std::max(cx0, static_cast<int>(std::floor(std::min({v[0]->pos.x, v[1]->pos.x, v[2]->pos.x}))));
                const int x1 = std::min(cx1, static_cast<int>(std::ceil(std::max({v[0]->pos.x, v[1]->pos.x, v[2]->pos.x}))));
                const int y0 = std::max(cy0, static_cast<int>(std::floor(std::min({v[0]->pos.y, v[1]->pos.y, v[2]->pos.y}))));
                const int y1 = std::min(cy1, static_cast<int>(std::ceil(std::max({v[0]->pos.y, v[1]->pos.y, v[2]->pos.y}))));
                for (int y = y0; y < y1; ++y) {
                    for (int x = x0; x < x1; ++x) {
                        const ImVec2 p(x + 0.5f, y + 0.5f);
                        const float w0 = edge(v[1]->pos, v[2]->pos, p), w1 = edge(v[2]->pos, v[0]->pos, p),
                                    w2 = edge(v[0]->pos, v[1]->pos, p);
                        // A pixel on an edge belongs to one of the two triangles sharing it.
                        if (!inside(w0, v[1]->pos, v[2]->pos) || !inside(w1, v[2]->pos, v[0]->pos) ||
                            !inside(w2, v[0]->pos, v[1]->pos)) {
                            continue;
                        }
                        const float b0 = w0 / area, b1 = w1 / area, b2 = w2 / area;
                        const ImVec4 c0 = colour(v[0]->col), c1 = colour(v[1]->col), c2 = colour(v[2]->col);
                        const ImVec2 uv(b0 * v[0]->uv.x + b1 * v[1]->uv.x + b2 * v[2]->uv.x,
                                        b0 * v[0]->uv.y + b1 * v[1]->uv.y + b2 * v[2]->uv.y);
                        const float a = (b0 * c0.w + b1 * c1.w + b2 * c2.w) * texel_alpha(uv);
                        auto& d = out.rgb[static_cast<std::size_t>(y * out.width + x)];
                        d[0] = (b0 * c0.x + b1 * c1.x + b2 * c2.x) * a + d[0] * (1 - a);
                        d[1] = (b0 * c0.y + b1 * c1.y + b2 * c2.y) * a + d[1] * (1 - a);
                        d[2] = (b0 * c0.z + b1 * c1.z + b2 * c2.z) * a + d[2] * (1 - a);
                    }
                }
            }
        }
    }
    return out;
}

}  // namespace kova::test
