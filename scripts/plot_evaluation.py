#!/usr/bin/python3
"""Makes the plots and tables of the user guide from the figures of kova-eval.

    plot_evaluation.py FIGURES.json GUIDE.md PLOT_FOLDER

Writes learning-cold-pool.svg, learning-entertainment.svg, identification.svg and
strangers.svg into PLOT_FOLDER, and replaces each block of GUIDE.md that lies between
``<!-- eval:NAME -->`` and ``<!-- /eval:NAME -->`` with the table NAME made from the
figures. Uses Debian's matplotlib (python3-matplotlib).
"""

import json
import math
import os
import re
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib.patches import Patch  # noqa: E402

TASTES = ["bright", "radial", "saturated", "plain", "random", "bright+radial"]
TASTE_WORDS = {
    "bright": "bright (mean luma > 0.4)",
    "radial": "radial fold on",
    "saturated": "saturated (mean saturation > 0.55)",
    "plain": "plain (entropy < 0.14)",
    "random": "random 25 % liker",
    "bright+radial": "bright and radial",
}
RHYTHMS = [("fast", "0.7 s", "tab:blue"), ("medium", "1.2 s", "tab:orange"), ("slow", "1.8 s", "tab:green")]
STARTS = [("cold pool", "cold-pool"), ("entertainment", "entertainment"), ("identity probe", "identity-probe")]
CHECKPOINT_COLOURS = {10: "tab:blue", 20: "tab:orange", 40: "tab:green"}

# Stable SVG files: no date, fixed ids.
plt.rcParams["svg.hashsalt"] = "kova-eval"
plt.rcParams["font.size"] = 9
SVG_METADATA = {"Date": None, "Creator": None}


def pct(x):
    return "%.0f %%" % (100.0 * x)


def configuration(figures, taste, rhythm, start):
    for c in figures["learning"]:
        if c["taste"] == taste and c["rhythm"] == rhythm and c["start"] == start:
            return c
    return None


def base_rate(figures, taste):
    for r in figures.get("base_rates", []):
        if r["taste"] == taste:
            return r
    return None


# --- Plots -------------------------------------------------------------------------


def random_line(figures, taste, rhythm):
    """The like share of pictures shown at random, timeouts counted, for one rhythm."""
    rate = base_rate(figures, taste)
    if not rate or "like_in_time" not in rate:
        return None
    return rate["like_in_time"][rhythm]


def plot_learning(figures, start, path):
    fig, axes = plt.subplots(2, 3, figsize=(10, 6.2), sharex=True, sharey=True)
    runs = None
    for ax, taste in zip(axes.flat, TASTES):
        for rhythm, label, colour in RHYTHMS:
            c = configuration(figures, taste, rhythm, start)
            if not c:
                continue
            runs = c["runs"]
            curve = c["likes_in_last_50"]
            at = curve["at"]
            scale = lambda values: [v / 50.0 for v in values]  # noqa: E731
            ax.fill_between(at, scale(curve["q1"]), scale(curve["q3"]), color=colour, alpha=0.18, linewidth=0)
            ax.plot(at, scale(curve["median"]), color=colour, label="median reaction " + label)
            line = random_line(figures, taste, rhythm)
            if line is not None:
                ax.axhline(line, color=colour, linestyle=":", linewidth=1.2,
                           label="shown at random, " + label)
        ax.set_title(TASTE_WORDS[taste])
        ax.set_ylim(0, 1)
        ax.grid(alpha=0.3)
    for ax in axes[1]:
        ax.set_xlabel("answers so far")
    for ax in axes[:, 0]:
        ax.set_ylabel("share of the last 50 answers liked")
    handles, labels = axes[0][0].get_legend_handles_labels()
    handles.append(Patch(color="grey", alpha=0.3, linewidth=0))
    labels.append("middle half of the viewers (band)")
    fig.legend(handles, labels, loc="lower center", ncol=4, fontsize=7, frameon=False)
    note = " (for 0.7 s and 1.2 s the two lines nearly coincide)" if len(labels) > 3 else ""
    fig.suptitle("Learning, %s start: %d viewers per reaction time; dotted: pictures shown at random,\n"
                 "timeouts counted%s" % (start, runs or 0, note), fontsize=9)
    fig.tight_layout(rect=(0, 0.07, 1, 1))
    fig.savefig(path, metadata=SVG_METADATA)
    plt.close(fig)


def wilson(successes, n, z=1.96):
    """The 95 % Wilson interval of a share of `n` readings."""
    if n == 0:
        return 0.0, 1.0
    p = successes / n
    centre = (p + z * z / (2 * n)) / (1 + z * z / n)
    half = z * math.sqrt(p * (1 - p) / n + z * z / (4 * n * n)) / (1 + z * z / n)
    return max(0.0, centre - half), min(1.0, centre + half)


