// The page of the remote view: plain HTML, CSS and script, nothing loaded from elsewhere.
//
// The script asks for /frame-id ten times a second and fetches /screen.png only when the
// number changed, so a still screen costs a few bytes a second. The counters come every second,
// the log every two. A token given once in the address (/?token=...) is taken out of the
// address at once and kept in the script's memory only (no cookie, no storage); the script
// sends it as an Authorization header. Texts from the display go in as text, never as HTML.
namespace host::serve {

extern const char kPage[];
const char kPage[] = R"PAGE(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>opdisplay remote view</title>
<style>
  html, body { margin: 0; background: #1b1d21; color: #d8dade; font: 14px/1.4 monospace; }
  main { display: flex; flex-wrap: wrap; gap: 16px; padding: 12px; align-items: flex-start; }
  #pic { display: block; image-rendering: pixelated; image-rendering: crisp-edges;
         background: #000; width: 640px; height: 480px; }
  #state { margin-top: 6px; }
  #state.bad { color: #ff7b72; }
  aside { flex: 1 1 440px; min-width: 300px; }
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
    <div id="state">connecting ...</div>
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
  const params = new URLSearchParams(location.search);
  const token = params.get("token");
  if (token !== null) history.replaceState(null, "", location.pathname);
  const headers = token ? { "Authorization": "Bearer " + token } : {};
  const pic = document.getElementById("pic");
  const state = document.getElementById("state");
  let shown = -1, pictures = 0, url = null;

  async function get(path) {
    const r = await fetch(path, { headers: headers, cache: "no-store" });
    if (!r.ok) throw new Error(path + ": HTTP " + r.status);
    return r;
  }

  function fit() {
    const side = innerWidth >= 640 + 480 ? 480 : 0;
    const k = Math.max(1, Math.floor(Math.min((innerWidth - 40 - side) / 640,
                                              (innerHeight - 60) / 480)));
    pic.style.width = 640 * k + "px";
    pic.style.height = 480 * k + "px";
  }
  addEventListener("resize", fit);
  fit();

  function hex(n) { return "0x" + n.toString(16).padStart(2, "0"); }

  async function picture() {
    try {
      const f = await (await get("/frame-id")).json();
      if (f.id !== shown) {
        const blob = await (await get("/screen.png")).blob();
        const old = url;
        url = URL.createObjectURL(blob);
        pic.src = url;
        if (old) URL.revokeObjectURL(old);
        shown = f.id;
        pictures++;
      }
      state.className = "";
      state.textContent = "screen " + (f.screen || "-") + "   mode " +
          (f.mode >= 0 ? hex(f.mode) : "-") + "   picture " + f.id;
      state.dataset.pictures = pictures;
      setTimeout(picture, 100);
    } catch (e) {
      state.className = "bad";
      state.textContent = "no connection to the display (" + e.message + ")";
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

}  // namespace host::serve
