#!/usr/bin/python3
"""Takes the README's picture of the KOVA window from the real program.

    window_screenshot.py KOVA_BINARY OUTPUT.png

Starts the program in a private X server with a fresh HOME (tests/e2e/harness.py),
enables local learning, likes a few pictures, enrols the session as "User A", likes
on until the picture is neither dark nor flat, and writes a PNG of the whole window.
"""

import os
import sys
import time

sys.dont_write_bytecode = True  # keep the source tree free of __pycache__
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import harness  # noqa: E402
from harness import expect  # noqa: E402

# Controls in the window's first-start layout (window coordinates of their centres).
ENABLE_LEARNING = (75, 243)
ENROLL = (75, 361)
# A region inside the picture (x, y, width, height).
PICTURE = (320, 70, 420, 420)


def lively(image):
    """A picture worth showing: not dark, and with some structure."""
    return sum(image.mean()) / 3 > 70 and image.stddev() > 25


def click(app, point):
    app.click(*point)
    time.sleep(0.25)


def take(session, output):
    app = session.start()
    click(app, ENABLE_LEARNING)
    expect(session.query("SELECT granted FROM consent") == [(1,)], "the Enable Local Learning button was not hit")
    for _ in range(6):
        app.key("space")
        time.sleep(0.4)
    click(app, ENROLL)
    expect(session.query("SELECT COUNT(*) FROM events WHERE kind='like'") == [(6,)], "the likes were not taken")
    # Liking moves on to the next picture: like until one is worth showing.
    for _ in range(30):
        time.sleep(0.5)
        if lively(app.screenshot(*PICTURE)):
            break
        app.key("space")
    session.run_x(["import", "-window", str(app.window), "png:" + output])
    expect(app.close() == 0, "exit status is not 0")


def main(argv):
    if len(argv) != 3:
        raise SystemExit(__doc__)
    binary, output = argv[1], os.path.abspath(argv[2])
    try:
        with harness.Session(binary) as session:
            take(session, output)
    except harness.CaseFailure as failure:
        raise SystemExit("screenshot failed: %s" % failure)


if __name__ == "__main__":
    main(sys.argv)
