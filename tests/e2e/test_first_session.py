"""A new viewer's first sessions in the real binary, driven through the window:
enable local learning, like a few pictures, enrol "User A", export, close; start
again and be recognised; then delete everything."""

import glob
import json
import os
import sys
import time

sys.dont_write_bytecode = True  # keep the source tree free of __pycache__
import harness  # noqa: E402
from harness import expect  # noqa: E402

# Controls in the window's first-start layout (window coordinates of their centres).
ENABLE_LEARNING = (75, 243)
EXPORT_AFTER_ENABLING = (82, 243)  # beside the shorter "Pause"
DELETE_DATA = (63, 284)
CONFIRM_DELETE = (40, 284)
ENROLL = (75, 361)
# The label cell of the first row under "Match" in the identity panel: "unknown"
# with an empty signature book, the best match otherwise.
FIRST_MATCH_LABEL = (793, 112, 92, 18)




def click(app, point):
    app.click(*point)
    time.sleep(0.25)


def a_first_session_as_a_new_viewer_lives_it(session):
    app = session.start()
    unknown_label = app.screenshot(*FIRST_MATCH_LABEL)
    expect(session.query("SELECT COUNT(*) FROM sessions") == [(0,)], "a session was stored before consent")

    click(app, ENABLE_LEARNING)
    expect(session.query("SELECT granted FROM consent") == [(1,)], "consent was not stored")
    expect(len(session.query("SELECT 1 FROM sessions")) == 1, "no session row after consent")
    for _ in range(4):
        app.key("space")
        time.sleep(0.3)
    click(app, ENROLL)
    book = session.artefact("signature_book")
    expect([u["display_name"] for u in book["users"]] == ["User A"], "book after enrolment: %r" % book)
    expect(book["users"][0]["n_sessions"] == 1, "n_sessions %r" % book["users"][0]["n_sessions"])
    expect(len(book["users"][0]["mean"]) == 80, "signature of %d values" % len(book["users"][0]["mean"]))

    click(app, EXPORT_AFTER_ENABLING)
    exports = glob.glob(os.path.join(session.data_dir, "kova-export-*.json"))
    expect(len(exports) == 1, "export files %r" % exports)
    expect(os.stat(exports[0]).st_mode & 0o777 == 0o600, "export file is not private")
    with open(exports[0]) as f:
        document = json.load(f)
    expect(list(document) == ["events", "frames", "sessions"], "export members %r" % list(document))
    expect([e["kind"] for e in document["events"]].count("like") == 4, "exported events %r" % document["events"])
    expect(all(len(f["latent"]) == 24 and len(f["frame_feat"]) == 12 for f in document["frames"]),
           "exported frames lack their vectors")
    expect(app.close() == 0, "exit status is not 0")

    likes = session.query("SELECT COUNT(*) FROM events WHERE kind='like'")[0][0]
    expect(likes == 4, "%d likes stored" % likes)
    expect(session.query("SELECT COUNT(*) FROM sessions WHERE ended_at IS NOT NULL") == [(1,)],
           "the session was not closed")
    expect(session.artefact("reward_model")["n"] >= 4, "the model did not learn the likes")

    # The next start loads the book: the identity panel's first match row now names
    # the enrolled viewer instead of "unknown".
    again = session.start()
    time.sleep(0.5)
    match_label = again.screenshot(*FIRST_MATCH_LABEL)
    expect(match_label.fraction_different(unknown_label, tolerance=40) > 0.02,
           "the identity panel shows no match for User A")

    latents = [row[0] for row in session.query("SELECT latent FROM frames")]
    expect(latents, "no frame rows before the deletion")
    click(again, DELETE_DATA)
    time.sleep(0.35)  # "Confirm Delete" takes a press once it has been there for the settle time
    click(again, CONFIRM_DELETE)
    for table in ("sessions", "frames", "events", "blobs", "consent"):
        expect(session.query("SELECT COUNT(*) FROM %s" % table) == [(0,)], "%s not empty after deletion" % table)
    # Gone from the disk while the program still runs, not only from the tables.
    for name in ("kova.sqlite3", "kova.sqlite3-wal"):
        with open(os.path.join(session.data_dir, name), "rb") as f:
            content = f.read()
        kept = [text for text in latents if text.encode() in content]
        expect(not kept, "%d of %d deleted latent texts still in %s" % (len(kept), len(latents), name))
    expect(again.close() == 0, "exit status after deletion is not 0")
    for table in ("sessions", "frames", "events", "blobs", "consent"):
        expect(session.query("SELECT COUNT(*) FROM %s" % table) == [(0,)], "%s written after deletion" % table)
    left = sorted(name for name in os.listdir(session.data_dir)
                  if name not in ("kova.sqlite3-wal", "kova.sqlite3-shm"))
    expect(left == sorted(["kova.key", "kova.lock", "kova.sqlite3", os.path.basename(exports[0])]),
           "data folder after deletion holds %r" % left)


if __name__ == "__main__":
    sys.exit(harness.run_cases(harness.main_usage(), [a_first_session_as_a_new_viewer_lives_it]))
