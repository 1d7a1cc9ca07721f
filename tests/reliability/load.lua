-- Mixed administration requests for wrk: listing, a cached icon, validating and saving definitions, reading and
-- writing the settings. Arguments: icon path, installation path, directories body, number of definition slots.
-- Counts every answer that is not a success (status outside 2xx, an error record, a failed save) and prints one
-- RESULT line at the end.

local threads = {}

function setup(thread)
  thread:set("number", #threads)
  table.insert(threads, thread)
end

function init(args)
  icon = args[1]
  installation = args[2]
  directories = args[3]
  slots = tonumber(args[4])
  sent = 0
  answered = 0
  bad = 0
  saved = 0
end

local function update(save, name, identifier)
  return string.format(
    '{"save":%s,"installation":{"path":"%s"},"game":{"name":"%s","executableFile":"game1.exe",' ..
    '"identifierFile":"%s","iconURL":"","iconRegion":{"left":0,"top":0,"size":0}}}',
    save, installation, name, identifier)
end

function request()
  sent = sent + 1
  local kind = sent % 8
  if kind == 0 then return wrk.format("POST", "/installations") end
  if kind == 1 then return wrk.format("POST", "/games") end
  if kind == 2 or kind == 3 then return wrk.format("GET", icon) end
  if kind == 4 then return wrk.format("POST", "/setInstallationGame", nil, update("false", "Checking", "slot0.dat")) end
  if kind == 5 then
    local slot = math.floor(sent / 8) % slots
    local name = string.format("Slot %d by %d at %d", slot, number, sent)
    return wrk.format("POST", "/setInstallationGame", nil, update("true", name, "slot" .. slot .. ".dat"))
  end
  if kind == 6 then return wrk.format("POST", "/settings") end
  return wrk.format("POST", "/setDirectories", nil, directories)
end

function response(status, headers, body)
  answered = answered + 1
  if status < 200 or status > 299 or body:find('"error":', 1, true) or body:find('"saveStatus":"Error"', 1, true) then
    bad = bad + 1
  end
  if body:find('"saveStatus":"Complete"', 1, true) then saved = saved + 1 end
end

function done(summary, latency, requests)
  local answeredAll, badAll, savedAll = 0, 0, 0
  for _, thread in ipairs(threads) do
    answeredAll = answeredAll + thread:get("answered")
    badAll = badAll + thread:get("bad")
    savedAll = savedAll + thread:get("saved")
  end
  local e = summary.errors
  io.write(string.format(
    "RESULT requests=%d answered=%d bad=%d saved=%d connect=%d read=%d write=%d status=%d timeout=%d " ..
    "seconds=%.3f p50ms=%.3f p99ms=%.3f maxms=%.3f\n",
    summary.requests, answeredAll, badAll, savedAll, e.connect, e.read, e.write, e.status, e.timeout,
    summary.duration / 1e6, latency:percentile(50) / 1e3, latency:percentile(99) / 1e3, latency.max / 1e3))
end
