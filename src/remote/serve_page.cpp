// The page of the remote view: plain HTML, CSS and script, nothing loaded from elsewhere.
//
// The script asks for /frame-id?wait=N: the server answers when the picture or the link has
// changed from N (or after 20 s), so a still screen costs one small request every 20 s and a
// new picture comes as soon as it is there. /screen.png is fetched only when the picture's
// number changed. The counters come every second, the log every two. Access on the network
// comes from the cookie that /?token=... set (the script never sees the token). The picture
// fills the window up to twice its size, by whole numbers on a large screen and shrunk to fit
// on a phone, upright or on its side. Texts from the display go in as text, never as HTML.
namespace remote {

extern const char kPage[];
const char kPage[] = R"PAGE(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>opdisplay remote view</title>
<style>
  html, body { margin: 0; background: #1b1d21; color: #d8dade; font: 14px/1.4 monospace; }
  main { display: flex; flex-wrap: wrap; gap: 16px; padding: 8px; align-items: flex-start; }
  section { flex: 0 0 auto; }
  #pic { display: block; image-rendering: pixelated; image-rendering: crisp-edges;
         background: #000; width: 640px; height: 480px; }
  #state { margin-top: 4px; }
  #link { font-weight: bold; color: #7ee787; }
  #link.bad { color: #ff5a52; }
  #pic.stale { outline: 3px solid #ff5a52; outline-offset: -3px; }
  aside { flex: 1 1 440px; min-width: 280px; }
  h2 { font-size: 14px; margin: 0 0 4px 0; color: #9fb4ff; }
  table { border-collapse: collapse; margin-bottom: 12px; }
  td { padding: 0 12px 0 0; }
  td.n { text-align: right; }
  #log { margin: 0; white-space: pre-wrap; max-height: 60vh; overflow-y: auto;
         background: #111316; padding: 6px; }
</style>
</head>
<body>
<main>
  <section>
    <img id="pic" width="640" height="480" alt="the display's picture">
    <div id="state"><span id="link" class="bad">connecting</span> <span id="age"></span>
      <span id="screen"></span></div>
  </section>
  <aside>
    <h2>Link</h2>
    <table id="stats"></table>
    <h2>Message log</h2>
    <pre id="log"></pre>
  </aside>
</main>
<script>
"use strict";
(function () {
  const pic = document.getElementById("pic");
  const state = document.getElementById("state");
  const link = document.getElementById("link");
  const age = document.getElementById("age");
  const screen = document.getElementById("screen");
  let shown = -1, pictures = 0, url = null, seq = 0;
  let last = null, lastAt = 0, reachable = false;

  async function get(path) {
    const r = await fetch(path, { cache: "no-store", credentials: "same-origin" });
    if (!r.ok) throw new Error(path.split("?")[0] + ": HTTP " + r.status);
    return r;
  }

  // Whole multiples of 640 x 480 where the window has room for them (the counters beside it
  // on a wide screen), else the largest size that fits: the picture and the soft keys at its
  // right edge are always seen whole.
  function fit() {
    const w = document.documentElement.clientWidth - 16;
    const h = innerHeight - 16 - state.offsetHeight - 4;
    const side = w >= 640 + 16 + 440 ? 440 + 16 : 0;
    let k = Math.min((w - side) / 640, h / 480, 2);
    if (k >= 1) k = Math.floor(k);
    k = Math.max(k, 0.25);
    pic.style.width = Math.floor(640 * k) + "px";
    pic.style.height = Math.floor(480 * k) + "px";
    state.style.width = pic.style.width;  // the line wraps under the picture
  }
  addEventListener("resize", fit);
  fit();

  function hex(n) { return "0x" + n.toString(16).padStart(2, "0"); }
  function secs(ms) { return (ms / 1000).toFixed(1) + " s"; }

  // The state line, also between answers: the age of the picture goes on counting. Where it
  // takes another line on a narrow window, the picture makes room for it.
  let stateHeight = 0;
  function show() {
    update();
    if (state.offsetHeight !== stateHeight) {
      stateHeight = state.offsetHeight;
      fit();
    }
  }
  function update() {
    const now = performance.now();
    if (!reachable || last === null) {
      link.className = "bad";
      link.textContent = "no connection to the display";
      age.textContent = last && last.age_ms >= 0 ?
          "picture " + secs(last.age_ms + now - lastAt) + " old" : "";
      pic.className = "stale";
      state.dataset.link = "unreachable";
      return;
    }
    const up = last.link === "up";
    link.className = up ? "" : "bad";
    link.textContent = up ? "link up" : "link lost" +
        (last.quiet_ms >= 0 ? " (no good frame for " + secs(last.quiet_ms + now - lastAt) + ")"
                            : " (no frame yet)");
    // While the link is up the server says at once when that changes: the picture is as
    // old as it said. Otherwise it ages from then on.
    age.textContent = last.age_ms < 0 ? "" :
        "picture " + secs(last.age_ms + (up ? 0 : now - lastAt)) + " old";
    screen.textContent = "screen " + (last.screen || "-") + " mode " +
        (last.mode >= 0 ? hex(last.mode) : "-") + " picture " + last.id;
    pic.className = up ? "" : "stale";
    state.dataset.link = last.link;
    state.dataset.pictures = pictures;
    state.dataset.screen = last.screen;
  }
  setInterval(show, 250);

  async function picture() {
    try {
      const f = await (await get("/frame-id?wait=" + seq)).json();
      if (f.id !== shown) {
        const blob = await (await get("/screen.png")).blob();
        const old = url;
        url = URL.createObjectURL(blob);
        pic.src = url;
        if (old) URL.revokeObjectURL(old);
        shown = f.id;
        pictures++;
      }
      seq = f.seq;
      last = f;
      lastAt = performance.now();
      reachable = true;
      show();
      setTimeout(picture, 0);
    } catch (e) {
      reachable = false;
      show();
      link.textContent = "no connection to the display (" + e.message + ")";
      seq = 0;
      setTimeout(picture, 1000);
    }
  }

  async function stats() {
    try {
      const s = await (await get("/stats")).json();
      const t = document.getElementById("stats");
      t.replaceChildren();
      for (const [name, value] of Object.entries(s)) {
        const row = t.insertRow();
        row.insertCell().textContent = name;
        const v = row.insertCell();
        v.className = "n";
        v.textContent = value;
      }
    } catch (e) { }
    setTimeout(stats, 1000);
  }

  async function log() {
    try {
      const text = await (await get("/log")).text();
      const el = document.getElementById("log");
      const atEnd = el.scrollTop + el.clientHeight >= el.scrollHeight - 4;
      el.textContent = text;
      if (atEnd) el.scrollTop = el.scrollHeight;
    } catch (e) { }
    setTimeout(log, 2000);
  }

  picture();
  stats();
  log();
})();
</script>
</body>
</html>
)PAGE";

}  // namespace remote
