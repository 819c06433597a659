// Presses on a button that changed under the pointer, as a grid: the gap between the
// presses, how far and which way the pointer drifts, the number of presses in a burst,
// the interface scale and the desktop's double-click time. A press less than the settle
// time after the one before never lets a button that a press of the same burst made
// appear act; a deliberate press once the clicks pause for the settle time does.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "app/session_log.hpp"
#include "app/start_up.hpp"
#include "app/storage.hpp"
#include "support/scripted_clock.hpp"
#include "support/sql.hpp"
#include "support/temp_folder.hpp"
#include "headless.hpp"

namespace kova::test {
namespace {

namespace fs = std::filesystem;

// What the first press of a burst does, and which button takes the place under the
// pointer: Delete Local Data asks for confirmation (Confirm Delete); Confirm Delete
// deletes (Delete Local Data comes back); Enable Local Learning enables (Pause, and
// Export slides along); Pause pauses (Enable Local Learning); Forget removes a viewer
// (the next viewer's Forget).
enum class Scene { Delete, Confirm, Enable, Pause, Forget };

const char* name_of(Scene scene) {
    switch (scene) {
        case Scene::Delete: return "Delete Local Data";
        case Scene::Confirm: return "Confirm Delete";
        case Scene::Enable: return "Enable Local Learning";
        case Scene::Pause: return "Pause";
        case Scene::Forget: return "Forget";
    }
    return "";
}

struct GridCase {
    Scene scene;
    float scale;
};

// The grid's axes. Drifts are in pixels from the first press to the last; the presses
// between lie evenly on the way.
struct Axes {
    std::vector<float> quick_gaps;   // below the settle time
    std::vector<float> slow_gaps;    // the settle time and more
    std::vector<ImVec2> drifts;
    std::vector<int> bursts;
};

// Under Wine every case runs in one slow program, and a sanitizer build runs every
// update several times slower: there a sample of the same grid.
#if defined(_WIN32) || defined(__SANITIZE_ADDRESS__)
constexpr bool kSampleOnly = true;
#else
constexpr bool kSampleOnly = false;
#endif

Axes axes(float settle) {
    if (kSampleOnly) {
        return {{0.05f, 0.3f, settle - 0.01f},
                {settle + 0.05f},
                {ImVec2(0, 0), ImVec2(7, 0), ImVec2(8, 2), ImVec2(-20, 20), ImVec2(40, 0)},
                {2, 5}};
    }
    std::vector<float> quick = {0.05f, 0.15f, 0.3f, 0.45f, settle - 0.01f};
    if (settle > 0.6f) quick.insert(quick.end() - 1, {0.7f, 0.85f});
    return {quick,
            {settle + 0.05f, settle + 0.2f, settle + 0.7f},
            {ImVec2(0, 0), ImVec2(7, 0), ImVec2(0, -7), ImVec2(8, 2), ImVec2(-10, 10), ImVec2(0, 20),
             ImVec2(-20, -20), ImVec2(40, 0), ImVec2(0, -40)},
            {2, 3, 4, 5, 6}};
}

constexpr float kStep = 0.01f;  // seconds between two updates while the pointer is busy

struct SettleGridTest : testing::TestWithParam<GridCase> {
    TempHome home;
    ScriptedClock time;
    const float scale = GetParam().scale;
    HeadlessUi ui{ImVec2(1100.0f * scale, 720.0f * scale), {}, scale};
    App app = start_up(time.clock());
    int viewers_enrolled = 0;

    void SetUp() override {
        ASSERT_TRUE(storage_of(app).storage_ok()) << app.status_message;
        ui.frame(app);
        ui.frame(app);
    }

    fs::path db_path() const { return storage_of(app).data_dir() / "kova.sqlite3"; }
    // Rows in `table` once the writes handed over so far are made.
    int count(const std::string& table) {
        settle_writes(app);
        return std::stoi(scalar(db_path(), "SELECT COUNT(*) FROM " + table));
    }
    int exports() {
        int n = 0;
        for (const auto& entry : fs::directory_iterator(storage_of(app).data_dir())) {
            n += entry.path().filename().string().starts_with("kova-export-");
        }
        return n;
    }
    std::string viewer(std::size_t i) const { return app.identity.viewers.book().users.at(i).user_id; }

    void frame_after(float seconds, ImVec2 at, bool down = false) {
        ui.io().DeltaTime = seconds;
        ui.frame(app, UiInput::pointer(at, down));
        ui.io().DeltaTime = kStep;
    }
    // A deliberate click: the pointer rests on the button for longer than the settle time.
    void deliberate(const char* window, std::string_view label, std::optional<std::string_view> scope = {}) {
        const auto r = ui.rect_of(app, window, label, scope);
        ASSERT_TRUE(r) << label;
        frame_after(ui.controls.settle_seconds + 0.1f, r->GetCenter());
        ui.frame(app, UiInput::pointer(r->GetCenter(), true));
        ui.frame(app, UiInput::pointer(r->GetCenter()));
        frame_after(kStep, ImVec2(-FLT_MAX, -FLT_MAX));
    }
    void deliberate_left(std::string_view label) { deliberate(kLeftPanelWindow, label); }

