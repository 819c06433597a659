#!/usr/bin/python3
"""Makes the plots and tables of the user guide from the figures of kova-eval.

    plot_evaluation.py FIGURES.json GUIDE.md PLOT_FOLDER

Writes learning-cold-pool.svg, learning-entertainment.svg, identification.svg and
strangers.svg into PLOT_FOLDER, and replaces each block of GUIDE.md that lies between
``<!-- eval:NAME -->`` and ``<!-- /eval:NAME -->`` with the table NAME made from the
figures. Uses Debian's matplotlib (python3-matplotlib).
"""

import json
import os
import re
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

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
STARTS = [("cold pool", "cold-pool"), ("entertainment", "entertainment")]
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


def plot_learning(figures, start, path):
    fig, axes = plt.subplots(2, 3, figsize=(10, 6), sharex=True, sharey=True)
    for ax, taste in zip(axes.flat, TASTES):
        for rhythm, label, colour in RHYTHMS:
            c = configuration(figures, taste, rhythm, start)
            if not c:
                continue
            curve = c["likes_in_last_50"]
            at = curve["at"]
            scale = lambda values: [v / 50.0 for v in values]  # noqa: E731
            ax.fill_between(at, scale(curve["q1"]), scale(curve["q3"]), color=colour, alpha=0.18, linewidth=0)
            ax.plot(at, scale(curve["median"]), color=colour, label="median reaction " + label)
        rate = base_rate(figures, taste)
        if rate:
            ax.axhline(rate["like"], color="grey", linestyle=":", linewidth=1, label="shown at random")
        ax.set_title(TASTE_WORDS[taste])
        ax.set_ylim(0, 1)
        ax.grid(alpha=0.3)
    for ax in axes[1]:
        ax.set_xlabel("answers")
    for ax in axes[:, 0]:
        ax.set_ylabel("likes in the last 50 answers")
    axes[0][0].legend(loc="upper left", fontsize=7)
    fig.suptitle("Learning curves, %s start: median and quartiles over %d viewers each"
                 % (start, figures["plan"]["seeds"]))
    fig.tight_layout()
    fig.savefig(path, metadata=SVG_METADATA)
    plt.close(fig)


def plot_identification(figures, path):
    fig, ax = plt.subplots(figsize=(5.5, 3.8))
    checkpoints = figures["recognition"]["checkpoints"]
    sizes = [b["book_size"] for b in checkpoints[0]["books"]]
    for c in checkpoints:
        ax.plot(sizes, [b["top1"] for b in c["books"]], marker="o",
                color=CHECKPOINT_COLOURS.get(c["likes"]), label="after %d likes" % c["likes"])
    ax.plot(sizes, [1.0 / s for s in sizes], color="grey", linestyle=":", label="guessing")
    ax.set_xscale("log")
    ax.set_xticks(sizes)
    ax.set_xticklabels([str(s) for s in sizes])
    ax.set_ylim(0, 1.02)
    ax.set_xlabel("viewers enrolled in the book")
    ax.set_ylabel("own share highest (top-1)")
    ax.set_title("Identification of enrolled viewers")
    ax.grid(alpha=0.3)
    ax.legend(fontsize=8)
    fig.tight_layout()
    fig.savefig(path, metadata=SVG_METADATA)
    plt.close(fig)


def plot_strangers(figures, path):
    fig, (roc_ax, hist_ax) = plt.subplots(1, 2, figsize=(10, 3.8))
    checkpoints = figures["recognition"]["checkpoints"]
    for c in checkpoints:
        whole = c["books"][-1]
        roc = whole["roc"]
        roc_ax.plot(roc["false_accept"], roc["true_accept"], drawstyle="steps-post",
                    color=CHECKPOINT_COLOURS.get(c["likes"]),
                    label="after %d likes (equal error %s)" % (c["likes"], pct(whole["eer"])))
    roc_ax.plot([0, 1], [0, 1], color="grey", linestyle=":")
    roc_ax.set_xlabel("strangers accepted")
    roc_ax.set_ylabel("enrolled viewers accepted")
    roc_ax.set_title("Highest viewer share as a test, whole book")
    roc_ax.legend(fontsize=7, loc="lower right")
    roc_ax.grid(alpha=0.3)

    middle = checkpoints[len(checkpoints) // 2]
    whole = middle["books"][-1]
    scores = whole["member_scores"] + whole["stranger_scores"]
    low, high = min(scores), max(scores)
    bins = [low + (high - low) * i / 24.0 for i in range(25)]
    hist_ax.hist(whole["member_scores"], bins=bins, alpha=0.6, label="enrolled viewers", color="tab:blue")
    hist_ax.hist(whole["stranger_scores"], bins=bins, alpha=0.6, label="strangers", color="tab:red")
    hist_ax.set_xlabel("highest viewer share after %d likes (%%)" % middle["likes"])
    hist_ax.set_ylabel("test sessions")
    hist_ax.set_title("Scores of viewers and strangers")
    hist_ax.legend(fontsize=8)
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
        rows.append([TASTE_WORDS[taste], inside, pct(r["like"])])
    return table(["taste", "pictures inside the taste", "likes if shown at random"], rows)


def quartile_text(q, scale=1.0, unit=""):
    if q is None:
        return "—"
    return "%.0f%s (%.0f–%.0f)" % (q["median"] * scale, unit, q["q1"] * scale, q["q3"] * scale)


def learning_table(figures):
    runs = figures["plan"]["seeds"]
    rows = []
    for taste in TASTES:
        for start, _ in STARTS:
            for rhythm, label, _ in RHYTHMS:
                c = configuration(figures, taste, rhythm, start)
                blocks = c["likes_per_50"]["median"]
                rows.append([
                    TASTE_WORDS[taste], start, label,
                    "%.0f → %.0f" % (blocks[0], blocks[-1]),
                    quartile_text(c["reach_70"]),
                    "%d of %d" % (c["never_reach_70"], runs),
                    "%d of %d" % (c["stuck"], runs),
                    quartile_text(c["like_share_last100"], 100, " %"),
                    quartile_text(c.get("inside_last100"), 100, " %"),
                ])
    return table(["taste", "start", "reaction", "likes per 50: first → last", "7 of 10 liked at answer",
                  "never 7 of 10", "stuck", "likes, last 100", "inside the taste, last 100"], rows)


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
                     "%d of %d" % (whole["strangers_read"], whole["strangers"])])
    return table(["likes", "strangers shown as unknown", "equal error rate", "highest share, members",
                  "highest share, strangers", "stranger sessions that got there"], rows)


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
        ["recognition", "%d households, %d test sessions" % (plan["households"], figures["recognition"]["sessions"]),
         "%.0f" % cost["recognition_seconds"]],
        ["whole evaluation", "%d threads" % cost["threads"], "%.0f" % cost["total_seconds"]],
    ])


TABLES = {
    "base-rates": base_rate_table,
    "learning": learning_table,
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
