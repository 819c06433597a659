/*
 * Checks the two steps from a portal reply to a theme without any bus. Replies are built in memory
 * with libdbus and given to color_scheme_from_reply, and the resulting numbers are mapped by
 * theme_for_color_scheme. Each message belongs to the test that made it and is released there
 * after the check.
 */
#include "shell/portal_linux.hpp"
#include "shell/theme.hpp"

#include <dbus/dbus.h>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace kova {
namespace {

TEST(Theme, FollowsThePortalsColourScheme) {
    struct Case {
        std::optional<std::uint32_t> scheme;
        Theme theme;
    };
    // Only 0 and 2 give light here; the unknown 3 and a missing answer fall back to dark.
    const std::vector<Case> cases = {
        {1u, Theme::Dark}, {0u, Theme::Light}, {2u, Theme::Light}, {3u, Theme::Dark}, {std::nullopt, Theme::Dark},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(theme_for_color_scheme(c.scheme), c.theme) << (c.scheme ? static_cast<int>(*c.scheme) : -1);
    }
}

// A method return whose single argument is written by `fill`.
DBusMessage* reply_with(const std::function<void(DBusMessageIter&)>& fill) {
    // The caller owns the returned message and has to unref it.
    DBusMessage* message = dbus_message_new(DBUS_MESSAGE_TYPE_METHOD_RETURN);
    DBusMessageIter iter;
    dbus_message_iter_init_append(message, &iter);
    fill(iter);
    return message;
}

void append_variant_u32(DBusMessageIter& iter, dbus_uint32_t value) {
    DBusMessageIter variant;
    // The "u" signature must match what is appended, and the variant has to be closed before its
    // parent is used again.
    dbus_message_iter_open_container(&iter, DBUS_TYPE_VARIANT, "u", &variant);
    dbus_message_iter_append_basic(&variant, DBUS_TYPE_UINT32, &value);
    dbus_message_iter_close_container(&iter, &variant);
}

TEST(ColourSchemeReply, ReadsReadOneAndReadAnswers) {
    // ReadOne's answer is the number in one variant; Read's, built below, is a variant inside a
    // variant. Both have to unwrap to the plain number.
    DBusMessage* read_one = reply_with([](DBusMessageIter& iter) { append_variant_u32(iter, 1); });
    EXPECT_EQ(color_scheme_from_reply(read_one), 1u);
    dbus_message_unref(read_one);

    DBusMessage* read = reply_with([](DBusMessageIter& iter) {
        DBusMessageIter outer;
        dbus_message_iter_open_container(&iter, DBUS_TYPE_VARIANT, "v", &outer);
        // The inner variant is written through the outer iterator, which puts it inside; the inner
        // one closes first.
        append_variant_u32(outer, 2);
        dbus_message_iter_close_container(&iter, &outer);
    });
    EXPECT_EQ(color_scheme_from_reply(read), 2u);
    dbus_message_unref(read);
}

TEST(ColourSchemeReply, OtherAnswersGiveNothing) {
    DBusMessage* text = reply_with([](DBusMessageIter& iter) {
        DBusMessageIter variant;
        const char* value = "prefer-dark";
        dbus_message_iter_open_container(&iter, DBUS_TYPE_VARIANT, "s", &variant);
        // For strings libdbus takes the address of the pointer, not the pointer itself.
        dbus_message_iter_append_basic(&variant, DBUS_TYPE_STRING, &value);
        dbus_message_iter_close_container(&iter, &variant);
    });
    EXPECT_EQ(color_scheme_from_reply(text), std::nullopt);
    dbus_message_unref(text);

    // A valid method return with no argument at all, so there is nothing to unwrap.
    DBusMessage* empty = reply_with([](DBusMessageIter&) {});
    EXPECT_EQ(color_scheme_from_reply(empty), std::nullopt);
    dbus_message_unref(empty);

    DBusMessage* error = dbus_message_new(DBUS_MESSAGE_TYPE_ERROR);
    dbus_message_set_error_name(error, "org.freedesktop.portal.Error.NotFound");
    EXPECT_EQ(color_scheme_from_reply(error), std::nullopt);
    dbus_message_unref(error);

    // A null reply is accepted as well, so a caller can pass on a failed call's result unchecked.
    EXPECT_EQ(color_scheme_from_reply(nullptr), std::nullopt);
}

}  // namespace
}  // namespace kova