    // Brings the App to where the scene's burst starts, from wherever the last cell left it.
    void prepare(Scene scene) {
        if (app.panel.confirm_delete) deliberate_left("Cancel");
        const bool wants_consent = scene != Scene::Enable;
        if (storage_of(app).consent_granted() != wants_consent) {
            deliberate_left(wants_consent ? "Enable Local Learning" : "Pause");
            ASSERT_EQ(storage_of(app).consent_granted(), wants_consent) << app.status_message;
        }
        if (scene == Scene::Delete || scene == Scene::Confirm) {
            if (count("blobs") != 3) deliberate_left("Like");
            ASSERT_EQ(count("blobs"), 3) << app.status_message;
        }
        if (scene == Scene::Confirm) deliberate_left("Delete Local Data");
        if (scene == Scene::Forget) {
            if (app.session.session_stats.likes == 0) deliberate_left("Like");
            while (app.identity.viewers.book().users.size() < 8) {
                app.panel.enroll_name = "Viewer " + std::to_string(++viewers_enrolled);
                deliberate_left("Enroll Current Session");
            }
        }
        frame_after(ui.controls.settle_seconds + 0.1f, ImVec2(-FLT_MAX, -FLT_MAX));
    }

    // The button the scene's first press is aimed at, and the one that takes its place.
    std::optional<ImRect> trigger(Scene scene) {
        if (scene == Scene::Forget) return ui.rect_of(app, kRightPanelWindow, "Forget", viewer(0));
        return ui.rect_of(app, kLeftPanelWindow, name_of(scene));
    }
    // Where the buttons lie whose press would have the effect the scene guards against.
    std::vector<ImRect> replacements(Scene scene) {
        std::vector<std::optional<ImRect>> found;
        switch (scene) {
            case Scene::Delete: found.push_back(ui.rect_of(app, kLeftPanelWindow, "Confirm Delete")); break;
            case Scene::Confirm: found.push_back(ui.rect_of(app, kLeftPanelWindow, "Delete Local Data")); break;
            case Scene::Enable: found.push_back(ui.rect_of(app, kLeftPanelWindow, "Export")); break;
            case Scene::Pause: found.push_back(ui.rect_of(app, kLeftPanelWindow, "Enable Local Learning")); break;
            case Scene::Forget:
                // Every row moved up: any Forget would remove a second viewer.
                for (const UserSignature& user : app.identity.viewers.book().users) {
                    found.push_back(ui.rect_of(app, kRightPanelWindow, "Forget", user.user_id));
                }
                break;
        }
        std::vector<ImRect> rects;
        for (const auto& r : found) {
            if (r) rects.push_back(*r);
        }
        return rects;
    }

    // What the scene must not do unless a press was meant for the new button: its
    // effect, measured against the state before the burst.
    struct Before {
        int blobs = 0, exports = 0;
        std::size_t viewers = 0;
    };
    Before before() {
        return {count("blobs"), exports(), app.identity.viewers.book().users.size()};
    }
    bool replacement_acted(Scene scene, const Before& was) {
        switch (scene) {
            case Scene::Delete: return count("blobs") < was.blobs;
            case Scene::Confirm: return app.panel.confirm_delete;
            case Scene::Enable: return exports() > was.exports;
            case Scene::Pause: return storage_of(app).consent_granted();
            case Scene::Forget: return app.identity.viewers.book().users.size() + 1 < was.viewers;
        }
        return false;
    }

    // `n` presses `gap` seconds apart, from `at` to `at + drift`; each press is released
    // one update later and the pointer moves on one update before the next press. Where
    // the new button lies is measured in the update after the first press.
    std::vector<ImRect> burst(Scene scene, ImVec2 at, ImVec2 drift, int n, float gap) {
        std::vector<ImRect> replaced;
        double first = 0.0;
        for (int k = 0; k < n; ++k) {
            const float share = n > 1 ? static_cast<float>(k) / static_cast<float>(n - 1) : 0.0f;
            const ImVec2 p(at.x + drift.x * share, at.y + drift.y * share);
            // The update before the press, so that the press comes exactly k gaps after the first.
            frame_after(k == 0 ? kStep : static_cast<float>(first + k * gap - kStep - ImGui::GetTime()), p);
            if (k == 0) first = ImGui::GetTime() + kStep;
            ui.frame(app, UiInput::pointer(p, true));
            ui.frame(app, UiInput::pointer(p));
            ui.frame(app, UiInput::pointer(p));
            if (k == 0) {
                ui.io().DeltaTime = 0.0001f;  // measuring takes (nearly) no time
                replaced = replacements(scene);
                ui.io().DeltaTime = kStep;
            }
        }
        return replaced;
    }