def plot_identification(figures, path):
    fig, ax = plt.subplots(figsize=(6, 4))
    checkpoints = figures["recognition"]["checkpoints"]
    sizes = [b["book_size"] for b in checkpoints[0]["books"]]
    offsets = {10: 0.94, 20: 1.0, 40: 1.06}  # side by side on the log axis
    for c in checkpoints:
        xs, ys, low, high = [], [], [], []
        for b in c["books"]:
            n = b["members_read"]
            k = round(b["top1"] * n)
            lo, hi = wilson(k, n)
            xs.append(b["book_size"] * offsets.get(c["likes"], 1.0))
            ys.append(b["top1"])
            low.append(b["top1"] - lo)
            high.append(hi - b["top1"])
        n = c["books"][0]["members_read"]
        ax.errorbar(xs, ys, yerr=[low, high], marker="o", capsize=3, color=CHECKPOINT_COLOURS.get(c["likes"]),
                    label="after %d likes (%d readings per point)" % (c["likes"], n))
    ax.plot(sizes, [1.0 / s for s in sizes], color="grey", linestyle=":", label="guessing (1 / viewers)")
    ax.set_xscale("log")
    ax.set_xticks(sizes)
    ax.set_xticklabels([str(s) for s in sizes])
    ax.minorticks_off()
    ax.set_ylim(0, 1.05)
    ax.set_xlabel("viewers enrolled in the book")
    ax.set_ylabel("share of readings with the right name on top")
    ax.set_title("Identification of enrolled viewers, with 95 % intervals", fontsize=9)
    ax.grid(alpha=0.3)
    ax.legend(fontsize=7, loc="upper right")
    fig.tight_layout()
    fig.savefig(path, metadata=SVG_METADATA)
    plt.close(fig)


def plot_strangers(figures, path):
    fig, (roc_ax, hist_ax) = plt.subplots(1, 2, figsize=(10, 4))
    checkpoints = figures["recognition"]["checkpoints"]
    for c in checkpoints:
        whole = c["books"][-1]
        roc = whole["roc"]
        roc_ax.plot(roc["false_accept"], roc["true_accept"], drawstyle="steps-post",
                    color=CHECKPOINT_COLOURS.get(c["likes"]),
                    label="after %d likes: %d members, %d strangers (equal error %s)"
                    % (c["likes"], whole["members_read"], whole["strangers_read"], pct(whole["eer"])))
    roc_ax.plot([0, 1], [0, 1], color="grey", linestyle=":", label="no better than chance")
    roc_ax.set_xlim(0, 1)
    roc_ax.set_ylim(0, 1)
    roc_ax.set_xlabel("share of strangers accepted")
    roc_ax.set_ylabel("share of enrolled viewers accepted")
    roc_ax.set_title("Accepting a session when its highest viewer share\nreaches a threshold (whole book)",
                     fontsize=9)
    roc_ax.legend(fontsize=6.5, loc="lower right")
    roc_ax.grid(alpha=0.3)

    middle = checkpoints[len(checkpoints) // 2]
    whole = middle["books"][-1]
    members, strangers = whole["member_scores"], whole["stranger_scores"]
    scores = members + strangers
    low, high = min(scores), max(scores)
    bins = [low + (high - low) * i / 12.0 for i in range(13)]
    # Each group's bars add up to 1, so groups of different sizes compare; outlines only,
    # so that no colour stands for an overlap.
    for values, colour, style, name in [(members, "tab:blue", "-", "enrolled viewers"),
                                        (strangers, "tab:red", "--", "strangers")]:
        if values:
            hist_ax.hist(values, bins=bins, weights=[1.0 / len(values)] * len(values), histtype="step",
                         linewidth=1.6, linestyle=style, color=colour,
                         label="%s (%d sessions)" % (name, len(values)))
    hist_ax.set_xlabel("highest viewer share after %d likes (%%)" % middle["likes"])
    hist_ax.set_ylabel("share of the group's test sessions")
    hist_ax.set_title("Highest viewer share of members and strangers", fontsize=9)
    hist_ax.legend(fontsize=7)
    hist_ax.grid(alpha=0.3)
    fig.tight_layout()
    fig.savefig(path, metadata=SVG_METADATA)
    plt.close(fig)


# --- Tables ------------------------------------------------------------------------


def table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "|".join("---" for _ in header) + "|"]
    lines += ["| " + " | ".join(str(cell) for cell in row) + " |" for row in rows]
    return "\n".join(lines)


