#!/usr/bin/python3
"""Takes the user guide's annotated picture of the KOVA window from the real program.

    window_guide_picture.py KOVA_BINARY OUTPUT.png [LIGHT_OUTPUT.png]

Takes the window as the README's picture does (scripts/window_screenshot.py: learning
enabled, a few likes, the session enrolled as "User A"), then marks each part of the
window with a numbered frame (ImageMagick), the numbers the guide's section "The
window" explains. With a second output, also takes the same window in the light theme,
at half size: the desktop's preference is served by the stand-in portal of the
end-to-end tests (the program named in $KOVA_E2E_PORTAL).
"""

import os
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # keep the source tree free of __pycache__
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import harness  # noqa: E402
import window_screenshot  # noqa: E402

# The parts of the window in its first-start layout (window coordinates: left, top,
# right, bottom), in the order the guide explains them.
PARTS = [
    (62, 3, 313, 25),      # 1 the mode selector
    (321, 3, 516, 25),     # 2 cold pool and reward updates
    (4, 38, 266, 203),     # 3 the Session section
    (4, 210, 266, 296),    # 4 the Consent section: the privacy controls
    (4, 303, 266, 373),    # 5 the Enroll section
    (284, 36, 771, 523),   # 6 the picture
    (789, 38, 1014, 153),  # 7 Match
    (789, 160, 1014, 203), # 8 Signatures
    (789, 212, 1014, 364), # 9 Current Field
    (789, 371, 1014, 547), # 10 Attractors
    (273, 699, 783, 718),  # 11 the status bar
]
COLOUR = "#00e5ff"
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"


def badge_position(number, left, top, right, bottom):
    """Where a part's number goes: inside its frame's top-right corner, or for the
    thin bars along the window's edges just beside the frame (below the mode
    selector, which has the counters to its right)."""
    if number == 1:
        return (left + right) // 2, bottom + 12
    if number == 11:
        return left - 14, (top + bottom) // 2
    if bottom - top < 30:
        return right + 12, (top + bottom) // 2
    return right - 12, top + 12


def annotate(capture, output):
    draw = []
    for number, (left, top, right, bottom) in enumerate(PARTS, start=1):
        draw += ["-fill", "none", "-stroke", COLOUR, "-strokewidth", "2",
                 "-draw", "rectangle %d,%d %d,%d" % (left, top, right, bottom)]
        x, y = badge_position(number, left, top, right, bottom)
        draw += ["-fill", COLOUR, "-stroke", "none", "-draw", "circle %d,%d %d,%d" % (x, y, x + 10, y)]
        draw += ["-fill", "black", "-font", FONT, "-pointsize", "13", "-gravity", "NorthWest",
                 "-draw", "text %d,%d '%d'" % (x - (4 if number < 10 else 8), y - 8, number)]
    subprocess.run(["convert", capture, *draw, "-strip", output], check=True)


def main(argv):
    if len(argv) not in (3, 4):
        raise SystemExit(__doc__)
    binary, output = argv[1], os.path.abspath(argv[2])
    folder = tempfile.mkdtemp(prefix="kova-guide-")
    capture = os.path.join(folder, "window.png")
    try:
        with harness.Session(binary) as session:
            window_screenshot.take(session, capture)
        annotate(capture, output)
        if len(argv) == 4:
            with harness.Session(binary) as session:
                session.serve_color_scheme(2)  # the desktop prefers light
                window_screenshot.take(session, capture)
            subprocess.run(["convert", capture, "-resize", "50%", "-strip", os.path.abspath(argv[3])], check=True)
    except harness.CaseFailure as failure:
        raise SystemExit("screenshot failed: %s" % failure)
    finally:
        subprocess.run(["rm", "-rf", folder], check=False)


if __name__ == "__main__":
    main(sys.argv)
