"""Names in any script, typed into the real window: every character is kept byte for
byte through typing and storing, and drawn, with the system's fonts where the UI font
lacks a script; a character no font has is drawn as a box."""

import struct
import sys
import time

sys.dont_write_bytecode = True  # keep the source tree free of __pycache__
import harness  # noqa: E402
from harness import expect  # noqa: E402

# Controls in the window's first-start layout (window coordinates of their centres).
NAME_FIELD = (135, 336)
ENROLL = (75, 361)
# The name field's inside (x, y, width, height), where its text is drawn.
NAME_TEXT = (10, 328, 250, 17)
# Empty space below the picture.
AWAY = (530, 620)


def click(app, point):
    # The pointer first leaves for the empty space under the picture: a move to where
    # it already is would never report its arrival.
    app._xdotool("mousemove", "--window", app.window, *AWAY)
    app.click(*point)
    time.sleep(0.2)


def keysym(character):
    """The X keysym of a character: Latin-1 as itself, the rest of Unicode above it."""
    code = ord(character)
    return code if code < 0x100 else 0x01000000 | code


def map_characters(session, characters):
    """Gives each character outside the keyboard's own map a key of its own, on key
    codes the server leaves empty, before anything is typed: the program reads the new
    map once, and no key comes while the map changes (as when xdotool maps a spare key
    for each character in turn). The keys given by an earlier call are emptied first:
    Wine finds a virtual key for only a few keys beyond the keyboard's own."""
    with session.x11() as x:
        for code in getattr(session, "mapped_key_codes", []):
            x.sock.sendall(struct.pack("<BBHBBxxII", 100, 1, 4, code, 2, 0, 0))  # ChangeKeyboardMapping
        first, count = 8, 248
        x.sock.sendall(struct.pack("<BxHBBxx", 101, 2, first, count))  # GetKeyboardMapping
        packet, data = x._reply(with_data=True)
        per = packet[1]
        keysyms = struct.unpack("<%dI" % (per * count), data[:4 * per * count])
        mapped = set(keysyms)
        empty = [first + i for i in range(count) if not any(keysyms[i * per:(i + 1) * per])]
        wanted = sorted({keysym(c) for c in characters if not c.isascii()} - mapped)
        expect(len(wanted) <= len(empty), "the keyboard map has no room for %d characters" % len(wanted))
        for code, sym in zip(empty, wanted):
            # One key code with the keysym in both levels.
            x.sock.sendall(struct.pack("<BBHBBxxII", 100, 1, 4, code, 2, sym, sym))
        session.mapped_key_codes = empty[:len(wanted)]
        x._round_trip()
    # The program reads the new map when the server tells it of the change; Wine, on a
    # busy machine, takes longer to do so, and a key typed before then is lost.
    time.sleep(1.0 if getattr(session, "wine", False) else 0.3)


def type_name(app, name):
    """Replaces the name field's text with `name`, typed key by key (map_characters
    has given every character a key)."""
    click(app, NAME_FIELD)
    # Backspace held down repeats until the field is empty (a press and a release
    # between two frames would be missed).
    app.key("End")
    app.key_down("BackSpace")
    time.sleep(1.5)
    app.key_up("BackSpace")
    names = ["space" if c == " " else c if c.isascii() else "U%04X" % ord(c) for c in name]
    if names:
        app._xdotool("key", "--delay", 60, *names)
    # A new script makes the atlas grow, which takes a frame or two.
    time.sleep(0.5)


def last_ink_column(app):
    columns, _ = ink_columns(app.screenshot(*NAME_TEXT))
    return columns[-1] if columns else -1


def type_name_seen(app, name):
    """Replaces the name field's text with `name` (without spaces), one key at a time,
    each waited for until the field's text has grown by it. Wine on a busy machine now
    and then loses a key of a freshly changed keyboard map; such a key is typed again,
    up to twice, so that what is drawn is the name's whole text."""
    type_name(app, "")
    for character in name:
        before = last_ink_column(app)
        for _ in range(3):
            app._xdotool("key", character if character.isascii() else "U%04X" % ord(character))
            deadline = time.monotonic() + 2.0
            while time.monotonic() < deadline and last_ink_column(app) <= before:
                time.sleep(0.1)
            if last_ink_column(app) > before:
                break
    time.sleep(0.5)


def start(session):
    """The program's window; a Windows program under Wine takes longer to start."""
    return session.start(timeout=60) if session.wine else session.start()


def enrolled_names(session):
    return [user["display_name"] for user in session.artefact("signature_book")["users"]]


