/*
 * Holds the look and the behaviour of the report page as two raw string constants, which the page
 * builder copies into a style and a script element. Both depend on ids, classes and data
 * attributes in the page's markup, such as data-v for sort keys, data-src for chart files and
 * data-label for narrow screens. The script first wires the table of series, then labels the cells
 * of the other wide tables, then loads the chart files. Each chart file calls back into
 * window.reduvavChart, which puts the chart's SVG into its box and adds hover and zoom.
 */
#include "PageAssets.h"

namespace REPORT {

// The raw string ends at the first closing parenthesis followed by a double quote, so no rule may
// contain that pair. The line colours of svg.chart are repeated in the legend of Report.cpp and
// must change together with it. The classes values, main, model, seasonal and residue are also the
// keys by which the script finds the chart lines. Zooming stretches a panel's viewBox, and
// non-scaling-stroke keeps the line widths unchanged then. Below 600 pixels the table cells become
// blocks and show their data-label, which the script copies from the headings.
const char* const PAGE_STYLE = R"(
* { box-sizing: border-box; }
html { -webkit-text-size-adjust: 100%; text-size-adjust: 100%; }
body { font-family: sans-serif; margin: 0 auto; max-width: 1320px; padding: 0.8em 1em 2em; color: #222; line-height: 1.4; }
h1 { margin: 0.2em 0; }
h2 { border-bottom: 1px solid #ccc; padding-bottom: 0.2em; margin-top: 1.6em; }
.facts { color: #555; }
code { overflow-wrap: anywhere; }
.wrap { overflow-x: auto; max-width: 100%; }
table { border-collapse: collapse; margin: 0.6em 0; }
th, td { border: 1px solid #ddd; padding: 0.25em 0.5em; vertical-align: top; }
th { background: #f0f0f0; font-weight: 600; text-align: left; }
table.stats { font-size: 0.88em; }
table.stats th { cursor: pointer; user-select: none; max-width: 8em; }
table.stats th, table.stats td { padding: 0.25em 0.4em; }
table.stats th[aria-sort=ascending]::after { content: " \25B2"; }
table.stats th[aria-sort=descending]::after { content: " \25BC"; }
td.num { text-align: right; white-space: nowrap; font-variant-numeric: tabular-nums; }
td.num.dates { white-space: normal; min-width: 6.5em; }
td.num.phase { white-space: normal; min-width: 5em; }
td.dates span, td.phase span { white-space: nowrap; }
td .ci { display: block; white-space: normal; font-size: 0.85em; color: #555; }
td.name, td.text { overflow-wrap: anywhere; min-width: 7em; }
th .csv { display: block; font-weight: normal; font-size: 0.8em; color: #666; }
tbody tr:nth-child(even) td { background: #fafafa; }
.notes { background: #fff4e5; border: 1px solid #f0b35a; padding: 0.6em 1em 0.6em 2em; overflow-wrap: anywhere; }
.reach { color: #8a4b00; }
ul.reach { background: #fff4e5; border: 1px solid #f0b35a; padding: 0.6em 1em 0.6em 2em; overflow-wrap: anywhere; }
span.reach { font-size: 0.8em; border: 1px solid #f0b35a; border-radius: 3px; padding: 0 0.3em; }
.filter { margin: 0.6em 0 0.2em; }
.filter input[type=search] { font-size: 1em; padding: 0.25em 0.4em; width: 16em; max-width: 100%; }
.filter button { font-size: 1em; }
.filter label { white-space: nowrap; }
td.marks span.reach { display: inline-block; margin: 0 0 0.15em; cursor: help; }
.sr { position: absolute; width: 1px; height: 1px; overflow: hidden; clip: rect(0 0 0 0); white-space: nowrap; }
.series { margin: 1.4em 0 2.4em; }
.series h3 { margin-bottom: 0.2em; overflow-wrap: anywhere; }
/* The value labels stand in the gutter left of the chart, clear of its data. */
.chartbox { position: relative; width: 100%; padding-left: 50px; }
.chartbox .wait { color: #888; padding: 1em 0; margin: 0; }
.tip { position: absolute; pointer-events: none; background: rgba(255,255,255,0.95); border: 1px solid #bbb;
       padding: 0.2em 0.45em; font-size: 12px; white-space: nowrap; z-index: 2; }
.legend { font-size: 0.9em; color: #444; margin: 0.3em 0; }
.legend span { white-space: nowrap; margin-right: 1em; display: inline-block; }
.key { display: inline-block; width: 1.6em; height: 0; border-top: 3px solid; vertical-align: middle; margin-right: 0.3em; }
.key.dash { border-top-style: dashed; }
.key.thin { border-top-width: 1px; border-color: #666; }
.key.dot { width: 0.55em; height: 0.55em; border: 0; border-radius: 50%; background: #303030; }
.key.shade { height: 0.8em; border: 1px solid #ccc; background: #eee; }
.zoombar { font-size: 0.85em; color: #555; margin: 0.2em 0; }
.zoombar button { font-size: 1em; }
svg.spark { width: 100px; height: 28px; display: block; }
svg.spark path { fill: none; vector-effect: non-scaling-stroke; stroke-linejoin: round; }
svg.spark .values { stroke: #a8a8a8; stroke-width: 2px; }
svg.spark .model { stroke: #e69f00; stroke-width: 1.2px; }
svg.chart { display: block; overflow: visible; }
svg.chart text { font: 12px sans-serif; fill: #333; }
svg.chart .ptitle { font-weight: 600; }
svg.chart .ylabel { font-size: 11px; text-anchor: end; }
svg.chart .xlabel { font-size: 11px; text-anchor: middle; }
svg.chart path { fill: none; vector-effect: non-scaling-stroke; stroke-linejoin: round; }
svg.chart .values { stroke: #303030; stroke-width: 4px; stroke-linecap: round; }
svg.chart .values.dense { stroke: #666; stroke-width: 1px; stroke-linecap: butt; }
svg.chart .main { stroke: #0072b2; stroke-width: 2.2px; }
svg.chart .model { stroke: #e69f00; stroke-width: 1.5px; }
svg.chart .seasonal { stroke: #009e73; stroke-width: 1.5px; }
svg.chart .residue { stroke: #c0392b; stroke-width: 1px; }
svg.chart .profile { stroke: #cc79a7; stroke-width: 2px; }
svg.chart path.band { fill: #cc79a7; fill-opacity: 0.2; stroke: none; }
svg.chart .beyond { stroke-dasharray: 5 4; }
svg.chart .grid { stroke: #e6e6e6; stroke-width: 1px; }
svg.chart .zero { stroke: #999; stroke-width: 1px; }
svg.chart rect.frame { fill: none; stroke: #bbb; stroke-width: 2px; vector-effect: non-scaling-stroke; }
svg.chart rect.outside { fill: #eee; }
svg.chart rect.sel { fill: #0072b2; fill-opacity: 0.12; }
svg.chart line.cursor { stroke: #888; stroke-width: 1px; }
@media (max-width: 600px) {
  body { padding: 0.5em 0.6em 2em; }
  th .csv, .meaning { display: none; }
  /* The overview as one card per series: its headings stay as sort buttons. */
  table.stats, table.stats tbody, table.stats tr, table.stats td { display: block; }
  table.stats thead tr { display: flex; flex-wrap: wrap; gap: 0.2em; }
  table.stats thead th { max-width: none; border-radius: 3px; }
  table.stats tbody tr { border: 1px solid #ddd; margin: 0.4em 0; }
  table.stats td { border: 0; text-align: left; white-space: normal; }
  table.stats td[data-label]::before { content: attr(data-label) ": "; color: #555; }
  table.stats td.marks:empty { display: none; }
  /* Wide tables of one series as one card per row, each value with its heading. */
  table.cards, table.cards tbody, table.cards tr, table.cards td { display: block; }
  table.cards thead { display: none; }
  table.cards tr { border: 1px solid #ddd; margin: 0.4em 0; }
  table.cards td { border: 0; text-align: left; white-space: normal; }
  table.cards td[data-label]::before { content: attr(data-label) ": "; color: #555; }
}
table.coef caption { text-align: left; font-weight: 600; padding-bottom: 0.2em; }
@media print {
  body { max-width: none; padding: 0; }
  .wrap { overflow: visible; }
  .filter, .zoombar, .tip { display: none; }
  .chartbox, .legend { break-inside: avoid; }
}
)";

// Runs at once, so it must stand after the markup it looks up. An empty data-v sorts last in both
// directions. In a chart path step s has its centre at x = 2s + 1, and heights run from 0 at
// data-hi to 1000 at data-lo: with lo 0 and hi 50, height 250 reads as 37.5. A drag zooms only
// beyond 6 pixels and over at least 2 steps; the end of the view is exclusive. The data-loading
// mark keeps a chart from being requested twice when printing follows scrolling. The text must not
// contain a closing parenthesis followed by a double quote.
const char* const PAGE_SCRIPT = R"(
(function () {
  'use strict';
  var MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
  function pad4(n) { return ('000' + n).slice(-4); }

  // ---- the statistics table: sort by a click on a heading, filter by name
  var table = document.getElementById('stats');
  var filter = document.getElementById('filter');
  if (table) {
    var heads = table.tHead.rows[0].cells;
    var body = table.tBodies[0];
    var key = function (td) {
      var v = td.getAttribute('data-v');
      if (v !== null) return v === '' ? NaN : Number(v);
      return td.textContent.toLowerCase();
    };
    // Sorts by column c, rising unless it is so sorted already (or as `rising` says).
    var sortBy = function (c, rising) {
      var th = heads[c];
      var up = rising !== undefined ? rising : th.getAttribute('aria-sort') !== 'ascending';
      for (var k = 0; k < heads.length; k++) heads[k].removeAttribute('aria-sort');
      th.setAttribute('aria-sort', up ? 'ascending' : 'descending');
      var rows = Array.prototype.slice.call(body.rows);
      rows.sort(function (a, b) {
        var x = key(a.cells[c]), y = key(b.cells[c]);
        if (typeof x === 'number' || typeof y === 'number') {
          var xn = typeof x !== 'number' || isNaN(x), yn = typeof y !== 'number' || isNaN(y);
          if (xn || yn) return xn === yn ? 0 : xn ? 1 : -1;  // no number: last either way
          return up ? x - y : y - x;
        }
        return up ? (x < y ? -1 : x > y ? 1 : 0) : (x < y ? 1 : x > y ? -1 : 0);
      });
      rows.forEach(function (r) { body.appendChild(r); });
    };
    // Each cell names its column, for the narrow layout without a heading row.
    var titles = Array.prototype.map.call(heads, function (th) {
      return th.firstChild ? th.firstChild.textContent : '';
    });
    Array.prototype.forEach.call(body.rows, function (r) {
      Array.prototype.forEach.call(r.cells, function (td, c) { if (c > 1 && titles[c]) td.setAttribute('data-label', titles[c]); });
    });
    Array.prototype.forEach.call(heads, function (th, c) {
      th.tabIndex = 0;
      th.addEventListener('click', function () { sortBy(c); });
      th.addEventListener('keydown', function (e) { if (e.key === 'Enter') sortBy(c); });
    });
    // Worst fit first: r2 rising, the series without one last.
    var worst = document.getElementById('worst');
    var r2 = Array.prototype.indexOf.call(heads, document.getElementById('r2'));
    if (worst && r2 >= 0) worst.addEventListener('click', function () { sortBy(r2, true); });
    // The name filter and the notes switch together.
    var noted = document.getElementById('noted');
    var shown = document.getElementById('shown');
    var apply = function () {
      var q = filter ? filter.value.toLowerCase() : '', only = noted && noted.checked, n = 0;
      Array.prototype.forEach.call(body.rows, function (r) {
        var hit = r.cells[1].textContent.toLowerCase().indexOf(q) >= 0 && (!only || r.hasAttribute('data-noted'));
        r.hidden = !hit;
        n += hit;
        var s = document.getElementById('series-' + r.id.slice(4));
        if (s) s.hidden = !hit;
      });
      if (shown) shown.textContent = q || only ? n + ' of ' + body.rows.length + ' series shown' : '';
    };
    if (filter) filter.addEventListener('input', apply);
    if (noted) noted.addEventListener('change', apply);
  }

  // A series' wide tables name each value's column too, for their narrow layout.
  Array.prototype.forEach.call(document.querySelectorAll('table.cards'), function (t) {
    var names = Array.prototype.map.call(t.tHead.rows[0].cells, function (th) { return th.textContent; });
    Array.prototype.forEach.call(t.tBodies[0].rows, function (r) {
      Array.prototype.forEach.call(r.cells, function (td, c) { if (c > 0 && names[c]) td.setAttribute('data-label', names[c]); });
    });
  });

  // ---- charts: a chart file calls reduvavChart when it has loaded
  window.reduvavChart = function (position, markup) {
    var box = document.getElementById('chart-' + pad4(position));
    if (!box) return;
    box.innerHTML = markup;
    var svg = box.querySelector('svg.chart');
    if (svg) setUp(box, svg);
  };
  var boxes = document.querySelectorAll('.chartbox[data-src]');
  var load = function (box) {
    if (box.getAttribute('data-loading')) return;
    box.setAttribute('data-loading', '1');
    var s = document.createElement('script');
    s.src = box.getAttribute('data-src');
    s.onerror = function () { box.innerHTML = '<p class="wait">The chart file ' + s.src + ' cannot be loaded.</p>'; };
    document.body.appendChild(s);
  };
  // Charts load with the page, so that a print or a full-page capture shows
  // them all; only a large batch waits until each comes into view, and loads
  // the rest before it is printed.
  var lazy = Array.prototype.filter.call(boxes, function (b) { return b.hasAttribute('data-lazy'); });
  Array.prototype.forEach.call(boxes, function (b) { if (!b.hasAttribute('data-lazy')) load(b); });
  if (lazy.length && 'IntersectionObserver' in window) {
    var seen = new IntersectionObserver(function (entries) {
      entries.forEach(function (e) {
        if (e.isIntersecting) { seen.unobserve(e.target); load(e.target); }
      });
    }, { rootMargin: '800px 0px' });
    lazy.forEach(function (b) { seen.observe(b); });
    window.addEventListener('beforeprint', function () { lazy.forEach(load); });
  } else {
    lazy.forEach(load);
  }

  var NS = 'http://www.w3.org/2000/svg';
  function make(tag, attrs, parent) {
    var e = document.createElementNS(NS, tag);
    for (var a in attrs) e.setAttribute(a, attrs[a]);
    if (parent) parent.appendChild(e);
    return e;
  }

  // The points of a chart path in its own units, each with the number of
  // its subpath: absolute and relative moves and lines, vertical lines, dots.
  function points(d) {
    var t = d.match(/[A-Za-z]|-?\d+(\.\d+)?/g) || [], out = [], x = 0, y = 0, cmd = 'M', part = -1, i = 0;
    while (i < t.length) {
      if (/[A-Za-z]/.test(t[i])) {
        cmd = t[i++];
        if (cmd === 'Z' || cmd === 'z') continue;
      }
      var a = +t[i], b = +t[i + 1];
      switch (cmd) {
        case 'M': x = a; y = b; i += 2; part++; out.push([x, y, part]); cmd = 'L'; break;
        case 'm': x += a; y += b; i += 2; part++; out.push([x, y, part]); cmd = 'l'; break;
        case 'L': x = a; y = b; i += 2; out.push([x, y, part]); break;
        case 'l': x += a; y += b; i += 2; out.push([x, y, part]); break;
        case 'V': y = a; i += 1; out.push([x, y, part]); break;
        case 'v': y += a; i += 1; out.push([x, y, part]); break;
        case 'H': x = a; i += 1; break;
        case 'h': x += a; i += 1; break;
        default: i += 1;
      }
    }
    return out;
  }

  // The heights of a path at x: the points there, or where a line crosses x.
  function heightsAt(pts, x, line) {
    var hit = pts.filter(function (p) { return Math.abs(p[0] - x) <= 1; }).map(function (p) { return p[1]; });
    if (hit.length || !line) return hit;
    for (var k = 1; k < pts.length; k++) {
      var p = pts[k - 1], q = pts[k];
      if (p[2] === q[2] && p[0] < x && q[0] > x) return [p[1] + (q[1] - p[1]) * (x - p[0]) / (q[0] - p[0])];
    }
    return [];
  }

  function setUp(box, svg) {
    var steps = +svg.getAttribute('data-steps');
    var resol = svg.getAttribute('data-resol');
    var firstYear = +svg.getAttribute('data-first');
    var starts = svg.getAttribute('data-years').split(' ').map(Number);
    var plots = Array.prototype.filter.call(svg.querySelectorAll('svg.plot'), function (p) {
      return !p.classList.contains('profilep');
    });
    var labels = svg.querySelector('g.xlabels');
    var view = [0, steps];
    var perYear = resol === 'daily' ? 365.25 : resol === 'monthly' ? 12 : 1;

    // The date of a step, by the year starts that the report wrote.
    function date(s) {
      var k = 0;
      while (k + 1 < starts.length && starts[k + 1] <= s) k++;
      var y = firstYear + k, off = s - starts[k];
      if (resol === 'annual') return String(y);
      if (resol === 'monthly') return y + '-' + ('0' + (off + 1)).slice(-2);
      var len = (k + 1 < starts.length ? starts[k + 1] : steps) - starts[k];
      var m = 0, days = monthDays(len);
      while (m < 11 && off >= days[m]) off -= days[m++];
      return y + '-' + ('0' + (m + 1)).slice(-2) + '-' + ('0' + (off + 1)).slice(-2);
    }
    function monthDays(yearLength) {
      return [31, yearLength === 366 ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];
    }

    // Time labels for the shown part of the walk: years, or months in a short span.
    function drawLabels() {
      while (labels.firstChild) labels.removeChild(labels.firstChild);
      var width = svg.getBoundingClientRect().width || 600;
      var most = Math.max(2, Math.floor(width / 70));
      var span = view[1] - view[0], years = span / perYear, ticks = [];
      if (years >= 2.5 || resol === 'annual') {
        var stride = 1;
        for (var b = 1; ; b *= 10) {
          if (years / b <= most) { stride = b; break; }
          if (years / (2 * b) <= most) { stride = 2 * b; break; }
          if (years / (5 * b) <= most) { stride = 5 * b; break; }
        }
        starts.forEach(function (s, k) {
          if ((firstYear + k) % stride === 0 || stride === 1) ticks.push([s, String(firstYear + k)]);
        });
      } else {
        var months = years * 12, mstride = months <= most ? 1 : months <= 2 * most ? 2 : months <= 3 * most ? 3 : 6;
        starts.forEach(function (s, k) {
          var len = (k + 1 < starts.length ? starts[k + 1] : steps) - s, at = s, days = monthDays(len);
          for (var m = 0; m < 12; m++) {
            if (m % mstride === 0) ticks.push([at, m === 0 ? MONTHS[0] + ' ' + (firstYear + k) : MONTHS[m]]);
            at += resol === 'monthly' ? 1 : days[m];
          }
        });
      }
      var y = labels.getAttribute('data-y');
      ticks.forEach(function (t) {
        var f = (t[0] - view[0]) / span;
        if (f < 0 || f > 1) return;
        var e = make('text', { 'class': 'xlabel', x: (100 * f).toFixed(2) + '%', y: y }, labels);
        if (f < 0.03) e.style.textAnchor = 'start';
        if (f > 0.97) e.style.textAnchor = 'end';
        e.textContent = t[1];
      });
    }
    function show() {
      plots.forEach(function (p) { p.setAttribute('viewBox', 2 * view[0] + ' 0 ' + 2 * (view[1] - view[0]) + ' 1000'); });
      drawLabels();
      bar.hidden = view[0] === 0 && view[1] === steps;
    }
    var bar = document.createElement('p');
    bar.className = 'zoombar';
    bar.innerHTML = 'Zoomed in. <button type="button">Show the whole period</button>';
    bar.hidden = true;
    box.insertBefore(bar, svg);
    bar.querySelector('button').addEventListener('click', function () { view = [0, steps]; show(); });

    // Hover: the values of every line at the step under the pointer.
    var tip = document.createElement('div');
    tip.className = 'tip';
    tip.hidden = true;
    box.appendChild(tip);
    var cursor = make('line', { 'class': 'cursor', x1: 0, x2: 0, y1: 0, y2: svg.getAttribute('height') }, svg);
    cursor.style.display = 'none';
    var lines = null;
    var NAMES = { values: 'Value', main: 'Main', model: 'Trend', seasonal: 'Seasonal', residue: 'Residue' };
    function readLines() {
      lines = [];
      plots.forEach(function (p) {
        var lo = +p.getAttribute('data-lo'), hi = +p.getAttribute('data-hi');
        Array.prototype.forEach.call(p.querySelectorAll('path'), function (e) {
          var k = e.getAttribute('class').split(' ')[0];
          if (!NAMES[k]) return;
          var cls = e.getAttribute('class');
          var line = k !== 'residue' && !(k === 'values' && cls.indexOf('dense') < 0);
          lines.push({ k: k, lo: lo, hi: hi, line: line, pts: points(e.getAttribute('d')) });
        });
      });
    }
    function fmt(v, lo, hi) {
      var d = Math.max(0, Math.min(8, 3 - Math.floor(Math.log10(hi - lo))));
      return v.toFixed(d);
    }
    function stepAt(clientX) {
      var r = svg.getBoundingClientRect();
      var f = Math.min(1, Math.max(0, (clientX - r.left) / r.width));
      return Math.min(steps - 1, Math.floor(view[0] + f * (view[1] - view[0])));
    }
    function hover(e) {
      if (e.target.closest && e.target.closest('svg.profilep')) return leave();
      if (!lines) readLines();
      var s = stepAt(e.clientX), x = 2 * s + 1, got = {};
      lines.forEach(function (l) {
        var near = heightsAt(l.pts, x, l.line);
        if (!near.length) return;
        var vals = near.map(function (h) { return l.lo + (1 - h / 1000) * (l.hi - l.lo); });
        if (l.k === 'residue') {
          var nz = vals.filter(function (v) { return Math.abs(v) > (l.hi - l.lo) / 1000; });
          vals = nz.length ? nz : [0];
        }
        var a = Math.min.apply(null, vals), b = Math.max.apply(null, vals);
        got[l.k] = a === b ? fmt(a, l.lo, l.hi) : fmt(a, l.lo, l.hi) + ' to ' + fmt(b, l.lo, l.hi);
      });
      var html = '<b>' + date(s) + '</b>';
      ['values', 'main', 'model', 'seasonal', 'residue'].forEach(function (k) {
        if (got[k] !== undefined) html += '<br>' + NAMES[k] + ' ' + got[k];
      });
      tip.innerHTML = html;
      tip.hidden = false;
      var r = svg.getBoundingClientRect(), bx = box.getBoundingClientRect();
      var px = e.clientX - bx.left, f = (s + 0.5 - view[0]) / (view[1] - view[0]);
      cursor.setAttribute('x1', (100 * f).toFixed(2) + '%');
      cursor.setAttribute('x2', (100 * f).toFixed(2) + '%');
      cursor.style.display = '';
      var w = tip.offsetWidth;
      tip.style.left = (px + 14 + w > bx.width ? Math.max(0, px - 14 - w) : px + 14) + 'px';
      tip.style.top = (e.clientY - r.top + svg.getBoundingClientRect().top - bx.top + 10) + 'px';
    }
    function leave() { tip.hidden = true; cursor.style.display = 'none'; }

    // Zoom: drag across the time panels to show that span; a double click shows all.
    var drag = null, sel = null;
    svg.addEventListener('pointerdown', function (e) {
      if (e.button !== 0 || e.pointerType === 'touch') return;
      drag = { x: e.clientX, s: stepAt(e.clientX) };
      sel = make('rect', { 'class': 'sel', x: 0, y: 0, width: 0, height: svg.getAttribute('height') }, svg);
      e.preventDefault();
    });
    svg.addEventListener('pointermove', function (e) {
      if (drag && sel) {
        var r = svg.getBoundingClientRect();
        var a = Math.min(drag.x, e.clientX) - r.left, w = Math.abs(e.clientX - drag.x);
        sel.setAttribute('x', a);
        sel.setAttribute('width', w);
      }
      hover(e);
    });
    var end = function (e) {
      if (!drag) return;
      var s = stepAt(e.clientX), a = Math.min(drag.s, s), b = Math.max(drag.s, s) + 1;
      if (Math.abs(e.clientX - drag.x) > 6 && b - a >= 2) { view = [a, b]; show(); }
      drag = null;
      if (sel) { sel.parentNode.removeChild(sel); sel = null; }
    };
    svg.addEventListener('pointerup', end);
    svg.addEventListener('pointerleave', function (e) { end(e); leave(); });
    svg.addEventListener('dblclick', function () { view = [0, steps]; show(); });
    window.addEventListener('resize', drawLabels);
    show();
  }
})();
)";

}  // namespace REPORT