    void cell(Scene scene, float gap, ImVec2 drift, int n) {
        SCOPED_TRACE(testing::Message() << name_of(scene) << " at scale " << scale << ", settle "
                                        << std::lround(ui.controls.settle_seconds * 1000.0f) << " ms: " << n
                                        << " presses " << std::lround(gap * 1000.0f) << " ms apart, drifting ("
                                        << drift.x << ", " << drift.y << ") px");
        time.advance(std::chrono::seconds(1));  // each export gets a name of its own
        prepare(scene);
        if (testing::Test::HasFatalFailure()) return;
        const auto from = trigger(scene);
        ASSERT_TRUE(from);
        const Before was = before();
        const ImVec2 at = from->GetCenter();
        const auto replacement_at = burst(scene, at, drift, n, gap);
        ASSERT_FALSE(replacement_at.empty()) << "no button took the place of " << name_of(scene);
        ui.frame(app);

        if (gap < ui.controls.settle_seconds) {
            // The first press acted; no other press reached the buttons it made appear.
            switch (scene) {
                case Scene::Delete: EXPECT_TRUE(app.panel.confirm_delete); break;
                case Scene::Confirm: EXPECT_EQ(count("blobs"), 0); break;
                case Scene::Enable: EXPECT_TRUE(storage_of(app).consent_granted()); break;
                case Scene::Pause: EXPECT_FALSE(storage_of(app).consent_granted()); break;
                case Scene::Forget: EXPECT_EQ(app.identity.viewers.book().users.size() + 1, was.viewers); break;
            }
            EXPECT_FALSE(replacement_acted(scene, was));
            // A deliberate press on the new button, once the clicks have paused, acts.
            const std::vector<ImRect> now_there = replacements(scene);
            EXPECT_FALSE(now_there.empty());
            if (!now_there.empty()) {
                const ImVec2 centre = now_there.front().GetCenter();
                frame_after(ui.controls.settle_seconds + 0.1f, centre);
                ui.frame(app, UiInput::pointer(centre, true));
                ui.frame(app, UiInput::pointer(centre));
                ui.frame(app);
                EXPECT_TRUE(replacement_acted(scene, was)) << "a deliberate press after the burst did not act";
            }
        } else {
            // Past the settle time each press is a decision of its own: the second acts
            // when it lands on the new button.
            const ImVec2 second(at.x + drift.x, at.y + drift.y);
            const bool on_one = std::ranges::any_of(replacement_at, [&](const ImRect& r) { return r.Contains(second); });
            EXPECT_EQ(replacement_acted(scene, was), on_one);
        }
    }
};

TEST_P(SettleGridTest, NoBurstGetsPastAButtonItMadeAppear) {
    const Scene scene = GetParam().scene;
    for (const float settle : {0.5f, 0.9f}) {
        ui.controls.settle_seconds = settle;
        const Axes grid = axes(settle);
        const bool small = settle > 0.6f;  // the longer time on a sample of the drifts
        for (const float gap : grid.quick_gaps) {
            for (std::size_t d = 0; d < grid.drifts.size(); d += small ? 3 : 1) {
                for (const int n : grid.bursts) {
                    if (small && n % 2 == 1) continue;
                    cell(scene, gap, grid.drifts[d], n);
                    if (testing::Test::HasFatalFailure()) return;
                }
            }
        }
        for (const float gap : grid.slow_gaps) {
            for (std::size_t d = 0; d < grid.drifts.size(); d += small ? 3 : 1) {
                cell(scene, gap, grid.drifts[d], 2);
                if (testing::Test::HasFatalFailure()) return;
            }
        }
    }
}

std::string case_name(const testing::TestParamInfo<GridCase>& info) {
    std::string name = name_of(info.param.scene);
    std::erase(name, ' ');
    return name + "AtScale" + std::to_string(static_cast<int>(info.param.scale * 10.0f));
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, SettleGridTest,
    testing::ValuesIn([] {
        std::vector<GridCase> cases;
        if (kSampleOnly) {
            // The two buttons whose double click would delete or export.
            for (const Scene scene : {Scene::Delete, Scene::Enable}) {
                for (const float scale : {1.0f, 2.0f}) cases.push_back({scene, scale});
            }
            return cases;
        }
        // Every scale on the two buttons whose double click would delete or export; the
        // smallest and the largest on the others.
        for (const Scene scene : {Scene::Delete, Scene::Enable}) {
            for (const float scale : {1.0f, 1.5f, 2.0f}) cases.push_back({scene, scale});
        }
        for (const Scene scene : {Scene::Confirm, Scene::Pause, Scene::Forget}) {
            for (const float scale : {1.0f, 2.0f}) cases.push_back({scene, scale});
        }
        return cases;
    }()),
    case_name);

}  // namespace
}  // namespace kova::test
