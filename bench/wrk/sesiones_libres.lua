-- The sessions of a "keep" series: every reply's Pragma header names its session; the id
-- goes back to a pool, and a request takes an id that no other request holds, so no
-- session serves two requests at once (the server runs one session's calls one after
-- another). The pool grows to one session per connection. In a "new" series no id is
-- kept and every request opens a session.
local libres = {}

function CabecerasSesion(mode)
  local headers = {}
  if mode == "keep" then
    local id = table.remove(libres)
    if id then headers["Pragma"] = "dssession=" .. id end
  end
  return headers
end

function DevolverSesion(mode, status, headers)
  if mode ~= "keep" or status == 403 then return end
  local pragma = headers["Pragma"] or headers["pragma"]
  local id = pragma and pragma:match("dssession=([^,]+)")
  if id then table.insert(libres, id) end
end
