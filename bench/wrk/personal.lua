-- The staff app's housekeeping list after login, over keep-alive connections.
-- Arguments (after "--"): the login call's path and the list call's path.
-- A request takes a logged-in session that no other request holds; with none free it logs
-- a new session in (LoginBDString), whose reply brings the session id back to the pool.
-- The logins are a few requests per connection, once; the rest are the list.
dofile(os.getenv("BENCH_DIR") .. "/wrk/resumen.lua")

local login, lista = "/", "/"
local libres = {}
-- The staff app's user "VSMB", no password.
local auth = "Basic VlNNQjo="

function init(args)
  login = args[1] or "/"
  lista = args[2] or "/"
end

function request()
  local id = table.remove(libres)
  if id then
    return wrk.format("GET", lista, {["Authorization"] = auth, ["Pragma"] = "dssession=" .. id})
  end
  return wrk.format("GET", login, {["Authorization"] = auth})
end

function response(status, headers, body)
  if status ~= 200 then return end
  local pragma = headers["Pragma"] or headers["pragma"]
  local id = pragma and pragma:match("dssession=([^,]+)")
  if id then table.insert(libres, id) end
end
