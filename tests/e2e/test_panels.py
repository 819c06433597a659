"""The panels as a viewer reads them: the value text on the figure bars, measured from
screenshots of the real window."""

import collections
import sys
import time

sys.dont_write_bytecode = True  # keep the source tree free of __pycache__
import harness  # noqa: E402
from harness import expect  # noqa: E402

# Bars in the window's first-start layout (window coordinates: x, y, width, height),
# inside their frames, with the fill their value gives at the start of a first run.
BARS = {
    "unknown (full)": (894, 113, 116, 16),
    "likes (empty)": (109, 141, 116, 16),
    "evidence (part filled, text on the empty part)": (894, 69, 116, 16),
}


def luminance(rgb):
    def linear(c):
        c /= 255.0
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (linear(c) for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    la, lb = sorted((luminance(a), luminance(b)))
    return (lb + 0.05) / (la + 0.05)


def text_contrast(image):
    """The contrast of a bar's value text against the bar under it: the most common
    colour of the region under the text is its background, the pixel farthest from it
    in luminance is the text's own colour (the core of a glyph stem)."""
    pixels = [image.pixel(x, y) for y in range(image.height) for x in range(image.width)]
    background = collections.Counter(pixels).most_common(1)[0][0]
    ink = max(pixels, key=lambda p: contrast(p, background))
    return contrast(ink, background), background, ink


def text_region(image):
    """The columns of a bar that hold its value text: those with pixels unlike both of
    the bar's two most common colours (the fill and the empty part)."""
    columns = [[image.pixel(x, y) for y in range(image.height)] for x in range(image.width)]
    common = [c for c, _ in collections.Counter(p for col in columns for p in col).most_common(2)]
    with_text = [x for x, col in enumerate(columns) if any(min(contrast(p, c) for c in common) > 1.3 for p in col)]
    expect(with_text, "no text found on the bar")
    return image.crop(with_text[0], 0, with_text[-1] - with_text[0] + 1, image.height)


def expect_legible_bar_values(session, theme):
    app = session.start()
    time.sleep(0.3)
    for name, rect in BARS.items():
        ratio, background, ink = text_contrast(text_region(app.screenshot(*rect)))
        expect(ratio >= 4.5, "%s theme, %s: value text %r on %r has contrast %.2f : 1"
               % (theme, name, ink, background, ratio))
    expect(app.close() == 0, "exit status is not 0")


# Rows of the left panel's controls in the first-start layout (window y), each with its
# left edge at x = 8: Like, the slider, Enable Local Learning, Delete Local Data, the
# (empty) name field and Enroll Current Session.
CONTROL_ROWS = {"Like": 78, "scene seconds": 103, "Enable Local Learning": 243, "Delete Local Data": 284,
                "name field": 336, "Enroll Current Session": 361}
SLIDER_ABOVE_ITS_TEXT = (10, 97, 140, 1)  # a line through the slider's grab, above the value
TOP_BAR_ABOVE_ITS_TEXT = (0, 5, 400, 1)  # a line through the selected mode's highlight


def expect_controls_stand_out(session, theme):
    app = session.start()
    time.sleep(0.3)
    strip = app.screenshot(0, 0, 300, 400)
    for name, y in CONTROL_ROWS.items():
        panel = strip.pixel(5, y)
        ratio = max(contrast(strip.pixel(x, y), panel) for x in (8, 9))
        expect(ratio >= 3, "%s theme: the edge of %s has contrast %.2f : 1 on the panel" % (theme, name, ratio))
    # The grab against its track, and the selected mode against the bar: the line's most
    # common colour is what surrounds them.
    for what, rect in (("the slider's grab", SLIDER_ABOVE_ITS_TEXT), ("the selected mode", TOP_BAR_ABOVE_ITS_TEXT)):
        line = app.screenshot(*rect)
        pixels = [line.pixel(x, 0) for x in range(line.width)]
        around = collections.Counter(pixels).most_common(1)[0][0]
        ratio = max(contrast(p, around) for p in pixels)
        expect(ratio >= 3, "%s theme: %s has contrast %.2f : 1 on %r" % (theme, what, ratio, around))
    expect(app.close() == 0, "exit status is not 0")


def controls_stand_out_in_the_dark_theme(session):
    expect_controls_stand_out(session, "dark")


def controls_stand_out_in_the_light_theme(session):
    session.serve_color_scheme(0)
    expect_controls_stand_out(session, "light")


def bar_values_are_legible_in_the_dark_theme(session):
    expect_legible_bar_values(session, "dark")


def bar_values_are_legible_in_the_light_theme(session):
    session.serve_color_scheme(0)
    expect_legible_bar_values(session, "light")


if __name__ == "__main__":
    sys.exit(harness.run_cases(harness.main_usage(), [
    bar_values_are_legible_in_the_dark_theme,
    bar_values_are_legible_in_the_light_theme,
    controls_stand_out_in_the_dark_theme,
    controls_stand_out_in_the_light_theme,
]))
