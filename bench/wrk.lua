-- Request and summary for wrk. Set by the environment:
--   TVR_YOL     path (default /saglik)
--   TVR_YONTEM  method (default GET)
--   TVR_GOVDE   size in bytes of the JSON body of a print (0: no body)
-- Every request carries the Origin and Host of a page of the web application.
local yol = os.getenv("TVR_YOL") or "/saglik"
local yontem = os.getenv("TVR_YONTEM") or "GET"
local boyut = tonumber(os.getenv("TVR_GOVDE") or "0")

wrk.method = yontem
wrk.path = yol
wrk.headers["Host"] = "127.0.0.1:9110"
wrk.headers["Origin"] = "http://localhost:3001"
if boyut > 0 then
  -- {"zpl":"^XA...^XZ"}: a label program padded with field data to the size.
  local bas, son = '{"zpl":"^XA^FO20,20^A0N,30,30^FD', '^FS^XZ"}'
  wrk.body = bas .. string.rep("x", boyut - #bas - #son) .. son
  wrk.headers["Content-Type"] = "application/json"
end

-- No response() callback: wrk then parses replies without Lua, and counts
-- statuses of 400 and above in summary.errors.status.
function done(summary, latency, requests)
  local e = summary.errors
  io.write(string.format(
    'SONUC {"istek": %d, "sure_us": %d, "p50_us": %d, "p99_us": %d, "hata": %d, "kotu_durum": %d}\n',
    summary.requests, summary.duration, latency:percentile(50), latency:percentile(99),
    e.connect + e.read + e.write + e.timeout, e.status))
end
