"""Local learning in the real binary: what a run with consent leaves in the database
and the sealed artefacts, what the next run continues from, and a killed run."""

import os
import signal
import sys
import time

sys.dont_write_bytecode = True  # keep the source tree free of __pycache__
import harness  # noqa: E402
from harness import expect  # noqa: E402




def a_run_with_consent_is_recorded_and_continued(session):
    session.grant_consent_before_start()
    app = session.start()
    for _ in range(4):
        app.key("space")
        time.sleep(0.3)
    time.sleep(5)  # two frames time out
    expect(app.close() == 0, "exit status is not 0")

    sessions = session.query("SELECT session_id, mode, started_at, ended_at FROM sessions")
    expect(len(sessions) == 1, "sessions rows: %r" % sessions)
    session_id, mode, started_at, ended_at = sessions[0]
    expect(mode == "cold-start", "session mode %r" % mode)
    expect(ended_at is not None and ended_at >= started_at, "ended_at %r" % ended_at)

    events = session.query("SELECT frame_id, kind, rt_ms, session_id FROM events ORDER BY ts")
    kinds = [e[1] for e in events]
    expect(kinds.count("like") == 4, "events %r" % kinds)
    expect(kinds.count("timeout") >= 2, "events %r" % kinds)
    expect(all(e[3] == session_id for e in events), "events of another session")
    frames = dict(session.query("SELECT frame_id, ts FROM frames"))
    for frame_id, kind, rt_ms, _ in events:
        expect(frame_id in frames, "event of frame %d without a frame row" % frame_id)
        expect(0 <= rt_ms <= 2600, "%s after %d ms" % (kind, rt_ms))
    expect(sorted(frames) == list(range(1, len(frames) + 1)), "frame ids %r" % sorted(frames))

    model = session.artefact("reward_model")
    expect(model["n"] == len(events), "model learned %d answers, %d were given" % (model["n"], len(events)))
    expect(len(model["w"]) == 28, "model has %d weights" % len(model["w"]))
    expect(session.artefact("signature_book") == {"users": []}, "signature book is not empty")
    expect(session.artefact("calibration")["trained"] is False, "calibration is not the default")

    # The next run numbers on and starts from the stored model.
    last_frame = max(frames)
    again = session.start()
    again.key("space")
    time.sleep(0.3)
    expect(again.close() == 0, "second exit status is not 0")
    second = session.query("SELECT MIN(frame_id) FROM frames WHERE session_id != '%s'" % session_id)[0][0]
    expect(second == last_frame + 1, "second run started at frame %r after %d" % (second, last_frame))
    expect(session.artefact("reward_model")["n"] >= model["n"] + 1, "the stored model was not loaded")


def a_killed_run_leaves_a_sound_database(session):
    session.grant_consent_before_start()
    app = session.start()
    for _ in range(3):
        app.key("space")
        time.sleep(0.2)
    os.kill(app.process.pid, signal.SIGKILL)
    app.wait(timeout=5)

    expect(session.query("PRAGMA integrity_check") == [("ok",)], "integrity check failed")
    ended = session.query("SELECT ended_at FROM sessions")
    expect(ended == [(None,)], "sessions after the kill: %r" % ended)
    expect(len(session.query("SELECT 1 FROM events WHERE kind='like'")) == 3, "likes before the kill are lost")

    again = session.start()
    expect(again.running(), "kova did not start after the kill")
    expect(again.close() == 0, "exit status is not 0")
    expect(len(session.query("SELECT 1 FROM sessions WHERE ended_at IS NOT NULL")) == 1,
           "the run after the kill did not close its session")


if __name__ == "__main__":
    sys.exit(harness.run_cases(harness.main_usage(), [
        a_run_with_consent_is_recorded_and_continued,
        a_killed_run_leaves_a_sound_database,
    ]))
