-- GETs of one random 1 MiB range, 1 MiB aligned, of a 1 GiB file.
local mib = 1048576

init = function(args)
  math.randomseed(os.time() + math.floor(os.clock() * 1e6))
end

request = function()
  local start = math.random(0, 1023) * mib
  return wrk.format("GET", nil, { ["Range"] = "bytes=" .. start .. "-" .. (start + mib - 1) })
end

done = function(summary, latency, requests)
  local e = summary.errors
  io.write(string.format("RESULT %.1f %.1f %d\n", summary.requests / (summary.duration / 1e6),
    summary.bytes / (summary.duration / 1e6), e.connect + e.read + e.write + e.status + e.timeout))
end
