#!/usr/bin/env python3
"""Turns the points of one bench/run (points.jsonl) into results.json, results.md and the
data files of the throughput plot (plot_<path>_<method>.dat, drawn by throughput.gp)."""
import json
import os
import sys

METHODS = ["catalogue", "free_type", "free_all", "stay_price", "staff_list", "save"]
CALLS = {
    "catalogue": "GetRegimenesJSON",
    "free_type": "GetHabitacionesLibresTipo (one type, 7 nights)",
    "free_all": "GetHabitacionesLibres (all types, 7 nights)",
    "stay_price": "CalcularPrecioFinalDetalleJSON (7 nights)",
    "staff_list": "GetHabitacionesGobernantaJSON (staff app, after login)",
    "save": "GuardarReserva (spread over room types and dates)",
}
PATHS = {"embedded": "embedded engine", "tcp": "local Firebird server over TCP"}
TARGET_C = 64
RSS_TARGET_MB = 300
# GetRegimenesJSON beside saving clients: its p50 at most this many times its p50 alone,
# or this many milliseconds where that is more (the savers share the machine's cores).
BESIDE_SAVERS_FACTOR = 2
BESIDE_SAVERS_FLOOR_MS = 10
# The same bound for GetRegimenesJSON beside requests that trickle in and hold the
# connection cap.


