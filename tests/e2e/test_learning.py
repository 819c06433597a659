"""The learning loop in the real binary: Space answers at once, unanswered frames
time out after 2.2 s, and the program keeps up through 200 answers."""

import sys
import time

sys.dont_write_bytecode = True  # keep the source tree free of __pycache__
import harness  # noqa: E402
from harness import expect  # noqa: E402

# A square well inside the picture in the window's first-start layout
# (window coordinates: x, y, width, height).
PICTURE_PROBE = (402, 150, 250, 250)



def space_changes_the_picture_at_once(session):
    session.grant_consent_before_start()
    app = session.start()
    for attempt in range(5):
        before = app.screenshot(*PICTURE_PROBE)
        time.sleep(0.1)
        drift = before.fraction_different(app.screenshot(*PICTURE_PROBE), tolerance=12)
        likes_before = len(session.query("SELECT 1 FROM events WHERE kind='like'"))
        app.key("space")
        time.sleep(0.15)
        after = app.screenshot(*PICTURE_PROBE)
        likes = len(session.query("SELECT 1 FROM events WHERE kind='like'"))
        expect(likes == likes_before + 1, "Space gave %d like events" % (likes - likes_before))
        change = before.fraction_different(after, tolerance=12)
        # A new frame replaces the picture; a frame's own drift in 0.1 s is small.
        if change > 0.3 and change > 2 * drift:
            break
    else:
        raise harness.CaseFailure("the picture did not change at once after Space (change %.2f, drift %.2f)"
                                  % (change, drift))
    expect(app.close() == 0, "exit status is not 0")


def unanswered_frames_time_out_every_2_2_seconds(session):
    session.grant_consent_before_start()
    app = session.start()
    time.sleep(9.5)
    expect(app.running(), "kova stopped")
    events = session.query("SELECT kind, ts, rt_ms FROM events ORDER BY ts")
    expect(len(events) >= 3, "only %d timeouts in 9.5 s" % len(events))
    expect(all(kind == "timeout" for kind, _, _ in events), "unexpected events %r" % events)
    for kind, ts, rt_ms in events:
        expect(2200 <= rt_ms <= 2500, "a timeout came after %d ms" % rt_ms)
    gaps = [b[1] - a[1] for a, b in zip(events, events[1:])]
    expect(all(2150 <= gap <= 2600 for gap in gaps), "gaps between timeouts %r" % gaps)
    # Each timeout's frame row exists, and every timeout moved to a new frame.
    frame_ids = [r[0] for r in session.query("SELECT frame_id FROM events ORDER BY ts")]
    expect(len(set(frame_ids)) == len(frame_ids), "two timeouts of one frame: %r" % frame_ids)
    logged = {r[0] for r in session.query("SELECT frame_id FROM frames")}
    expect(set(frame_ids) <= logged, "timeouts of frames without a frame row")
    expect(app.close() == 0, "exit status is not 0")


def keeps_up_through_200_answers(session):
    session.grant_consent_before_start()
    app = session.start()
    app.focus()
    started = time.monotonic()
    # 200 presses 60 ms apart: each lands in its own update.
    session.run_x(["xdotool", "key", "--window", str(app.window), "--delay", "60", "--repeat", "200", "space"],
                  timeout=120)
    took = time.monotonic() - started
    harness.wait_until(lambda: len(session.query("SELECT 1 FROM events")) >= 200, 10,
                       what="200 answers to be logged")
    likes = len(session.query("SELECT 1 FROM events WHERE kind='like'"))
    expect(likes >= 190, "only %d of 200 presses became likes" % likes)
    expect(took < 40, "200 presses took %.1f s" % took)
    # Still drawing: the picture keeps changing, and closing is prompt.
    first = app.screenshot(*PICTURE_PROBE)
    app.key("space")
    time.sleep(0.2)
    expect(first.fraction_different(app.screenshot(*PICTURE_PROBE), tolerance=12) > 0.05,
           "the picture stopped changing")
    expect(app.close(timeout=5) == 0, "exit status is not 0")
    frames = session.query("SELECT COUNT(*) FROM frames")[0][0]
    expect(frames >= likes, "%d frames for %d likes" % (frames, likes))


if __name__ == "__main__":
    sys.exit(harness.run_cases(harness.main_usage(), [
        space_changes_the_picture_at_once,
        unanswered_frames_time_out_every_2_2_seconds,
        keeps_up_through_200_answers,
    ]))
