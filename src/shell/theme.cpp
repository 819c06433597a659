// The light/dark theme the window follows.
#include "shell/theme.hpp"

namespace kova {

Theme theme_for_color_scheme(std::optional<std::uint32_t> color_scheme) {
    if (color_scheme == 0u || color_scheme == 2u) return Theme::Light;
    return Theme::Dark;
}

}  // namespace kova
