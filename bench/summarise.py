#!/usr/bin/env python3
"""Prints the library rows of the performance table from calvetor-bench's
JSON output (run with repetitions and aggregates): per model the median and
the worst message of Parse, the least ratio of wire time to parse time, and
the median of Document. Times are CPU times, the median of the repetitions.

    summarise.py BENCH.json
"""
import json
import statistics
import sys
from collections import defaultdict

PARSE_GOAL_US = 20.0


def medians(benchmarks, family):
    """{model: [(message, microseconds, counters)]} of the family's medians."""
    found = defaultdict(list)
    for bench in benchmarks:
        if bench.get("aggregate_name") != "median" or bench.get("error_occurred"):
            continue
        parts = bench["run_name"].split("/")
        if len(parts) != 3 or parts[0] != family:
            continue
        assert bench["time_unit"] == "us", bench["time_unit"]
        found[parts[1]].append((parts[2], bench["cpu_time"], bench))
    return found


def messages(count):
    return f"{count} message" + ("" if count == 1 else "s")


def micro(value):
    return f"{value:.1f} µs" if value < 100 else f"{value:.0f} µs"


def main(path):
    with open(path, encoding="utf-8") as file:
        benchmarks = json.load(file)["benchmarks"]
    parse = medians(benchmarks, "Parse")
    document = medians(benchmarks, "Document")
    if not parse:
        sys.exit("summarise.py: no Parse medians in " + path)

    rows = []
    every = [(f"{model} {name}", t) for model in parse for name, t, _ in parse[model]]
    worst_name, worst = max(every, key=lambda run: run[1])
    over = sum(1 for _, t in every if t > PARSE_GOAL_US)
    rows.append((f"Parse, all {len(every)} messages: median · worst · over the goal",
                 f"{micro(statistics.median(t for _, t in every))} · {micro(worst)} "
                 f"({worst_name}) · {over}",
                 f"≤ {PARSE_GOAL_US:.0f} µs each message", f"{worst / PARSE_GOAL_US:.2f}"))
    for model in sorted(parse):
        runs = parse[model]
        typical = statistics.median(t for _, t, _ in runs)
        worst_name, worst, _ = max(runs, key=lambda run: run[1])
        rows.append((f"Parse {model} ({messages(len(runs))}): median · worst message",
                     f"{micro(typical)} · {micro(worst)} ({worst_name})",
                     f"≤ {PARSE_GOAL_US:.0f} µs each message", f"{worst / PARSE_GOAL_US:.2f}"))
    for model in sorted(parse):
        timed = [(name, b["wire_us"] / t) for name, t, b in parse[model] if b.get("wire_us")]
        if not timed:
            rows.append((f"Wire time ÷ parse time {model}", "no line settings", "≥ 1", "—"))
            continue
        name, least = min(timed, key=lambda run: run[1])
        rows.append((f"Wire time ÷ parse time {model}: least message",
                     f"{least:,.0f} ({name})", "≥ 1", f"{least:,.0f}"))
    for model in sorted(document):
        runs = document[model]
        typical = statistics.median(t for _, t, _ in runs)
        rows.append((f"Document {model} ({messages(len(runs))}): median", micro(typical), "—", "—"))
    for row in rows:
        print("| " + " | ".join(row) + " |")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
