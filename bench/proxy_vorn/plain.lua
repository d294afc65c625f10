-- Repeats the URL's GET; prints one machine-readable line at the end.
done = function(summary, latency, requests)
  local e = summary.errors
  io.write(string.format("RESULT %.1f %.1f %d\n", summary.requests / (summary.duration / 1e6),
    summary.bytes / (summary.duration / 1e6), e.connect + e.read + e.write + e.status + e.timeout))
end