def base_rate_table(figures):
    rows = []
    for taste in TASTES:
        r = base_rate(figures, taste)
        inside = "—" if taste == "random" else pct(r["inside"])
        rows.append([TASTE_WORDS[taste], inside, pct(r["like"])]
                    + [pct(r["like_in_time"][rhythm]) for rhythm, _, _ in RHYTHMS])
    return table(["taste", "pictures inside the taste", "liked if shown at random"]
                 + ["shown at random, timeouts counted, %s" % label for _, label, _ in RHYTHMS], rows)


def quartile_text(q, scale=1.0, unit=""):
    if q is None:
        return "—"
    return "%.0f%s (%.0f–%.0f)" % (q["median"] * scale, unit, q["q1"] * scale, q["q3"] * scale)


def reach_value(value, answers):
    return "never" if value > answers else "%.0f" % value


def reach_text(q, answers):
    """Quartiles of the answer at which 7 of 10 were liked, runs that never got there
    counted as beyond the run."""
    return "%s (%s–%s)" % (reach_value(q["median"], answers), reach_value(q["q1"], answers),
                           reach_value(q["q3"], answers))


def learning_table(figures):
    rows = []
    for taste in TASTES:
        for start, _ in STARTS:
            for rhythm, label, _ in RHYTHMS:
                c = configuration(figures, taste, rhythm, start)
                if not c:
                    continue
                runs = c["runs"]
                blocks = c["likes_per_50"]["median"]
                rows.append([
                    TASTE_WORDS[taste], start, label,
                    "%.0f → %.0f" % (blocks[0], blocks[-1]),
                    reach_text(c["reach_70"], c["answers"]),
                    "%d of %d" % (c["never_reach_70"], runs),
                    "%d of %d" % (c["stuck"], runs),
                    quartile_text(c["like_share_last100"], 100, " %"),
                    quartile_text(c.get("inside_last100"), 100, " %"),
                ])
    return table(["taste", "start", "reaction", "likes per 50: first → last", "7 of 10 liked at answer",
                  "never 7 of 10", "stuck", "likes, last 100", "inside the taste, last 100"], rows)


def viewer(figures, taste, start):
    for v in figures["viewer"]:
        if v["taste"] == taste and v["start"] == start:
            return v
    return None


def viewer_table(figures):
    rows = []
    for taste in TASTES:
        for start, _ in STARTS:
            v = viewer(figures, taste, start)
            if not v:
                continue
            rows.append([TASTE_WORDS[taste], start, "%d" % v["runs"], reach_value(v["reach_70"], v["answers"]),
                         "%.1f" % v["likes_first_50"], "%.1f" % v["likes_first_100"],
                         pct(v["like_share_last100"]), "%.2f" % v["change_last100"]])
    return table(["taste", "start", "viewers", "7 of 10 liked at answer (median)", "likes in the first 50",
                  "likes in the first 100", "likes, last 100", "change from one picture to the next, last 100"],
                 rows)


def advice_parts_table(figures):
    rows = []
    for rhythm, label, _ in RHYTHMS:
        strict = configuration(figures, "bright+radial", rhythm, "cold pool")
        parts = [c for c in figures["advice"]["likes_parts"] if c["rhythm"] == rhythm][0]
        rows.append([label, quartile_text(strict["inside_last100"], 100, " %"),
                     quartile_text(parts["inside_last100"], 100, " %"),
                     "%d of %d" % (strict["stuck"], strict["runs"]), "%d of %d" % (parts["stuck"], parts["runs"])])
    return table(["reaction", "bright and radial pictures, last 100: likes only them",
                  "likes their parts too", "stuck: likes only them", "stuck: likes the parts too"], rows)


def advice_limit_table(figures):
    rows = []
    seconds = figures["plan"]["raised_scene_seconds"]
    for taste in TASTES:
        usual = configuration(figures, taste, "slow", "cold pool")
        raised = [c for c in figures["advice"]["raised_limit"] if c["taste"] == taste][0]
        rows.append([TASTE_WORDS[taste],
                     reach_text(usual["reach_70"], usual["answers"]) + " → " +
                     reach_text(raised["reach_70"], raised["answers"]),
                     quartile_text(usual["like_share_last100"], 100, " %") + " → " +
                     quartile_text(raised["like_share_last100"], 100, " %"),
                     "%.2f → %.2f" % (usual["seconds_per_answer"], raised["seconds_per_answer"])])
    return table(["taste (slow viewers, cold pool start)", "7 of 10 liked at answer: 2.2 s → %.1f s" % seconds,
                  "likes, last 100: 2.2 s → %.1f s" % seconds, "seconds per answer (median)"], rows)