def main(out):
    points, notes = [], []
    with open(os.path.join(out, "points.jsonl")) as f:
        for line in f:
            if line.strip():
                p = json.loads(line)
                p.setdefault("path", "embedded")
                if p["kind"] == "db" and p["mode"] == "ceiling":
                    p["mode"] = "per_request"  # older tool: a transaction per request
                (notes if p["kind"] == "note" else points).append(p)

    def find(kind, method, mode, c, path):
        for p in points:
            if (p["kind"], p["method"], p["mode"], p["concurrency"], p["path"]) == \
                    (kind, method, mode, c, path):
                return p
        return None

    def errors(s):
        return sum(s.get(k, 0) for k in ("errors_status", "errors_timeout", "errors_read",
                                         "errors_connect", "errors_write", "errors_reply"))

    concurrencies = sorted({p["concurrency"] for p in points
                            if p["kind"] not in ("memory", "contention", "slow")})
    paths = [p for p in PATHS if any(q["path"] == p for q in points)]
    rows = []
    for path in paths:
        for m in METHODS:
            for c in concurrencies:
                transport = find("transport", m, "ceiling", c, "embedded")
                standing = find("db", m, "standing", c, path)
                per_req = find("db", m, "per_request", c, path)
                ceilings = [x["rps"] for x in (transport, standing) if x]
                ceiling = min(ceilings) if ceilings else None
                for mode in ("keep", "new"):
                    s = find("service", m, mode, c, path)
                    if not s and not (mode == "keep" and (standing or transport)):
                        continue
                    row = {
                        "path": path, "method": m, "call": CALLS[m], "session": mode,
                        "concurrency": c,
                        "rps": s["rps"] if s else None,
                        "p50_ms": s["p50_ms"] if s else None,
                        "p99_ms": s["p99_ms"] if s else None,
                        "errors": errors(s) if s else None,
                        "peak_rss_mb": round(s["peak_rss_kb"] / 1024, 1) if s and s.get("peak_rss_kb") else None,
                        "transport_rps": transport["rps"] if transport else None,
                        "db_rps": standing["rps"] if standing else None,
                        "db_per_request_rps": per_req["rps"] if per_req else None,
                        "ceiling_rps": ceiling,
                    }
                    row["ratio"] = round(row["rps"] / ceiling, 3) if s and ceiling else None
                    rows.append(row)

    def row(path, m, mode, c):
        for r in rows:
            if (r["path"], r["method"], r["session"], r["concurrency"]) == (path, m, mode, c):
                return r
        return None

    def contention(path):
        """GetRegimenesJSON alone and beside the savers, and the savers, of one path."""
        found = {p["mode"]: p for p in points if p["kind"] == "contention" and p["path"] == path}
        return found.get("alone"), found.get("beside_savers"), found.get("savers")

    def slow(path):
        """GetRegimenesJSON alone and beside the slow requests, and the flood, of one path."""
        found = {p["mode"]: p for p in points if p["kind"] == "slow" and p["path"] == path}
        return found.get("alone"), found.get("beside_slow"), found.get("slow_requests")

    def beside_target(alone, beside, what, no_errors=False):
        """The target of reads beside a load: p50 within the bound, none left unanswered
        (and with no_errors, none failed either: a refused connection is a failed read)."""
        limit = max(BESIDE_SAVERS_FACTOR * alone["p50_ms"], BESIDE_SAVERS_FLOOR_MS)
        # wrk leaves out of its percentiles the requests that never answered.
        stuck = beside.get("errors_timeout", 0)
        figure = (f"{beside['p50_ms']:.2f} ms beside, {alone['p50_ms']:.2f} ms alone "
                  f"(limit {limit:.1f} ms)")
        if beside["requests"] == 0:
            figure = f"no read answered beside {what}"
        elif stuck:
            figure += f", {stuck} reads timed out"
        elif no_errors and errors(beside):
            figure += f", {errors(beside)} errors"
        return (f"GetRegimenesJSON, session kept, {beside['concurrency']} connections beside {what}: "
                f"p50 <= {BESIDE_SAVERS_FACTOR} x its p50 alone, or {BESIDE_SAVERS_FLOOR_MS} ms"
                + (", no errors" if no_errors else ""),
                figure, beside["requests"] > 0 and not stuck and beside["p50_ms"] <= limit
                and not (no_errors and errors(beside)))

    # The targets, per path against that path's own ceilings.
    targets = []
    for path in paths:
        cat = row(path, "catalogue", "keep", TARGET_C)
        if cat and cat["rps"] is not None and cat["ratio"] is not None:
            targets.append((path, "GetRegimenesJSON, session kept: >= 50 % of the lower ceiling, p99 < 5 ms",
                            f"{cat['ratio']:.0%}, p99 {cat['p99_ms']:.1f} ms",
                            cat["ratio"] >= 0.5 and cat["p99_ms"] < 5))
        new = row(path, "catalogue", "new", TARGET_C)
        if new and new["ratio"] is not None:
            targets.append((path, "GetRegimenesJSON, new session per request: >= 25 % of the lower ceiling",
                            f"{new['ratio']:.0%}", new["ratio"] >= 0.25))
        for m in ("free_type", "free_all"):
            r = row(path, m, "keep", TARGET_C)
            if r and r["rps"] is not None and r["db_rps"]:
                q = r["rps"] / r["db_rps"]
                targets.append((path, f"{CALLS[m]}: >= 80 % of its database ceiling", f"{q:.0%}", q >= 0.8))
        st = row(path, "staff_list", "keep", TARGET_C)
        if st and st["rps"] is not None and cat and cat["rps"]:
            # Failed replies are fast: a series with any is no measure of the list.
            q = st["rps"] / cat["rps"]
            targets.append((path, "housekeeping list after login: >= half of GetRegimenesJSON (kept), no errors",
                            f"{q:.0%}" + (f", {st['errors']} errors" if st["errors"] else ""),
                            q >= 0.5 and not st["errors"]))
        alone, beside, savers = contention(path)
        if alone and beside:
            n = savers["concurrency"] if savers else "?"
            targets.append((path, *beside_target(alone, beside, f"{n} saving clients")))
        alone, beside, flood = slow(path)
        if alone and beside:
            cap = flood["concurrency"] if flood else "?"
            targets.append((path, *beside_target(
                alone, beside, f"slow requests holding the connection cap ({cap})", no_errors=True)))
        mem = [p for p in points if p["kind"] == "memory" and p["path"] == path]
        if mem and mem[-1].get("rss_kb"):
            mb = mem[-1]["rss_kb"] / 1024
            targets.append((path, f"resident memory with the session cap filled: < {RSS_TARGET_MB} MB",
                            f"{mb:.0f} MB after {mem[-1]['requests']} new sessions", mb < RSS_TARGET_MB))

    with open(os.path.join(out, "results.json"), "w") as f:
        json.dump({"rows": rows, "targets": [dict(zip(("path", "target", "figure", "met"), t)) for t in targets],
                   "notes": notes, "points": points}, f, indent=1)

    def fmt(v, spec="{:.0f}"):
        return "–" if v is None else spec.format(v)

    md = ["# Benchmark results", "",
          "Ceilings: transport = nginx serving the reply bytes over HTTPS; database = the method's "
          "SQL on the bare Firebird API, one thread and attachment per connection, statements "
          "prepared once, in a standing read-only transaction (the ceiling) or with a "
          "transaction per request (second column, for reference). Ratio: the service against "
          "the lower ceiling.", ""]
    if os.path.exists(os.path.join(out, "data.txt")):
        md += ["Data: " + open(os.path.join(out, "data.txt")).read().strip().splitlines()[-1], ""]
    if targets:
        md += [f"## Targets (at {TARGET_C} connections unless they say otherwise)", "",
               "| path | target | figure | |",
               "|---|---|---|---|"]
        md += [f"| {p} | {t} | {fig} | {'met' if ok else 'missed'} |" for p, t, fig, ok in targets]
        md.append("")
    for path in paths:
        md += [f"# {PATHS[path]}", ""]
        for m in METHODS:
            rs = [r for r in rows if r["method"] == m and r["path"] == path]
            if not rs:
                continue
            md += [f"## {CALLS[m]}", "",
                   "| session | conns | req/s | p50 ms | p99 ms | errors | peak RSS MB | transport req/s "
                   "| database req/s (standing) | database req/s (tx per request) | ratio |",
                   "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
            for r in rs:
                md.append(f"| {r['session']} | {r['concurrency']} | {fmt(r['rps'])} | "
                          f"{fmt(r['p50_ms'], '{:.2f}')} | {fmt(r['p99_ms'], '{:.2f}')} | "
                          f"{fmt(r['errors'])} | {fmt(r['peak_rss_mb'], '{:.1f}')} | "
                          f"{fmt(r['transport_rps'])} | {fmt(r['db_rps'])} | "
                          f"{fmt(r['db_per_request_rps'])} | {fmt(r['ratio'], '{:.2f}')} |")
            for n in (n for n in notes if n["method"] in (m, "all")):
                md.append(f"\n{n['status']}: {n['text']}")
            md.append("")
        alone, beside, savers = contention(path)
        if alone or beside:
            md += ["## GetRegimenesJSON beside saving clients", "",
                   "Sessions kept. The reads run alone first; then, in the same service process, "
                   "the savers (`GuardarReserva`) start, and the same reads run again while they "
                   "save.", "",
                   "| reads | conns | req/s | p50 ms | p99 ms | errors |",
                   "|---|---:|---:|---:|---:|---:|"]
            for label, p in (("alone", alone), ("beside the savers", beside)):
                if p:
                    md.append(f"| {label} | {p['concurrency']} | {fmt(p['rps'])} | "
                              f"{fmt(p['p50_ms'], '{:.2f}')} | {fmt(p['p99_ms'], '{:.2f}')} | "
                              f"{fmt(errors(p))} |")
            if savers:
                md += ["", f"Savers: {savers['concurrency']} connections, {fmt(savers['rps'])} saves/s, "
                           f"p50 {fmt(savers['p50_ms'], '{:.1f}')} ms, p99 "
                           f"{fmt(savers['p99_ms'], '{:.1f}')} ms, {fmt(errors(savers))} errors."]
            md.append("")
        alone, beside, flood = slow(path)
        if alone or beside:
            md += ["## GetRegimenesJSON beside slow requests", "",
                   "Sessions kept, from 127.0.0.1. The reads run alone first; then, in the same "
                   "service process with its connection cap set for the series, two other "
                   "addresses each hold their share of the cap (half of it) with connections "
                   "that send their requests one byte every 10 s, opening again whatever the "
                   "service closes, and the same reads run again.", "",
                   "| reads | conns | req/s | p50 ms | p99 ms | errors |",
                   "|---|---:|---:|---:|---:|---:|"]
            for label, p in (("alone", alone), ("beside the slow requests", beside)):
                if p:
                    md.append(f"| {label} | {p['concurrency']} | {fmt(p['rps'])} | "
                              f"{fmt(p['p50_ms'], '{:.2f}')} | {fmt(p['p99_ms'], '{:.2f}')} | "
                              f"{fmt(errors(p))} |")
            if flood:
                md += ["", f"Slow requests: cap {flood['concurrency']}, {flood['connections']} "
                           f"connections from two addresses; {flood['opened']} opened, "
                           f"{flood['closed_by_service']} closed by the service in "
                           f"{flood['seconds']:.0f} s, {flood['open_at_end']} open at the end."]
            md.append("")
        for p in (p for p in points if p["kind"] == "memory" and p["path"] == path):
            md += ["## Memory with the session cap filled", "",
                   f"{p['requests']} new-session requests of GetRegimenesJSON at {p['concurrency']} "
                   f"connections: resident {fmt(p.get('rss_kb') and p['rss_kb'] / 1024, '{:.0f}')} MB, "
                   f"peak {fmt(p.get('peak_rss_kb') and p['peak_rss_kb'] / 1024, '{:.0f}')} MB.", ""]
    with open(os.path.join(out, "results.md"), "w") as f:
        f.write("\n".join(md) + "\n")

    write_plot(out, concurrencies, paths, find)


def write_plot(out, concurrencies, paths, find):
    """Data files and a gnuplot script (throughput.gp) that draws only the series that
    have figures: gnuplot refuses a series without any."""
    series = [("service", "keep", "service, session kept", "linespoints lw 2"),
              ("service", "new", "service, new session", "linespoints lw 2"),
              ("transport", "ceiling", "transport ceiling (nginx)", "lines dt 2 lw 2"),
              ("db", "standing", "database ceiling (bare API, standing tx)", "lines dt 3 lw 2"),
              ("db", "per_request", "database, tx per request", "lines dt 4 lw 1")]
    panels = [(p, m) for p in paths for m in METHODS
              if any(find(k, m, mo, c, p if k != "transport" else "embedded")
                     for k, mo, *_ in series for c in concurrencies)]
    cols = 3
    rows = max(1, (len(panels) + cols - 1) // cols)
    gp = [f'set terminal pngcairo size 1800,{500 * rows} noenhanced font ",10"',
          'set output "throughput.png"',
          f'set multiplot layout {rows},{cols} title "VivizodOvo: requests per second against connections"',
          "set logscale x 2", "set logscale y 10", 'set xlabel "connections"',
          'set ylabel "requests/s"', "set key bottom right font \",8\"", "set grid",
          'set datafile missing "NaN"']
    for path, m in panels:
        gp.append(f'set title "{CALLS[m]} ({PATHS[path]})"')
        name = f"plot_{path}_{m}.dat"
        plots = []
        with open(os.path.join(out, name), "w") as f:
            f.write("# connections " + " ".join(f"{k}-{mo}" for k, mo, *_ in series) + "\n")
            for c in concurrencies:
                vals = [find(k, m, mo, c, path if k != "transport" else "embedded") for k, mo, *_ in series]
                f.write(f"{c} " + " ".join("NaN" if v is None else f"{v['rps']:.1f}" for v in vals) + "\n")
        for col, (kind, mode, title, style) in enumerate(series, start=2):
            if any(find(kind, m, mode, c, path if kind != "transport" else "embedded") for c in concurrencies):
                plots.append(f'"{name}" using 1:{col} with {style} title "{title}"')
        gp.append("plot " + ", ".join(plots))
    gp.append("unset multiplot")
    with open(os.path.join(out, "throughput.gp"), "w") as f:
        f.write("\n".join(gp) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
