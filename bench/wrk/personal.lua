-- The staff app's housekeeping list after login, over keep-alive connections.
-- Arguments (after "--"): the login call's path and the list call's path.
-- A request takes a logged-in session that no other request holds; with none free it logs
-- a new session in (LoginBDString), whose reply brings the session id back to the pool.
-- The logins are a few requests per connection, once; the rest are the list.
-- Only a reply without an error text gives its session back: every reply names a session,
-- and a refused login's session, kept, would answer each list call at once with a short
-- error, which would pass for a fast list. A failed reply counts in "errors_reply" and its
-- connection logs in again.
dofile(os.getenv("BENCH_DIR") .. "/wrk/resumen.lua")

local login, lista = "/", "/"
local libres = {}
-- The staff app's user "VSMB", no password.
local auth = "Basic VlNNQjo="
-- Both calls put their error text first in the result, empty when they succeed.
local sinError = '{"result":["",'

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
  if body:sub(1, #sinError) ~= sinError then
    ContarFallida()
    return
  end
  local pragma = headers["Pragma"] or headers["pragma"]
  local id = pragma and pragma:match("dssession=([^,]+)")
  if id then table.insert(libres, id) end
end