def identification_table(figures):
    checkpoints = figures["recognition"]["checkpoints"]
    rows = []
    for i, book in enumerate(checkpoints[0]["books"]):
        row = ["%d" % book["book_size"]]
        for c in checkpoints:
            b = c["books"][i]
            row.append("%s (%s)" % (pct(b["top1"]), pct(b["shown_as_self"])))
        rows.append(row)
    reads = ["%d of %d" % (c["books"][0]["members_read"], c["books"][0]["members"]) for c in checkpoints]
    rows.append(["sessions that got there"] + reads)
    return table(["viewers in the book"] + ["after %d likes" % c["likes"] for c in checkpoints], rows)


def stranger_table(figures):
    checkpoints = figures["recognition"]["checkpoints"]
    rows = []
    for c in checkpoints:
        whole = c["books"][-1]
        rows.append(["%d" % c["likes"], pct(whole["strangers_unknown"]), pct(whole["eer"]),
                     share_range(whole["member_scores"]), share_range(whole["stranger_scores"]),
                     "%.1f %% / %.1f %%" % (whole["unknown_members_median"], whole["unknown_strangers_median"]),
                     "%.2f points" % whole["lead_median"],
                     "%d of %d" % (whole["strangers_read"], whole["strangers"])])
    return table(["likes", "strangers shown as unknown", "equal error rate", "highest share, members",
                  "highest share, strangers", "\"unknown\" (median), members / strangers",
                  "right name's lead when on top (median)", "stranger sessions that got there"], rows)


def share_range(scores):
    return "%.1f–%.1f %%" % (min(scores), max(scores)) if scores else "—"


def taste_identification_table(figures):
    checkpoints = figures["recognition"]["checkpoints"]
    rows = []
    for i, taste in enumerate(TASTES):
        row = [TASTE_WORDS[taste]]
        for c in checkpoints:
            t = c["by_taste"][i]
            row.append("%s of %d" % (pct(t["top1"]), t["members_read"]) if t["members_read"] else "—")
        rows.append(row)
    return table(["member's taste"] + ["after %d likes" % c["likes"] for c in checkpoints], rows)


def cost_table(figures):
    cost = figures["cost"]
    plan = figures["plan"]
    return table(["part", "runs", "seconds"], [
        ["base rates", "%d pictures" % plan["base_rate_pictures"], "%.0f" % cost["base_rates_seconds"]],
        ["learning", "%d runs of %d answers" % (cost["learning_runs"], plan["answers"]),
         "%.0f" % cost["learning_seconds"]],
        ["advice", "%d runs of %d answers" % (sum(c["runs"] for part in figures["advice"].values() for c in part),
                                              plan["answers"]), "%.0f" % cost["advice_seconds"]],
        ["recognition", "%d households, %d test sessions; the first household %d more times"
         % (plan["households"], figures["recognition"]["sessions"], plan["replicates"]),
         "%.0f" % cost["recognition_seconds"]],
        ["whole evaluation", "%d threads" % cost["threads"], "%.0f" % cost["total_seconds"]],
    ])


TABLES = {
    "base-rates": base_rate_table,
    "learning": learning_table,
    "viewer": viewer_table,
    "advice-parts": advice_parts_table,
    "advice-limit": advice_limit_table,
    "identification": identification_table,
    "strangers": stranger_table,
    "identification-by-taste": taste_identification_table,
    "cost": cost_table,
}


def fill_guide(guide, figures):
    def replace(match):
        name = match.group(1)
        if name not in TABLES:
            raise SystemExit("unknown table in the guide: " + name)
        return "<!-- eval:%s -->\n%s\n<!-- /eval:%s -->" % (name, TABLES[name](figures), name)

    return re.sub(r"<!-- eval:([a-z-]+) -->.*?<!-- /eval:\1 -->", replace, guide, flags=re.S)


def main(argv):
    if len(argv) != 4:
        raise SystemExit(__doc__)
    figures_path, guide_path, plots = argv[1:]
    with open(figures_path) as f:
        figures = json.load(f)
    os.makedirs(plots, exist_ok=True)
    for start, name in STARTS:
        plot_learning(figures, start, os.path.join(plots, "learning-%s.svg" % name))
    plot_identification(figures, os.path.join(plots, "identification.svg"))
    plot_strangers(figures, os.path.join(plots, "strangers.svg"))
    with open(guide_path) as f:
        guide = f.read()
    with open(guide_path, "w") as f:
        f.write(fill_guide(guide, figures))


if __name__ == "__main__":
    main(sys.argv)
