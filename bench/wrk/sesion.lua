-- Calls one method of the service over keep-alive connections.
-- Arguments (after "--"): mode ("keep" or "new") and the call's path.
--   keep: like a booking engine that keeps its session (see sesiones_libres.lua).
--   new:  like a booking engine that drops the session header: every request opens one.
dofile(os.getenv("BENCH_DIR") .. "/wrk/resumen.lua")
dofile(os.getenv("BENCH_DIR") .. "/wrk/sesiones_libres.lua")

local mode, path = "keep", "/"

function init(args)
  mode = args[1] or "keep"
  path = args[2] or "/"
end

function request()
  return wrk.format("GET", path, CabecerasSesion(mode))
end

function response(status, headers, body)
  DevolverSesion(mode, status, headers)
end
