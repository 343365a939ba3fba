-- Prints the run's figures as one JSON line (prefix "JSON "), read by bench/informe.py.
-- "errors_reply" counts replies that came back 200 but carry the method's own error text (a
-- refused login, a session that is not logged in): wrk counts them as done, and a series
-- that fails fast would otherwise pass for a fast one. A script counts them with
-- ContarFallida(); each wrk thread keeps its count in its own Lua state.
fallidas = 0

function ContarFallida()
  fallidas = fallidas + 1
end

local hilos = {}

function setup(thread)
  table.insert(hilos, thread)
end

function done(summary, latency, requests)
  local e = summary.errors
  local respuesta = 0
  for _, hilo in ipairs(hilos) do
    respuesta = respuesta + (hilo:get("fallidas") or 0)
  end
  io.write(string.format(
    'JSON {"requests":%d,"duration_s":%.3f,"rps":%.1f,"p50_ms":%.3f,"p99_ms":%.3f,' ..
    '"errors_connect":%d,"errors_read":%d,"errors_write":%d,"errors_status":%d,"errors_timeout":%d,' ..
    '"errors_reply":%d}\n',
    summary.requests, summary.duration / 1e6, summary.requests / (summary.duration / 1e6),
    latency:percentile(50) / 1000, latency:percentile(99) / 1000,
    e.connect, e.read, e.write, e.status, e.timeout, respuesta))
end
