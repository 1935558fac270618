#!/usr/bin/env python3
# The tables of bench/jpeg-quality.sh, from its per-photo lines on standard input:
#   set encoder quality name bytes score...      (one score per metric, in the order of --metrics)
#
# Per set and mozjpeg quality: each encoder's bytes (summed over the photos) and the mean and the
# median of each metric over the photos; then per metric our bytes at mozjpeg's score, twice:
# - by the mean: our curve of summed bytes against mean score, interpolated (linear in the score,
#   linear in log bytes) at mozjpeg's mean score, ÷ mozjpeg's summed bytes;
# - by the median: the same done for each photo alone (its own curve at mozjpeg's score for that
#   photo), and the median of those ratios, so that no one picture decides.
# "*" marks a figure that needed our curve extrapolated. Last, our growth in bytes to q + 5.
import argparse
import math
import statistics
import sys
from collections import defaultdict

parser = argparse.ArgumentParser()
parser.add_argument("--metrics", required=True)
parser.add_argument("--encoders", required=True)
parser.add_argument("--qualities", required=True)
parser.add_argument("--sets", required=True)
parser.add_argument("--format", default="text")
args = parser.parse_args()
metrics = args.metrics.split()
encoders = args.encoders.split()
qualities = [int(q) for q in args.qualities.split()]
sets = args.sets.split()

labels = {"butteraugli": "butteraugli", "ssimulacra2": "SSIMULACRA 2", "ssimulacra": "SSIMULACRA 1"}
short = {"butteraugli": "BA", "ssimulacra2": "S2", "ssimulacra": "S1"}

# data[set][encoder][quality][photo] = (bytes, [scores])
data = defaultdict(lambda: defaultdict(lambda: defaultdict(dict)))
for line in sys.stdin:
    f = line.split()
    if len(f) < 5 + len(metrics):
        continue
    try:
        scores = [float(s) for s in f[5:5 + len(metrics)]]
    except ValueError:
        continue
    data[f[0]][f[1]][int(f[2])][f[3]] = (int(f[4]), scores)


def at_score(curve, target):
    """curve: [(quality, bytes, score)], sorted by quality. Bytes at `target`, and whether extrapolated."""
    points = [(b, s) for _, b, s in curve if b > 0 and math.isfinite(s)]
    if len(points) < 2:
        return None, True
    bracket = None
    for (b1, s1), (b2, s2) in zip(points, points[1:]):
        if (target - s1) * (target - s2) <= 0 and s1 != s2:
            bracket = (b1, s1, b2, s2)
            break
    extrapolated = bracket is None
    if extrapolated:
        # The nearest end of the curve: below its first point or past its last.
        first, last = points[0][1], points[-1][1]
        rising = last > first
        beyond_last = (target > last) if rising else (target < last)
        pair = points[-2:] if beyond_last else points[:2]
        bracket = (pair[0][0], pair[0][1], pair[1][0], pair[1][1])
    b1, s1, b2, s2 = bracket
    t = 0.0 if s1 == s2 else (target - s1) / (s2 - s1)
    return math.exp(math.log(b1) + t * (math.log(b2) - math.log(b1))), extrapolated


def median(values):
    return statistics.median(values) if values else float("nan")


for set_name in sets:
    d = data.get(set_name)
    if not d:
        continue
    photos = sorted({p for enc in d.values() for q in enc.values() for p in q})
    ours = d.get("ours", {})
    our_qs = sorted(ours)
    rows = []
    for q in qualities:
        row = {"quality": q}
        for enc in encoders:
            entries = d.get(enc, {}).get(q, {})
            row[enc + "_bytes"] = sum(b for b, _ in entries.values())
            for k, m in enumerate(metrics):
                values = [s[k] for _, s in entries.values() if math.isfinite(s[k])]
                row[f"{enc}_{m}_mean"] = statistics.fmean(values) if values else float("nan")
                row[f"{enc}_{m}_median"] = median(values)
        moz = d.get("mozjpeg", {}).get(q, {})
        for k, m in enumerate(metrics):
            mean_ratio, median_ratio = "-", "-"
            if ours and moz:
                curve = []
                for oq in our_qs:
                    entries = [ours[oq][p] for p in moz if p in ours[oq]]
                    if len(entries) != len(moz):
                        continue
                    curve.append((oq, sum(b for b, _ in entries), statistics.fmean(s[k] for _, s in entries)))
                target = statistics.fmean(s[k] for _, s in moz.values())
                b, extra = at_score(curve, target)
                if b:
                    mean_ratio = f"{b / sum(x for x, _ in moz.values()):.3f}{'*' if extra else ''}"
                ratios, any_extra = [], 0
                for p, (mb, ms) in moz.items():
                    pc = [(oq, ours[oq][p][0], ours[oq][p][1][k]) for oq in our_qs if p in ours[oq]]
                    b, extra = at_score(pc, ms[k])
                    if b:
                        ratios.append(b / mb)
                        any_extra += extra
                if ratios:
                    median_ratio = f"{median(ratios):.3f}" + (f"({any_extra}*)" if any_extra else "")
            row[f"at_{m}_mean"] = mean_ratio
            row[f"at_{m}_median"] = median_ratio
        nxt = ours.get(q + 5, {})
        cur = ours.get(q, {})
        row["growth"] = f"{sum(b for b, _ in nxt.values()) / sum(b for b, _ in cur.values()):.3f}" if nxt and cur else "-"
        rows.append(row)

    columns = ["quality"]
    for enc in encoders:
        columns.append(enc + "_bytes")
        for m in metrics:
            columns += [f"{enc}_{m}_mean", f"{enc}_{m}_median"]
    for m in metrics:
        columns += [f"at_{m}_mean", f"at_{m}_median"]
    columns.append("growth")

    def cell(v):
        return f"{v:.3f}" if isinstance(v, float) else str(v)

    if args.format == "tsv":
        print("\t".join(["set"] + columns))
        for row in rows:
            print("\t".join([set_name] + [cell(row[c]) for c in columns]))
        continue
    print(f"\n{set_name}: {len(photos)} photographs; bytes summed; each metric's mean and median over the photos")
    print("  (butteraugli: lower is better; SSIMULACRA 2: higher is better)")
    print("  at moz = our bytes at mozjpeg's score ÷ its bytes: by the mean score (mean), and the median over")
    print("  photographs of each photo's own ratio (median); * = our curve extrapolated (for the median: how many photos)")
    header = f"{'quality':<7}"
    for enc in encoders:
        header += f" {enc[:8] + ' bytes':>14}" + "".join(f" {short[m] + ' mean':>8} {short[m] + ' med':>8}" for m in metrics)
    print()
    print(header)
    for row in rows:
        line = f"{row['quality']:<7}"
        for enc in encoders:
            line += f" {row[enc + '_bytes']:>14}" + "".join(
                f" {row[f'{enc}_{m}_mean']:>8.3f} {row[f'{enc}_{m}_median']:>8.3f}" for m in metrics)
        print(line)
    print()
    header = f"{'quality':<7}" + "".join(f" {'at moz ' + short[m] + ' mean':>16} {'at moz ' + short[m] + ' med':>18}" for m in metrics) + f" {'growth':>7}"
    print(header)
    for row in rows:
        print(f"{row['quality']:<7}" + "".join(f" {row[f'at_{m}_mean']:>16} {row[f'at_{m}_median']:>18}" for m in metrics)
              + f" {row['growth']:>7}")
