-- Calls one method of the service over keep-alive connections.
-- Arguments (after "--"): mode ("keep" or "new") and the call's path.
--   keep: like a booking engine that keeps its session. Every reply's Pragma header names
--         its session; the id goes back to a pool, and a request takes an id that no other
--         request holds, so no session serves two requests at once (the server runs one
--         session's calls one after another). The pool grows to one session per connection.
--   new:  like a booking engine that drops the session header: every request opens one.
dofile(os.getenv("BENCH_DIR") .. "/wrk/resumen.lua")

local mode, path = "keep", "/"
local libres = {}

function init(args)
  mode = args[1] or "keep"
  path = args[2] or "/"
end

function request()
  local headers = {}
  if mode == "keep" then
    local id = table.remove(libres)
    if id then headers["Pragma"] = "dssession=" .. id end
  end
  return wrk.format("GET", path, headers)
end

function response(status, headers, body)
  if mode ~= "keep" or status == 403 then return end
  local pragma = headers["Pragma"] or headers["pragma"]
  local id = pragma and pragma:match("dssession=([^,]+)")
  if id then table.insert(libres, id) end
end
