// A headless ImGui context for driving the real panels: a built font atlas but no
// renderer, scripted mouse and keyboard input, and a way to find a widget's rectangle
// from its ID.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "app/app.hpp"
#include "app/frame_loop.hpp"
#include "app/long_jobs.hpp"
#include "ui/focus.hpp"
#include "ui/fonts.hpp"
#include "ui/panels.hpp"
#include "ui/theme_colours.hpp"

namespace kova::test {

// What one update receives besides the App.
struct UiInput {
    ImVec2 mouse{-FLT_MAX, -FLT_MAX};  // no mouse
    bool mouse_down = false;
    std::string typed;               // UTF-8 characters typed in this update
    std::optional<ImGuiKey> key;     // one mapped key held down in this update
    bool ctrl = false;
    // Run the window-free part of the update first, as the shell does; the Space
    // presses go to it, with text focus taken from io.WantTextInput.
    bool run_update = false;
    int space_presses = 0;
    // Tab, Shift+Tab and Escape presses, as the window counts them for the panels.
    FocusKeys focus_keys;

    static UiInput pointer(ImVec2 at, bool down = false) {
        UiInput in;
        in.mouse = at;
        in.mouse_down = down;
        return in;
    }
    static UiInput typing(std::string text) {
        UiInput in;
        in.typed = std::move(text);
        return in;
    }
    static UiInput holding(ImGuiKey key, bool ctrl = false) {
        UiInput in;
        in.key = key;
        in.ctrl = ctrl;
        return in;
    }
    static UiInput focus(FocusKeys keys) {
        UiInput in;
        in.focus_keys = keys;
        return in;
    }
    // The same input, with the window-free part of the update run first.
    UiInput with_update(int presses) && {
        run_update = true;
        space_presses = presses;
        return std::move(*this);
    }
};

struct HeadlessUi {
    ImGuiContext* context = nullptr;
    Controls controls;  // the panels' record, carried between updates as the shell does

    explicit HeadlessUi(ImVec2 display = ImVec2(1100.0f, 720.0f), std::span<const std::uint8_t> font = {},
                        float scale = 1.0f) {
        context = ImGui::CreateContext();
        ImGui::SetCurrentContext(context);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        io.DisplaySize = display;
        io.DeltaTime = 1.0f / 60.0f;
        if (scale != 1.0f) ImGui::GetStyle().ScaleAllSizes(scale);
        add_ui_fonts(*io.Fonts, font, scale);
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = k;
        use_keyboard_navigation(io);
    }
    ~HeadlessUi() { ImGui::DestroyContext(context); }
    HeadlessUi(const HeadlessUi&) = delete;
    HeadlessUi& operator=(const HeadlessUi&) = delete;

    ImGuiIO& io() { return ImGui::GetIO(); }

    bool finish_long_jobs = true;

    // One update: input, NewFrame, optionally the window-free steps, the five panels,
    // Render (which ends the frame).
    void frame(App& app, const UiInput& in = {}) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = in.mouse;
        io.MouseDown[0] = in.mouse_down;
        io.KeyCtrl = in.ctrl;
        for (bool& down : io.KeysDown) down = false;
        if (in.key) io.KeysDown[*in.key] = true;
        if (!in.typed.empty()) io.AddInputCharactersUTF8(in.typed.c_str());
        ImGui::NewFrame();
        // The store's start-up check has ended before the test's presses, unless the
        // test watches the background work run.
        if (finish_long_jobs) wait_for_store_check(app);
        if (in.run_update) update_before_panels(app, FrameInput{in.space_presses, io.WantTextInput});
        controls.keys = in.focus_keys;
        lay_out_panels(app, controls);
        ImGui::Render();
        // An export or deletion a press started ends within the update, unless the test
        // watches it run.
        if (finish_long_jobs) wait_for_long_job(app);
    }

    // A click at `at`: the pointer arrives, presses, and releases in three updates.
    // The widget under the pointer acts in the last one.
    void click(App& app, ImVec2 at) {
        frame(app, UiInput::pointer(at));
        frame(app, UiInput::pointer(at, true));
        frame(app, UiInput::pointer(at));
    }