def names_above_u_ffff_are_stored_byte_for_byte(session):
    session.grant_consent_before_start()
    app = session.start()
    app.key("space")  # a like, which an enrolment needs
    # Latin with a diaeresis, an emoji (U+1F600), a rarer ideograph of CJK Extension B
    # (U+20BB7) and a Hangul name: four-byte and three-byte UTF-8 among two-byte.
    names = ["Zo\u00eb \U0001F600", "\U00020BB7\u91ce \uae40\ubbfc\uc218", "\U0001F3B5\U0001F600\U0001F3B5"]
    map_characters(session, "".join(names))
    for count, name in enumerate(names, start=1):
        type_name(app, name)
        click(app, ENROLL)
        harness.wait_until(lambda: len(enrolled_names(session)) == count, 10, what="the enrolment of %r" % name)
    stored = enrolled_names(session)
    expect([n.encode("utf-8") for n in stored] == [n.encode("utf-8") for n in names],
           "stored %r, typed %r" % (stored, names))
    # The same name again, typed once more, updates its viewer: it compares equal byte
    # for byte with what was stored.
    type_name(app, names[0])
    click(app, ENROLL)
    harness.wait_until(lambda: session.artefact("signature_book")["users"][0]["n_sessions"] == 2, 10,
                       what="the second enrolment of %r (viewers %r)" % (names[0], enrolled_names(session)))
    expect(enrolled_names(session) == names, "viewers %r after the second enrolment" % enrolled_names(session))
    expect(app.close() == 0, "exit status is not 0")


def ink_columns(image):
    """The columns of the field's inside that hold text: those with a pixel unlike the
    field's own colour (its most common one)."""
    counts = {}
    for y in range(image.height):
        for x in range(image.width):
            counts[image.pixel(x, y)] = counts.get(image.pixel(x, y), 0) + 1
    background = max(counts, key=counts.get)
    far = lambda p: sum(abs(a - b) for a, b in zip(p, background)) > 60  # noqa: E731
    return [x for x in range(image.width) if any(far(image.pixel(x, y)) for y in range(image.height))], background


def drawn_text(app):
    """The text of the name field as drawn: the crop of its inked columns."""
    image = app.screenshot(*NAME_TEXT)
    columns, _ = ink_columns(image)
    expect(columns, "no text is drawn in the name field")
    return image.crop(columns[0], 0, columns[-1] - columns[0] + 1, image.height)


def settled_text(app):
    """The name field's text once two captures a little apart agree (a new script makes
    the atlas grow, which takes a few frames, more on a busy machine)."""
    time.sleep(0.2)
    text = drawn_text(app)
    for _ in range(15):
        time.sleep(0.3)
        again = drawn_text(app)
        if again.width == text.width and again.fraction_different(text, 30) == 0:
            return again
        text = again
    return text


def cjk_names_are_drawn_with_a_system_font_and_missing_characters_as_boxes(session):
    app = start(session)
    drawn = {}
    # Two Han, three Hangul, and two and three unassigned code points (no font has them).
    for name in ("\u674e\u96f7", "\uae40\ubbfc\uc218", "\u0378\u0379", "\u0378\u0379\u0380"):
        map_characters(session, name)
        type_name_seen(app, name)
        app.key("Tab")  # the focus moves on, so no text cursor is drawn in the field
        drawn[name] = settled_text(app)
    li_lei, kim, two_boxes, three_boxes = drawn.values()
    # Boxes are alike: the three-box text is the two-box text and one more box.
    expect(three_boxes.width > two_boxes.width, "three boxes are not wider than two")
    expect(three_boxes.crop(0, 0, two_boxes.width, two_boxes.height).fraction_different(two_boxes, 30) < 0.05,
           "the boxes of two missing characters differ from the first two of three")
    # CJK glyphs are full-width and unlike boxes and unlike each other.
    for name, text, boxes in (("\u674e\u96f7", li_lei, two_boxes), ("\uae40\ubbfc\uc218", kim, three_boxes)):
        expect(text.width > boxes.width, "%r (%d px) is not wider than its count of boxes (%d px)"
               % (name, text.width, boxes.width))
        same_size = text.crop(0, 0, boxes.width, boxes.height)
        expect(same_size.fraction_different(boxes, 30) > 0.15, "%r is drawn like boxes" % name)
    width = min(li_lei.width, kim.width)
    expect(li_lei.crop(0, 0, width, li_lei.height).fraction_different(kim.crop(0, 0, width, kim.height), 30) > 0.15,
           "\u674e\u96f7 and \uae40\ubbfc\uc218 are drawn alike")
    expect(app.close(timeout=20) == 0, "exit status is not 0")


if __name__ == "__main__":
    sys.exit(harness.run_cases(harness.main_usage(), [
        names_above_u_ffff_are_stored_byte_for_byte,
        cjk_names_are_drawn_with_a_system_font_and_missing_characters_as_boxes,
    ]))
