-- The booking engine's save (GuardarReserva) spread over room types and dates, so that
-- saves rarely want the same room on the same night. Arguments (after "--"): mode ("keep"
-- or "new", as in sesion.lua), the method's base path, the room types (comma separated)
-- and the first arrival (yyyy-mm-dd).
dofile(os.getenv("BENCH_DIR") .. "/wrk/resumen.lua")
dofile(os.getenv("BENCH_DIR") .. "/wrk/sesiones_libres.lua")

local mode, base, tipos, y, m, d = "keep", "/", {"DOB"}, 2030, 1, 1

local function enc(s)
  return (s:gsub("[^%w%-%._~]", function(c) return string.format("%%%02X", string.byte(c)) end))
end

function init(args)
  mode = args[1] or "keep"
  base = args[2] or "/"
  tipos = {}
  for t in string.gmatch(args[3] or "DOB", "[^,]+") do table.insert(tipos, t) end
  y, m, d = string.match(args[4] or "2030-01-01", "(%d+)-(%d+)-(%d+)")
  math.randomseed(os.time() + math.floor(os.clock() * 1e6))
end

local function fecha(dias)
  return os.date("!%Y-%m-%d", os.time({year = tonumber(y), month = tonumber(m), day = tonumber(d), hour = 12}) + dias * 86400)
end

function request()
  local entrada = math.random(0, 600)
  local noches = math.random(1, 3)
  local tipo = tipos[math.random(#tipos)]
  local cab = table.concat({"Bench", "600000000", fecha(0), "0,00", "7", "0,00", "bench"}, "--")
  local det = "[" .. table.concat({tipo, "AD", fecha(entrada), fecha(entrada + noches), "S", "N", "N", "N",
    "N", "N", "S", "0", "2", "1", "2", "100,00", "0,00", "0,00", "0,00", "0,00", "0,00", "0,00", "0,00"}, "--") .. "]"
  local path = base .. enc(cab) .. "//" .. enc(det) .. "/"
  return wrk.format("GET", path, CabecerasSesion(mode))
end

function response(status, headers, body)
  DevolverSesion(mode, status, headers)
end
