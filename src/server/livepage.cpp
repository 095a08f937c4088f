// The live page: one self-contained document (no external file, font or
// script), dark from the first byte so a phone at the telescope never
// flashes white. It reads /state, /series and the /events stream; it never
// sends anything that changes the monitor.
#include "pagedata.h"

#include "skyhistory.h"

#include <string_view>

namespace {

// The script paints from state once, then from each message on events. loadSeries() asks for
// points from seriesEnd on, piece by piece, until no more follow or a piece is empty; the loading
// flag keeps two runs from appending the same points twice. A message fetches points and sounds
// tones only if its seriesEnd is beyond the page's own, so a repeated state stays silent once its
// points are loaded. Age is the monitor's figure plus the time since it arrived: 4000 ms on
// arrival reads as 9000 ms five seconds later. The paths are relative, so they resolve beside the
// page's own address.
const char kPage[] = R"PAGE(<!DOCTYPE html>
<html lang="en" style="background:#000">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="color-scheme" content="dark">
<title>Noxel Zenitor</title>
<style>
html,body{margin:0;background:#000;color:#c33;font:16px/1.35 system-ui,sans-serif}
main{max-width:60em;margin:0 auto;padding:.8em}
h1{font-size:1em;font-weight:normal;color:#a44;margin:0 0 .4em;display:flex;flex-wrap:wrap;gap:0 .8em;justify-content:space-between}
.big{display:grid;grid-template-columns:1fr 1fr;gap:.8em}
.big div{min-width:0}
.big span{display:block;font-size:.85em;color:#955}
.big b{display:inline-block;font-size:clamp(2.2rem,12vw,3.6rem);line-height:1.15;font-weight:600;color:#f55;font-variant-numeric:tabular-nums;white-space:nowrap}
.big b.alert{color:#000;background:#c33;padding:0 .15em;border-radius:.1em}
.old .big b{opacity:.4;text-decoration:line-through;text-decoration-thickness:.06em}
#age{margin:.3em 0;color:#955}
.old #age{color:#000;background:#f80;padding:.2em .4em;border-radius:.2em;font-weight:600}
#status{font-family:monospace;color:#d66;margin:.4em 0;overflow-wrap:anywhere}
#port{color:#955;overflow-wrap:anywhere}#port.silent,#thresholdNotice,#logNotice{color:#f80}
.facts{display:grid;grid-template-columns:auto 1fr;align-items:baseline;gap:.1em .8em;margin:.4em 0;color:#b55;font-size:.94em}
.facts span:nth-child(even){white-space:nowrap;color:#c66}
@media (min-width:36em){.facts{grid-template-columns:auto auto auto 1fr}}
canvas{width:100%;height:clamp(12em,50vw,18em);display:block;background:#080000;border:1px solid #300;box-sizing:border-box}
#conn{color:#6a6}#conn.lost{color:#f80}
button{background:#200;color:#f66;border:1px solid #633;border-radius:.3em;font-size:1em;padding:.5em 1em;margin:0 .5em .5em 0}
button.armed{background:#511}
small{color:#844;display:block}
</style>
</head>
<body>
<main>
<h1>Noxel Zenitor <span id="conn" class="lost">connecting&hellip;</span></h1>
<div class="big">
 <div><span>Reading (mpsas)</span><b id="reading">&ndash;</b></div>
 <div><span>CSF</span><b id="csf">&ndash;</b></div>
</div>
<div id="age">&nbsp;</div>
<div id="status">&nbsp;</div>
<div id="port">&nbsp;</div>
<div id="thresholdNotice" class="silent"></div>
<div id="logNotice"></div>
<div class="facts">
 <span>Cloud threshold (CSF)</span><span id="cloudThreshold"></span>
 <span>Cloud alarm</span><span id="cloudAlarm"></span>
 <span>Clear threshold (mpsas)</span><span id="clearThreshold"></span>
 <span>Clear alarm</span><span id="clearAlarm"></span>
 <span>History</span><span id="history"></span>
 <span>Readings</span><span id="count"></span>
</div>
<canvas id="chart"></canvas>
<p><button id="arm">Arm alarms in this browser</button>
<small>A browser plays sound only after a tap: tap the button once, then this page sounds the cloud
and clear alarms on the monitor's own conditions while it stays open. The page only reads; it changes
nothing in the monitor.</small></p>
</main>
<script>
"use strict";
const $ = id => document.getElementById(id);
const historyLength = @HISTORY_LENGTH@;
let points = [], seriesEnd = 0, audio = null, loading = false;
// The reading's age as the monitor counted it, and when that came here:
// the page needs neither clock to agree with the other.
let latest = null, receivedAt = 0, connection = "connecting";

function yesNo(on) { return on ? "ticked" : "not ticked"; }

function inWords(ms) {
  const s = Math.round(ms / 1000), m = Math.round(s / 60), h = Math.round(s / 3600), d = Math.round(s / 86400);
  const unit = (n, one) => n + " " + one + (n === 1 ? "" : "s") + " ago";
  return s < 5 ? "just now" : s < 90 ? unit(s, "second") : m < 90 ? unit(m, "minute")
       : h < 36 ? unit(h, "hour") : unit(d, "day");
}

// Stale data and a lost connection are seen from across the room: the
// numbers dim and are struck through, and their age is said in words.
function showAge() {
  const s = latest;
  if (!s) return;
  const lost = connection === "lost";
  let text = "\u00a0", old = lost;
  if (s.hasReading && s.readingAgeMs !== null) {
    const age = s.readingAgeMs + (performance.now() - receivedAt);
    old = old || age > s.freshMs;
    text = "Last reading " + inWords(age);
  } else if (lost) {
    text = "No reading";
  }
  if (lost) text = "Connection to the monitor lost \u2013 " + text.charAt(0).toLowerCase() + text.slice(1);
  $("age").textContent = text;
  document.body.className = old ? "old" : "";
}

function show(s) {
  latest = s; receivedAt = performance.now();
  showAge();
  $("reading").textContent = s.hasReading ? s.readingText : "\u2013";
  $("csf").textContent = s.hasReading ? s.csfText : "\u2013";
  $("csf").className = s.cloudy ? "alert" : "";
  $("status").textContent = s.status || "\u00a0";
  $("port").textContent = s.portState || (s.port ? "Port " + s.port : "\u00a0");
  $("port").className = s.portState ? "silent" : "";
  $("thresholdNotice").textContent = s.thresholdNotice || "";
  $("logNotice").textContent = s.logNotice || "";
  $("cloudThreshold").textContent = s.cloudThreshold;
  $("clearThreshold").textContent = s.clearThreshold;
  $("cloudAlarm").textContent = yesNo(s.cloudAlarmTicked) + (s.cloudy ? " \u2013 cloudy" : "");
  $("clearAlarm").textContent = yesNo(s.clearAlarmTicked) + (s.clear ? " \u2013 clear" : "");
  $("history").textContent = s.historyCount + " of " + historyLength;
  $("count").textContent = s.readings;
}

function tone(freqs) {
  if (!audio) return;
  let t = audio.currentTime;
  for (const f of freqs) {
    const o = audio.createOscillator(), g = audio.createGain();
    o.frequency.value = f; g.gain.setValueAtTime(0.25, t); g.gain.exponentialRampToValueAtTime(0.001, t + 0.35);
    o.connect(g); g.connect(audio.destination); o.start(t); o.stop(t + 0.4); t += 0.4;
  }
}

function sound(s) {
  if (s.cloudAlarmCondition) tone([880, 660, 440]);
  else if (s.clear) tone([440, 660, 880]);
}

async function loadSeries() {
  if (loading) return;
  loading = true;
  try {
    // A long run comes in pieces; each answer says whether more follow.
    for (let more = true; more;) {
      const r = await fetch("series?from=" + seriesEnd);
      const j = await r.json();
      points = points.concat(j.points); seriesEnd = j.end; more = j.more && j.points.length > 0;
    }
    draw();
  } catch (e) {} finally { loading = false; }
}

function niceStep(range, count) {
  const raw = range / count, p = Math.pow(10, Math.floor(Math.log10(raw))), m = raw / p;
  return p * (m <= 1 ? 1 : m <= 2 ? 2 : m <= 5 ? 5 : 10);
}

function draw() {
  const c = $("chart"), dpr = window.devicePixelRatio || 1;
  const w = c.clientWidth, h = c.clientHeight;
  c.width = w * dpr; c.height = h * dpr;
  const g = c.getContext("2d"); g.scale(dpr, dpr);
  g.fillStyle = "#080000"; g.fillRect(0, 0, w, h);
  const L = 44, R = 40, T = 10, B = 24, pw = w - L - R, ph = h - T - B;
  g.font = "11px sans-serif";
  if (points.length < 1 || pw < 10) return;
  const t0 = points[0][0], t1 = Math.max(points[points.length - 1][0], t0 + 60000);
  let rMin = Infinity, rMax = -Infinity, cMax = 0;
  for (const p of points) { rMin = Math.min(rMin, p[1]); rMax = Math.max(rMax, p[1]); cMax = Math.max(cMax, p[2]); }
  if (rMax - rMin < 0.5) { const m = (rMax + rMin) / 2; rMin = m - 0.25; rMax = m + 0.25; }
  cMax = Math.max(cMax, 1);
  const x = t => L + (t - t0) / (t1 - t0) * pw;
  const yr = v => T + (rMax - v) / (rMax - rMin) * ph;
  const yc = v => T + (1 - v / cMax) * ph;
  g.strokeStyle = "#300"; g.fillStyle = "#a44"; g.lineWidth = 1;
  const rs = niceStep(rMax - rMin, 5);
  g.textAlign = "right";
  for (let v = Math.ceil(rMin / rs) * rs; v <= rMax; v += rs) {
    g.beginPath(); g.moveTo(L, yr(v)); g.lineTo(L + pw, yr(v)); g.stroke();
    g.fillText(v.toFixed(rs < 1 ? 1 : 0), L - 4, yr(v) + 4);
  }
  g.fillStyle = "#c80"; g.textAlign = "left";
  const cs = niceStep(cMax, 4);
  for (let v = 0; v <= cMax; v += cs) g.fillText(v.toFixed(cs < 1 ? 1 : 0), L + pw + 4, yc(v) + 4);
  const steps = [60e3, 300e3, 600e3, 1800e3, 3600e3, 7200e3, 10800e3, 21600e3, 43200e3, 86400e3];
  const ts = steps.find(s => (t1 - t0) / s <= 8) || 86400e3;
  g.fillStyle = "#a44"; g.textAlign = "center";
  const offset = new Date(t0).getTimezoneOffset() * 60000;
  for (let t = Math.ceil((t0 - offset) / ts) * ts + offset; t <= t1; t += ts) {
    g.beginPath(); g.moveTo(x(t), T); g.lineTo(x(t), T + ph); g.stroke();
    const d = new Date(t);
    g.fillText(String(d.getHours()).padStart(2, "0") + ":" + String(d.getMinutes()).padStart(2, "0"), x(t), h - 8);
  }
  const line = (colour, y, k) => {
    g.strokeStyle = colour; g.lineWidth = 1.5; g.beginPath();
    const stride = Math.max(1, Math.floor(points.length / (pw * 2)));
    for (let i = 0; i < points.length; i += stride) {
      const p = points[i];
      i ? g.lineTo(x(p[0]), y(p[k])) : g.moveTo(x(p[0]), y(p[k]));
    }
    g.stroke();
  };
  line("#f44", yr, 1);
  line("#c80", yc, 2);
  g.fillStyle = "#f44"; g.textAlign = "left"; g.fillText("mpsas", L + 4, T + 12);
  g.fillStyle = "#c80"; g.textAlign = "right"; g.fillText("CSF", L + pw - 4, T + 12);
}

function connect() {
  const events = new EventSource("events");
  events.onopen = () => { $("conn").textContent = "live"; $("conn").className = ""; connection = "live"; showAge(); };
  events.onerror = () => {
    $("conn").textContent = "connection lost \u2013 retrying"; $("conn").className = "lost"; connection = "lost"; showAge();
    // A refused stream (the server busy) is not retried by the browser itself.
    if (events.readyState === EventSource.CLOSED) setTimeout(connect, 5000);
  };
  events.onmessage = m => {
    const s = JSON.parse(m.data);
    show(s);
    if (s.seriesEnd > seriesEnd) { loadSeries(); sound(s); }
  };
}

$("arm").onclick = () => {
  if (audio) { audio.close(); audio = null; $("arm").textContent = "Arm alarms in this browser"; $("arm").className = ""; return; }
  audio = new (window.AudioContext || window.webkitAudioContext)();
  $("arm").textContent = "Alarms armed \u2013 tap to disarm"; $("arm").className = "armed";
};
window.onresize = draw;
setInterval(showAge, 1000);
fetch("state").then(r => r.json()).then(show).catch(() => {});
loadSeries();
connect();
</script>
</body>
</html>
)PAGE";

// The page with the station's own figures written in.
std::string pageWithFigures()
{
    // Works on a copy, since kPage is const and the figure is rarely as long as the mark, so the
    // text behind it has to shift. This constructor stops at the first NUL character, so the page
    // must hold none.
    std::string page(kPage);
    // Has to match the text in kPage character for character and stand there just once: find()
    // gives the first occurrence and one replacement is made, so a second mark would reach the
    // browser as it is. The mark stands bare in the script, where it is no valid JavaScript; left
    // in place, it would keep the whole script from running, not just the history line. Another
    // figure needs a mark and a replacement of its own.
    const std::string_view mark = "@HISTORY_LENGTH@";
    // The digits go in unquoted, so the script gets a number: with a kHistoryLength of 10 its line
    // becomes const historyLength = 10, and show() then writes a count of 3 as "3 of 10". If the
    // mark is gone from the page, find() gives npos and replace() throws std::out_of_range, so the
    // mismatch shows on the first call for the page instead of as a wrong figure in the browser.
    page.replace(page.find(mark), mark.size(), std::to_string(kHistoryLength));
    return page;
}

} // namespace

// Gives the same string object on each call, so the reference stays valid until static objects are
// destroyed at exit and a caller need not copy the page to keep it. The text holds no readings:
// those reach the browser through state, series and events. That is why one const page can serve
// different visitors, and several threads may read it at the same time.
const std::string &livePageHtml()
{
    // Built on the first call and kept. The language makes threads that arrive during the building
    // wait for it, so no lock is needed here and the replacement is not repeated. Should
    // pageWithFigures() throw, the static counts as not yet initialised and the next call tries
    // again. Since the text is then fixed for the rest of the run, only figures that cannot change
    // meanwhile belong in it; a changing one has to travel in the state JSON, as the thresholds
    // do.
    static const std::string page = pageWithFigures();
    return page;
}
