/*
 * Holds the station's web page as three constant texts (the HTML, its stylesheet and its script)
 * and finds the one a request path names. The HTML loads /app.css and /app.js. The script first
 * asks /api/info, then listens to /api/events for "station" events that redraw the tiles and
 * totals. The #history and #fleet fragments fetch /api/history and /api/fleet. Whenever an API
 * call answers 401, the script shows a login form whose token it stores in the quillet_token
 * cookie, the cookie requestToken reads back. Every value from the station goes through the
 * script's inert() before it becomes textContent, never innerHTML.
 */
#include "web/Assets.h"

#include <cstring>

namespace quillet::web {

namespace {

// The page: three views of one station (its slots live, its history, the
// fleet when its records go to a fleet's server), switched by the address's
// #fragment. Every text from the station is set as text, never as markup.
const char* const kIndex = R"QUILLET(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="referrer" content="no-referrer">
<title>Quillet station</title>
<link rel="stylesheet" href="/app.css">
<script src="/app.js" defer></script>
</head>
<body>
<header>
  <h1><span class="brand">Quillet</span> <span id="station-name"></span></h1>
  <nav>
    <a href="#station" id="nav-station">Station</a>
    <a href="#history" id="nav-history" hidden>History</a>
    <a href="#fleet" id="nav-fleet" hidden>Fleet</a>
  </nav>
  <span id="live" class="live">connecting</span>
</header>
<section id="login" hidden>
  <form id="login-form" autocomplete="off">
    <p>This station's page asks for its token (the one in the file given with --serve-token).</p>
    <label>Token <input id="token" type="password" required></label>
    <button type="submit">Open</button>
    <p id="login-error" class="error"></p>
  </form>
</section>
<main>
<section id="view-station">
  <div id="tiles" class="tiles"></div>
  <h2>Since start <span id="since" class="quiet"></span></h2>
  <dl class="totals">
    <div><dt>Passed</dt><dd id="total-passed">0</dd></div>
    <div><dt>Failed</dt><dd id="total-failed">0</dd></div>
    <div><dt>Already done</dt><dd id="total-skipped">0</dd></div>
    <div><dt>Yield</dt><dd id="total-yield">–</dd></div>
    <div><dt>Boards an hour</dt><dd id="total-rate">–</dd></div>
    <div><dt>Median cycle</dt><dd id="total-median">–</dd></div>
  </dl>
  <table id="failures" class="grid" hidden>
    <caption>Failures by code</caption>
    <thead><tr><th>Code</th><th>Boards</th><th>Meaning</th></tr></thead>
    <tbody></tbody>
  </table>
  <table id="recent" class="grid">
    <caption>Last boards</caption>
    <thead><tr><th>Ended (UTC)</th><th>Port</th><th>Board</th><th>Serial</th><th>Result</th><th>Code</th><th>Seconds</th><th>Application</th></tr></thead>
    <tbody></tbody>
  </table>
</section>
<section id="view-history" hidden>
  <form id="history-form" class="filters">
    <label>Serial <input id="f-serial" inputmode="numeric" size="11"></label>
    <label>Result <select id="f-result">
      <option value="">any</option><option>finished</option><option>failed</option>
      <option>cancelled</option><option>cut</option><option>skipped</option>
    </select></label>
    <label>Day (UTC) <input id="f-day" type="date"></label>
    <button type="submit">Show</button>
    <a id="history-csv" href="/api/history.csv" download="quillet-history.csv">CSV</a>
  </form>
  <p id="history-count" class="quiet"></p>
  <p id="history-error" class="error"></p>
  <table id="history-table" class="grid">
    <thead><tr><th>Ended (UTC)</th><th>Station</th><th>Operator</th><th>Port</th><th>Board</th><th>Serial</th><th>Result</th><th>Code</th><th>Meaning</th><th>Seconds</th><th>Image</th><th>Application</th></tr></thead>
    <tbody></tbody>
  </table>
  <p class="pager"><button id="page-newer" type="button">Newer</button> <span id="page-text"></span> <button id="page-older" type="button">Older</button></p>
</section>
<section id="view-fleet" hidden>
  <form id="fleet-form" class="filters">
    <label>Days <select id="fleet-days-select"><option>1</option><option selected>7</option><option>30</option><option>90</option></select></label>
    <span id="fleet-when" class="quiet"></span>
  </form>
  <p id="fleet-error" class="error"></p>
  <table id="fleet-stations" class="grid">
    <caption>Stations</caption>
    <thead><tr><th>Station</th><th>Last board (UTC)</th><th>Boards today</th><th>State</th></tr></thead>
    <tbody></tbody>
  </table>
  <table id="fleet-days" class="grid">
    <caption>Boards and yield per day, station and image</caption>
    <thead><tr><th>Day (UTC)</th><th>Station</th><th>Image</th><th>Boards</th><th>Passed</th><th>Failed</th><th>Yield</th></tr></thead>
    <tbody></tbody>
  </table>
  <table id="fleet-failures" class="grid">
    <caption>Failures by code</caption>
    <thead><tr><th>Station</th><th>Code</th><th>Boards</th><th>Meaning</th></tr></thead>
    <tbody></tbody>
  </table>
</section>
</main>
</body>
</html>
)QUILLET";

// Tile colours are keyed to the data-phase attribute the script sets from each slot's phase name:
// green for finished, red for failed, blue while connecting, sending or finishing, and a dashed
// border when gone or stopped. The result-* classes come from the script's result() spans, and
// .silent from the fleet's stations table. unicode-bidi: isolate on cells, totals, tile lines and
// the station name keeps right-to-left text in one value from reordering its neighbours.
// color-scheme follows the browser's light or dark setting.
const char* const kCss = R"QUILLET(:root { color-scheme: light dark; --ok: #1a7f37; --bad: #c62828; --busy: #1565c0; --dim: #757575; }
* { box-sizing: border-box; }
body { font: 15px/1.4 system-ui, sans-serif; margin: 0; }
header { display: flex; flex-wrap: wrap; gap: 1em; align-items: baseline; padding: .6em 1em; border-bottom: 1px solid #8884; }
h1 { font-size: 1.25em; margin: 0; }
.brand { font-weight: 700; }
nav a { margin-right: .8em; }
main, #login { padding: 0 1em 2em; }
.live { margin-left: auto; color: var(--dim); font-size: .9em; }
.live.on { color: var(--ok); }
.tiles { display: grid; grid-template-columns: repeat(auto-fill, minmax(15em, 1fr)); gap: .8em; margin-top: 1em; }
.tile { border: 2px solid #8886; border-radius: 8px; padding: .6em .8em; min-height: 9em; overflow-wrap: anywhere; }
.tile .name { font-weight: 700; }
.tile .port, .quiet { color: var(--dim); }
.tile .phase { font-size: 1.3em; font-weight: 700; }
.tile progress { width: 100%; }
.tile[data-phase="finished"] { border-color: var(--ok); }
.tile[data-phase="finished"] .phase { color: var(--ok); }
.tile[data-phase="failed"] { border-color: var(--bad); }
.tile[data-phase="failed"] .phase, .tile .code { color: var(--bad); }
.tile[data-phase="sending"], .tile[data-phase="connecting"], .tile[data-phase="finishing"] { border-color: var(--busy); }
.tile[data-phase="gone"], .tile[data-phase="stopped"] { border-style: dashed; }
.tile .meaning, .tile .note { font-size: .9em; }
.totals { display: flex; flex-wrap: wrap; gap: .5em 2em; margin: 0; }
.totals dt { color: var(--dim); font-size: .85em; }
.totals dd { margin: 0; font-size: 1.3em; font-weight: 700; }
.grid { border-collapse: collapse; margin-top: 1.2em; width: 100%; }
.grid caption { text-align: left; font-weight: 700; padding-bottom: .3em; }
.grid th, .grid td { text-align: left; padding: .2em .5em; border-bottom: 1px solid #8883; vertical-align: top; }
.grid td { overflow-wrap: anywhere; }
td, dd, .tile div, h1 span { unicode-bidi: isolate; }
.result-finished { color: var(--ok); }
.result-failed, .result-cancelled, .result-cut, .silent, .error { color: var(--bad); }
.filters { display: flex; flex-wrap: wrap; gap: .6em 1.2em; align-items: end; margin-top: 1em; }
.pager button { margin: 0 .5em; }
)QUILLET";

const char* const kJs = R"QUILLET('use strict';
(function () {
  const $ = (id) => document.getElementById(id);
  // Characters that would act on the text's order or layout are written out,
  // as the station's log writes them.
  const inert = (v) => (v === null || v === undefined) ? '' : String(v).replace(
    /[\u0000-\u001f\u007f-\u009f\u061c\u200e\u200f\u2028-\u202e\u2066-\u2069]/g,
    (c) => '\\u' + c.charCodeAt(0).toString(16).toUpperCase().padStart(4, '0'));
  const setText = (node, v) => { const t = inert(v); if (node.textContent !== t) node.textContent = t; };
  const el = (tag, cls, text) => {
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = inert(text);
    return e;
  };
  const seconds = (s) => (s === null || s === undefined) ? '' :
    s < 60 ? s.toFixed(1) + ' s' :
    s < 3600 ? Math.floor(s / 60) + ' min ' + Math.floor(s % 60) + ' s' :
    s < 172800 ? Math.floor(s / 3600) + ' h ' + Math.floor((s % 3600) / 60) + ' min' :
    Math.floor(s / 86400) + ' days';
  const percent = (y) => (y === null || y === undefined) ? '–' : (100 * y).toFixed(1) + ' %';
  const endText = (e) => inert(e).replace('T', ' ').replace(/\.\d+Z$/, '');

  function askToken() {
    $('login').hidden = false;
    $('token').focus();
  }
  function api(path) {
    return fetch(path, { credentials: 'same-origin', headers: { Accept: 'application/json' } })
      .then((r) => {
        if (r.status === 401) { askToken(); throw new Error('this page needs its token'); }
        return r.json().then((j) => { if (!r.ok) throw new Error(j.error || r.statusText); return j; });
      });
  }
  $('login-form').addEventListener('submit', (ev) => {
    ev.preventDefault();
    const token = $('token').value.trim();
    if (!/^[A-Za-z0-9._~+\/=-]{16,256}$/.test(token)) { setText($('login-error'), 'That is not a token.'); return; }
    document.cookie = 'quillet_token=' + token + '; path=/; max-age=2592000; SameSite=Strict';
    $('token').value = '';
    fetch('/api/info', { credentials: 'same-origin' }).then((r) => {
      if (r.status === 401) { setText($('login-error'), 'The token does not match.'); return; }
      $('login').hidden = true;
      start();
    });
  });

  // The station: one tile a slot.
  const parts = ['name', 'port', 'phase', 'progress', 'eta', 'serial', 'apps', 'elapsed', 'code', 'meaning', 'note', 'counts'];
  function makeTile(i) {
    const t = el('div', 'tile');
    t.id = 'tile-' + i;
    for (const p of parts) t.appendChild(p === 'progress' ? el('progress', p) : el('div', p));
    t.querySelector('progress').max = 100;
    return t;
  }
  function fillTile(t, s) {
    const part = (p) => t.querySelector('.' + p);
    t.dataset.phase = s.phase;
    setText(part('name'), s.name);
    setText(part('port'), s.port && s.port !== s.name ? s.port : '');
    setText(part('phase'), s.phase_text);
    const bar = part('progress');
    bar.hidden = !(s.phase === 'sending' || s.phase === 'finishing');
    bar.value = s.percent;
    setText(part('eta'), s.phase === 'sending' ? s.percent + ' %' + (s.eta_seconds !== null ? ', ' + seconds(s.eta_seconds) + ' left' : '') : '');
    setText(part('serial'), s.serial !== null ? 'Serial ' + s.serial : '');
    const apps = s.old_application !== null || s.new_application !== null;
    setText(part('apps'), apps ? (s.old_application || '?') + ' → ' + (s.new_application || '…') : '');
    setText(part('elapsed'), s.phase === 'waiting' || s.phase === 'gone' || s.phase === 'stopped' ? '' : seconds(s.elapsed_seconds));
    setText(part('code'), s.code ? 'Error ' + s.code : '');
    setText(part('meaning'), s.code ? s.meaning : '');
    setText(part('note'), s.note);
    setText(part('counts'), s.boards ? s.boards + ' boards: ' + s.passed + ' passed, ' + s.failed + ' failed' : '');
  }
  function row(cells, cls) {
    const tr = el('tr', cls);
    for (const c of cells) {
      if (c instanceof Node) { const td = el('td'); td.appendChild(c); tr.appendChild(td); }
      else tr.appendChild(el('td', '', c));
    }
    return tr;
  }
  function fillBody(table, rows) {
    const body = table.tBodies[0];
    body.replaceChildren(...rows);
  }
  const result = (r) => el('span', 'result-' + inert(r), r);
  function renderStation(d) {
    setText($('station-name'), d.station);
    document.title = 'Quillet – ' + inert(d.station);
    const tiles = $('tiles');
    while (tiles.children.length > d.slots.length) tiles.lastChild.remove();
    d.slots.forEach((s, i) => {
      let t = tiles.children[i];
      if (!t) { t = makeTile(i); tiles.appendChild(t); }
      fillTile(t, s);
    });
    const t = d.totals;
    setText($('total-passed'), t.passed);
    setText($('total-failed'), t.failed);
    setText($('total-skipped'), t.skipped);
    setText($('total-yield'), percent(t.yield));
    setText($('total-rate'), t.boards_per_hour === null ? '–' : t.boards_per_hour.toFixed(0));
    setText($('total-median'), t.median_cycle_seconds === null ? '–' : seconds(t.median_cycle_seconds));
    setText($('since'), '(' + seconds(t.since_seconds) + ')');
    $('failures').hidden = t.failed_by_code.length === 0;
    fillBody($('failures'), t.failed_by_code.map((f) => row([f.code, f.count, f.meaning])));
    if (d.recent) {
      fillBody($('recent'), d.recent.map((b) => row([endText(b.end), b.port, b.board, b.serial,
        result(b.result), b.code || '', b.seconds.toFixed(1), b.new_application || b.old_application || ''])));
    }
  }
  let events = null;
  function listen() {
    if (events) events.close();
    events = new EventSource('/api/events');
    events.addEventListener('station', (e) => {
      renderStation(JSON.parse(e.data));
      setText($('live'), 'live');
      $('live').className = 'live on';
    });
    events.onerror = () => {
      setText($('live'), 'reconnecting');
      $('live').className = 'live';
      if (events.readyState === EventSource.CLOSED) {
        events = null;
        api('/api/info').then(() => setTimeout(listen, 2000)).catch(() => {});
      }
    };
  }

  // The history: filters, pages, CSV.
  let page = 1, pages = 1;
  function historyParams() {
    const p = new URLSearchParams();
    const serial = $('f-serial').value.trim(), res = $('f-result').value, day = $('f-day').value;
    if (serial) p.set('serial', serial);
    if (res) p.set('result', res);
    if (day) p.set('day', day);
    return p;
  }
  function loadHistory() {
    const p = historyParams();
    $('history-csv').href = '/api/history.csv?' + p.toString();
    p.set('page', page);
    setText($('history-error'), '');
    api('/api/history?' + p.toString()).then((h) => {
      pages = h.pages;
      setText($('history-count'), h.total + (h.total === 1 ? ' record' : ' records'));
      setText($('page-text'), 'page ' + h.page + ' of ' + Math.max(1, h.pages));
      $('page-newer').disabled = h.page <= 1;
      $('page-older').disabled = h.page >= h.pages;
      fillBody($('history-table'), h.records.map((r) => row([endText(r.end), r.station, r.operator, r.port, r.board,
        r.serial, result(r.result), r.code || '', r.meaning, typeof r.seconds === 'number' ? r.seconds.toFixed(1) : '',
        r.image, r.new_application || r.old_application || ''])));
    }).catch((e) => setText($('history-error'), e.message));
  }
  $('history-form').addEventListener('submit', (ev) => { ev.preventDefault(); page = 1; loadHistory(); });
  $('page-newer').addEventListener('click', () => { if (page > 1) { page--; loadHistory(); } });
  $('page-older').addEventListener('click', () => { if (page < pages) { page++; loadHistory(); } });

  // The fleet.
  let fleetTimer = null;
  function loadFleet() {
    setText($('fleet-error'), '');
    api('/api/fleet?days=' + $('fleet-days-select').value).then((f) => {
      setText($('fleet-when'), 'as of ' + new Date().toISOString().replace('T', ' ').replace(/\.\d+Z$/, ' UTC'));
      fillBody($('fleet-stations'), f.stations.map((s) => row([s.station, endText(s.last_board), s.boards_today,
        el('span', s.silent ? 'silent' : '', s.silent ? 'silent for ' + seconds(s.silent_seconds) : 'active')])));
      // The image by its file name; the whole path as the station gave it on hover.
      fillBody($('fleet-days'), f.per_day.map((d) => {
        const image = el('span', '', d.image.split(/[\\/]/).pop());
        image.title = inert(d.image) + '\nSHA-256 ' + inert(d.image_sha256);
        return row([d.day, d.station, image, d.boards, d.passed, d.failed, percent(d.yield)]);
      }));
      fillBody($('fleet-failures'), f.failures.map((x) => row([x.station, x.code, x.count, x.meaning])));
    }).catch((e) => setText($('fleet-error'), e.message));
  }
  $('fleet-days-select').addEventListener('change', loadFleet);

  function route() {
    const view = (location.hash || '#station').slice(1);
    for (const v of ['station', 'history', 'fleet']) $('view-' + v).hidden = v !== view;
    if (fleetTimer) { clearInterval(fleetTimer); fleetTimer = null; }
    if (view === 'history') loadHistory();
    if (view === 'fleet') { loadFleet(); fleetTimer = setInterval(loadFleet, 30000); }
  }
  window.addEventListener('hashchange', route);

  function start() {
    api('/api/info').then((info) => {
      setText($('station-name'), info.station);
      $('nav-history').hidden = !info.history;
      $('nav-fleet').hidden = !info.fleet;
      listen();
      route();
    }).catch((e) => setText($('live'), e.message));
  }
  start();
})();
)QUILLET";

// Each entry gives a path, its Content-Type and its body. "/" serves the HTML, and all three
// declare UTF-8 to match the page's meta charset.
const Asset kAssets[] = {
    {"/", "text/html; charset=utf-8", kIndex},
    {"/app.css", "text/css; charset=utf-8", kCss},
    {"/app.js", "text/javascript; charset=utf-8", kJs},
};

}  // namespace

const Asset* findAsset(const char* path) {
    // A linear, exact and case-sensitive match over the three paths, so "/index.html" or
    // "/app.js?x" finds nothing.
    for (const Asset& a : kAssets)
        if (std::strcmp(a.path, path) == 0) return &a;
    // Null when no asset has this path.
    return nullptr;
}

}  // namespace quillet::web
