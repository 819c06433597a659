// The program: one window that shows the picture sequence until the viewer closes it.
// The command line is not read. Exit status 0 after the window closes; 1, with one
// "Error: " line on standard error, when the window cannot be opened.
//
// This is the one place that joins the App to the window: the shell's hooks start
// the App, run its update and the panels, and close it.
#include <cstdio>
#include <optional>

#include "app/app.hpp"
#include "app/frame_loop.hpp"
#include "app/hidden_window.hpp"
#include "app/on_exit.hpp"
#include "app/start_up.hpp"
#include "platform/memory.hpp"
#include "shell/shell.hpp"
#include "ui/panels.hpp"

int main() {
    kova::platform::keep_heap_pages();
    std::optional<kova::App> app;
    kova::HiddenSince hidden_since;
    kova::Controls controls;
    // Every hook but start does nothing before start has made the App or after exit
    // has ended it.
    const kova::ShellHooks hooks{
        .start = [&] { app.emplace(kova::start_up()); },
        .shown_text = [&] { return app ? kova::shown_text(*app) : std::string(); },
        .update =
            [&](const kova::ShellInput& input, kova::PictureTexture& picture) {
                if (!app) return;
                kova::update_before_panels(*app, {input.space_presses, input.text_focus});
                app->frame.picture_texture = kova::upload_picture(picture, app->frame.picture_rgba, kova::kFieldSide);
                controls.double_click_seconds = input.double_click_seconds;
                controls.settle_seconds = kova::settle_seconds_for(input.double_click_seconds);
                controls.keys = {input.tab_presses, input.back_tab_presses, input.escape_presses};
                kova::lay_out_panels(*app, controls);
            },
        .hidden =
            [&] {
                if (app) hidden_since = kova::note_hidden(*app);
            },
        .shown =
            [&] {
                if (app) kova::resume_after_hidden(*app, hidden_since);
            },
        .exit =
            [&] {
                if (!app) return;
                kova::on_exit(*app);
                app.reset();
            },
    };
    auto result = kova::run_shell(hooks);
    if (!result) {
        std::fprintf(stderr, "Error: %s\n", result.error().text().c_str());
        return 1;
    }
    return 0;
}