    // Two clicks at `at` in successive updates: a double click by ImGui's measure.
    void double_click(App& app, ImVec2 at) {
        frame(app, UiInput::pointer(at));
        for (int i = 0; i < 2; ++i) {
            frame(app, UiInput::pointer(at, true));
            frame(app, UiInput::pointer(at));
        }
    }

    // One update without input after `seconds` of ImGui time have passed.
    void idle(App& app, float seconds) {
        io().DeltaTime = seconds;
        frame(app);
        io().DeltaTime = 1.0f / 60.0f;
    }

    // A key press in one update and its release in the next.
    void press_key(App& app, ImGuiKey key, bool ctrl = false) {
        frame(app, UiInput::holding(key, ctrl));
        frame(app);
    }

    // `n` presses of Tab (Shift+Tab when n is negative) in one update, then one update
    // without input.
    void tab(App& app, int n = 1) {
        frame(app, UiInput::focus(n > 0 ? FocusKeys{n, 0, 0} : FocusKeys{0, -n, 0}));
        frame(app);
    }
    void escape(App& app) {
        frame(app, UiInput::focus(FocusKeys{0, 0, 1}));
        frame(app);
    }

    // The ID of the control holding the keyboard focus (its ring showing), or 0.
    ImGuiID keyboard_focus() const { return context->NavDisableHighlight ? 0 : context->NavId; }

    ImGuiWindow* window(const char* name) { return ImGui::FindWindowByName(name); }

    // The ID a widget labelled `label` gets directly inside the window `window_name`,
    // or inside PushID(scope) there when a scope is given.
    ImGuiID widget_id(const char* window_name, std::string_view label, std::optional<std::string_view> scope = {}) {
        ImGuiWindow* w = window(window_name);
        if (w == nullptr) return 0;
        ImGuiID seed = w->IDStack.back();
        if (scope) seed = ImHashStr(scope->data(), scope->size(), seed);
        return ImHashStr(label.data(), label.size(), seed);
    }

    // The screen rectangle of the widget `id` in `window_name`, as laid out by one
    // extra update without input. Uses ImGui's navigation record: the navigation target
    // has its rectangle stored when it is submitted. Nothing when it was not submitted.
    std::optional<ImRect> rect_of(App& app, const char* window_name, ImGuiID id) {
        ImGuiWindow* w = window(window_name);
        if (w == nullptr || id == 0) return std::nullopt;
        ImGuiContext& g = *context;
        ImGuiWindow* saved_window = g.NavWindow;
        const ImGuiID saved_id = g.NavId;
        const ImGuiNavLayer saved_layer = g.NavLayer;
        g.NavWindow = w;
        g.NavId = id;
        g.NavLayer = ImGuiNavLayer_Main;
        g.NavIdIsAlive = false;
        frame(app);
        const bool seen = g.NavIdIsAlive && g.NavId == id;
        const ImRect rel = w->NavRectRel[ImGuiNavLayer_Main];
        g.NavWindow = saved_window;
        g.NavId = saved_id;
        g.NavLayer = saved_layer;
        if (!seen) return std::nullopt;
        return ImGui::WindowRectRelToAbs(w, rel);
    }

    std::optional<ImRect> rect_of(App& app, const char* window_name, std::string_view label,
                                  std::optional<std::string_view> scope = {}) {
        return rect_of(app, window_name, widget_id(window_name, label, scope));
    }

    // A deliberate click on the centre of a widget: the pointer comes to rest on it for
    // the settle time, then presses and releases. False when the widget is not in the
    // window or the pointer did not hover it (so the click could not have reached it).
    bool click_widget(App& app, const char* window_name, std::string_view label,
                      std::optional<std::string_view> scope = {}) {
        const ImGuiID id = widget_id(window_name, label, scope);
        const std::optional<ImRect> r = rect_of(app, window_name, id);
        if (!r) return false;
        const ImVec2 at = r->GetCenter();
        frame(app, UiInput::pointer(at));
        io().DeltaTime = controls.settle_seconds;
        frame(app, UiInput::pointer(at));
        io().DeltaTime = 1.0f / 60.0f;
        if (context->HoveredId != id) return false;
        frame(app, UiInput::pointer(at, true));
        frame(app, UiInput::pointer(at));
        frame(app, UiInput::pointer(at));  // what the click made appear is drawn
        return true;
    }
};

}  // namespace kova::test
