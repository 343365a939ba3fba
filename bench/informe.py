#!/usr/bin/env python3
"""Turns the points of one bench/run (points.jsonl) into results.json, results.md and the
data files of the throughput plot (plot_<method>.dat, drawn by grafico.gp)."""
import json
import os
import sys

METHODS = ["catalogue", "free_type", "free_all", "stay_price"]
CALLS = {
    "catalogue": "GetRegimenesJSON",
    "free_type": "GetHabitacionesLibresTipo (one type, 7 nights)",
    "free_all": "GetHabitacionesLibres (all types, 7 nights)",
    "stay_price": "CalcularPrecioFinalDetalleJSON (7 nights)",
}
TARGET_RATIO, TARGET_P99_MS, TARGET_C = 0.70, 20.0, 64


def main(out):
    points, notes = [], []
    with open(os.path.join(out, "points.jsonl")) as f:
        for line in f:
            if line.strip():
                p = json.loads(line)
                (notes if p["kind"] == "note" else points).append(p)

    def find(kind, method, mode, c):
        for p in points:
            if (p["kind"], p["method"], p["mode"], p["concurrency"]) == (kind, method, mode, c):
                return p
        return None

    concurrencies = sorted({p["concurrency"] for p in points})
    rows = []
    for m in METHODS:
        for c in concurrencies:
            transport = find("transport", m, "ceiling", c)
            database = find("db", m, "ceiling", c)
            ceilings = [x["rps"] for x in (transport, database) if x]
            ceiling = min(ceilings) if ceilings else None
            for mode in ("keep", "new"):
                s = find("service", m, mode, c)
                row = {
                    "method": m, "call": CALLS[m], "session": mode, "concurrency": c,
                    "rps": s["rps"] if s else None,
                    "p50_ms": s["p50_ms"] if s else None,
                    "p99_ms": s["p99_ms"] if s else None,
                    "errors": (s["errors_status"] + s["errors_timeout"] + s["errors_read"]
                               + s["errors_connect"] + s["errors_write"]) if s else None,
                    "peak_rss_mb": round(s["peak_rss_kb"] / 1024, 1) if s and s.get("peak_rss_kb") else None,
                    "transport_rps": transport["rps"] if transport else None,
                    "transport_p99_ms": transport["p99_ms"] if transport else None,
                    "db_rps": database["rps"] if database else None,
                    "db_p99_ms": database["p99_ms"] if database else None,
                    "ceiling_rps": ceiling,
                }
                row["ratio"] = round(row["rps"] / ceiling, 3) if s and ceiling else None
                if mode == "keep" and c == TARGET_C and s:
                    row["target_met"] = bool(row["ratio"] is not None and row["ratio"] >= TARGET_RATIO
                                             and row["p99_ms"] < TARGET_P99_MS)
                rows.append(row)

    with open(os.path.join(out, "results.json"), "w") as f:
        json.dump({"rows": rows, "notes": notes, "points": points}, f, indent=1)

    def fmt(v, spec="{:.0f}"):
        return "–" if v is None else spec.format(v)

    md = ["# Benchmark results", "",
          f"Target: at {TARGET_C} connections with sessions kept, at least "
          f"{TARGET_RATIO:.0%} of the ceiling (the lower of transport and database) "
          f"with p99 under {TARGET_P99_MS:.0f} ms.", ""]
    if os.path.exists(os.path.join(out, "data.txt")):
        md += ["Data: " + open(os.path.join(out, "data.txt")).read().strip().splitlines()[-1], ""]
    for m in METHODS:
        md += [f"## {CALLS[m]}", "",
               "| session | conns | req/s | p50 ms | p99 ms | errors | peak RSS MB | transport req/s "
               "| database req/s | ratio to ceiling | target |",
               "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|"]
        for r in (r for r in rows if r["method"] == m):
            target = {True: "met", False: "missed"}.get(r.get("target_met"), "")
            md.append(f"| {r['session']} | {r['concurrency']} | {fmt(r['rps'])} | "
                      f"{fmt(r['p50_ms'], '{:.2f}')} | {fmt(r['p99_ms'], '{:.2f}')} | "
                      f"{fmt(r['errors'])} | {fmt(r['peak_rss_mb'], '{:.1f}')} | "
                      f"{fmt(r['transport_rps'])} | {fmt(r['db_rps'])} | "
                      f"{fmt(r['ratio'], '{:.2f}')} | {target} |")
        for n in (n for n in notes if n["method"] in (m, "all")):
            md.append(f"\n{n['status']}: {n['text']}")
        md.append("")
    with open(os.path.join(out, "results.md"), "w") as f:
        f.write("\n".join(md) + "\n")

    write_plot(out, concurrencies, find)


def write_plot(out, concurrencies, find):
    """Data files and a gnuplot script (throughput.gp) that draws only the series that
    have figures: gnuplot refuses a series without any."""
    series = [("service", "keep", "service, session kept", "linespoints lw 2"),
              ("service", "new", "service, new session", "linespoints lw 2"),
              ("transport", "ceiling", "transport ceiling (nginx)", "lines dt 2 lw 2"),
              ("db", "ceiling", "database ceiling (fbclient)", "lines dt 3 lw 2")]
    gp = ['set terminal pngcairo size 1400,1000 noenhanced font ",10"',
          'set output "throughput.png"',
          'set multiplot layout 2,2 title "VivizodOvo: requests per second against connections"',
          "set logscale x 2", "set logscale y 10", 'set xlabel "connections"',
          'set ylabel "requests/s"', "set key bottom right", "set grid",
          'set datafile missing "NaN"']
    for m in METHODS:
        gp.append(f'set title "{CALLS[m]}"')
        plots = []
        for col, (kind, mode, title, style) in enumerate(series, start=2):
            if any(find(kind, m, mode, c) for c in concurrencies):
                plots.append(f'"plot_{m}.dat" using 1:{col} with {style} title "{title}"')
        gp.append("plot " + ", ".join(plots) if plots else
                  'set label 1 "no figures" at graph 0.5,0.5 center; unset logscale y; set yrange [0:1]; '
                  'plot -1 notitle; unset label 1; set autoscale y; set logscale y 10')
    gp.append("unset multiplot")
    with open(os.path.join(out, "throughput.gp"), "w") as f:
        f.write("\n".join(gp) + "\n")
    for m in METHODS:
        with open(os.path.join(out, f"plot_{m}.dat"), "w") as f:
            f.write("# connections keep new transport database\n")
            for c in concurrencies:
                vals = [find("service", m, "keep", c), find("service", m, "new", c),
                        find("transport", m, "ceiling", c), find("db", m, "ceiling", c)]
                f.write(f"{c} " + " ".join("NaN" if v is None else f"{v['rps']:.1f}" for v in vals) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
