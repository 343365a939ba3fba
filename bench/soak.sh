# Soak mode of bench/run (sourced by it, after the service started): BENCH_SOAK_SECONDS
# (600) at 64 connections on one method, sampling the service's resident memory and the
# hotel database's open attachments every 10 s into soak.csv, with soak.md and soak.png.
SOAK_SECONDS=${BENCH_SOAK_SECONDS:-600}
SOAK_MODE=${BENCH_SOAK_MODE:-new}
if [[ $SERVICE_UP != 1 ]]; then
    log "soak: the service is not running"
    return 1
fi
SOAK_METHOD=
for m in free_type catalogue free_all stay_price; do
    [[ -n "${AVAILABLE[$m]:-}" ]] && { SOAK_METHOD=$m; break; }
done
if [[ -z "$SOAK_METHOD" ]]; then
    log "soak: no method available"
    return 1
fi
log "soak: $SOAK_METHOD, $SOAK_MODE session, 64 connections, $SOAK_SECONDS s"
echo "seconds,rss_kb,attachments" >"$OUT/soak.csv"
sample() {
    local t0=$SECONDS
    while kill -0 "$SERVICE_PID" 2>/dev/null; do
        local rss att
        rss=$(awk '/^VmRSS/ {print $2}' "/proc/$SERVICE_PID/status" 2>/dev/null)
        att=$("$BUILD/bench/vivi_bench_monitor" --db "$HOTEL_DB" 2>>"$WORK/monitor.log")
        echo "$((SECONDS - t0)),${rss:-NaN},${att:-NaN}" >>"$OUT/soak.csv"
        sleep 10
    done
}
sample &
SAMPLER=$!
SECONDS_PER_POINT=$SOAK_SECONDS
json=$(run_wrk 64 "https://127.0.0.1:$PORT${CALL[$SOAK_METHOD]}" -s "$BENCH_DIR/wrk/sesion.lua" \
    -- "$SOAK_MODE" "${CALL[$SOAK_METHOD]}")
kill "$SAMPLER" 2>/dev/null
wait "$SAMPLER" 2>/dev/null
alive=yes
kill -0 "$SERVICE_PID" 2>/dev/null || alive=no
{
    echo "# Soak: $SOAK_METHOD, $SOAK_MODE session, 64 connections, $SOAK_SECONDS s"
    echo
    echo "Service still running at the end: $alive"
    echo
    echo "wrk: ${json:-no figures}"
    echo
    awk -F, 'NR > 1 && $2 != "NaN" {n++; if (n == 1) {r0 = $2; a0 = $3} r = $2; a = $3;
             if ($2 > rm) rm = $2; if ($3 > am) am = $3}
             END {printf "| | first | max | last |\n|---|---:|---:|---:|\n";
                  printf "| RSS MB | %.1f | %.1f | %.1f |\n", r0/1024, rm/1024, r/1024;
                  printf "| attachments | %s | %s | %s |\n", a0, am, a}' "$OUT/soak.csv"
} >"$OUT/soak.md"
gnuplot -e "set terminal pngcairo size 1000,500; set output '$OUT/soak.png'; set datafile separator ','; \
    set xlabel 'seconds'; set ylabel 'RSS MB'; set y2label 'attachments'; set y2tics; set grid; \
    plot '$OUT/soak.csv' every ::1 using 1:(\$2/1024) with linespoints title 'RSS MB', \
         '' every ::1 using 1:3 axes x1y2 with linespoints title 'open attachments'" 2>>"$WORK/gnuplot.log"
cat "$OUT/soak.md" >&2
log "soak results: $OUT/soak.md, soak.csv, soak.png"
