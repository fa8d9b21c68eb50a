// The page of `laserprofile serve`: the latest profile with the tools' windows, the tools' table,
// trends and the profile over time, and the editing of the tools. Plain canvas code: a
// 2048-point profile redrawn 30 times a second needs no library.
'use strict';

// The tool kinds, their options and the feature anchors come from the server (/api/kinds),
// described from the program's tool table: a kind added there appears here as it is.
const COLOURS = ['#1f6feb', '#d9480f', '#2f9e44', '#9c36b5', '#e8590c', '#0c8599', '#c2255c', '#5c940d'];
const TREND_KEEP = 2000;  // values per tool in the trend
const HISTORY_ROWS = 200;  // profiles in the profile-over-time image
const EDGE_PX = 6;  // how close to a window's edge a drag resizes it

const $ = (id) => document.getElementById(id);
const state = {
  defs: [],  // the tools' definitions (TOOLS.json objects), the page's truth
  version: -1,
  frame: null,
  frames: 0,
  fpsFrames: 0,
  fpsTime: performance.now(),
  view: null,  // {y0, y1, z0, z1}
  autoView: true,
  ranges: [],  // bounding boxes of the last profiles, for the automatic view  // follows each profile until the user zooms or pans
  trend: {},  // tool name -> {v: [], s: []}
  history: [],  // {y: Float32Array, z: Float32Array}
  drag: null,
  hover: null,
  editing: -1,
  kinds: {},  // name -> {windows, values, pair, options}
  kindOrder: [],
  options: {},  // field -> {label, type, min, aboveMin, choices}
  anchors: ['none'],
  goldenFiles: [],
};

function colour(i) { return COLOURS[i % COLOURS.length]; }
function fmt(v, digits = 4) {
  if (v === null || v === undefined || !Number.isFinite(v)) return '';
  return Math.abs(v) >= 1e5 || (Math.abs(v) < 1e-3 && v !== 0) ? v.toExponential(2) : v.toFixed(digits);
}
// Table values: five significant digits (or as many as asked).
function sig(v, digits = 5) {
  if (v === null || v === undefined || !Number.isFinite(v)) return '';
  return Math.abs(v) >= 1e6 || (Math.abs(v) < 1e-4 && v !== 0) ? v.toExponential(2) : String(Number(v.toPrecision(digits)));
}
function round(v) { return Math.round(v * 1000) / 1000; }

function showMessage(text, error) {
  const m = $('message');
  m.textContent = text;
  m.classList.toggle('hidden', !text);
  m.classList.toggle('error', !!error);
}

async function request(method, url, body) {
  const init = { method, headers: {} };
  if (body !== undefined) {
    init.body = JSON.stringify(body);
    init.headers['Content-Type'] = 'application/json';
  }
  const res = await fetch(url, init);
  let data = {};
  try { data = await res.json(); } catch (e) { data = {}; }
  if (!res.ok) throw new Error(data.error || res.statusText);
  return data;
}

// --- tools ---

async function loadKinds() {
  const k = await request('GET', '/api/kinds');
  state.kinds = Object.fromEntries(k.kinds.map((x) => [x.name, x]));
  state.kindOrder = k.kinds.map((x) => x.name);
  state.options = k.options;
  state.anchors = k.anchors;
  state.goldenFiles = k.goldenFiles || [];
}
function kindOf(name) { return state.kinds[name] || { windows: [], values: [], options: [] }; }

async function loadTools() {
  const t = await request('GET', '/api/tools');
  state.defs = t.tools || [];
  state.noise = t.noise || null;
  showNoise();
  $('source').textContent = t.source || '';
  $('record').classList.toggle('hidden', !t.canRecord);
  $('recordings-bar').classList.toggle('hidden', !t.canRecord);
  if (t.canRecord) listRecordings();
  $('scan-csv').classList.toggle('hidden', !t.storedScan);
  if (t.storedScan && $('scan-panel').classList.contains('hidden')) {
    $('scan-panel').classList.remove('hidden');
    $('topview').src = '/api/scan/topview.png';
    $('scan-line').max = $('scan-line-number').max = t.scanLines - 1;
  }
  $('save').title = t.file ? 'writes ' + t.file : 'start serve with --tools FILE to save';
  renderTable();
}

// Sends the definitions; the next profiles are measured with them.
async function applyTools(defs, note, noise = state.noise) {
  try {
    await request('PUT', '/api/tools', noise ? { tools: defs, noise } : { tools: defs });
    state.defs = defs;
    state.noise = noise;
    renderTable();
    showMessage(note || '', false);
    return true;
  } catch (e) {
    showMessage(e.message, true);
    return false;
  }
}

function toolRow(i) {
  const body = $('tools').tBodies[0];
  return body.rows[i];
}

function renderTable() {
  const body = $('tools').tBodies[0];
  body.textContent = '';
  state.defs.forEach((d, i) => {
    const tr = body.insertRow();
    tr.dataset.tool = d.name;
    const name = tr.insertCell();
    const sw = document.createElement('span');
    sw.className = 'swatch';
    sw.style.background = colour(i);
    name.append(sw, d.name + ' ');
    const kind = document.createElement('small');
    kind.textContent = d.tool + (d.measure ? ' ' + d.measure : '');
    name.append(kind);
    tr.insertCell();
    tr.insertCell();
    const tol = tr.insertCell();
    for (const end of ['min', 'max']) {
      const input = document.createElement('input');
      input.type = 'number';
      input.step = 'any';
      input.className = 'tol-' + end;
      input.placeholder = end;
      input.value = d.tolerance ? d.tolerance[end] : '';
      input.addEventListener('change', () => setTolerance(i));
      tol.append(input);
    }
    for (let k = 0; k < 6; ++k) tr.insertCell();
    const act = tr.insertCell();
    const edit = document.createElement('button');
    edit.textContent = '✎';
    edit.title = 'edit the tool';
    edit.addEventListener('click', () => openEditor(i));
    const del = document.createElement('button');
    del.textContent = '×';
    del.title = 'remove the tool';
    del.addEventListener('click', () => applyTools(state.defs.filter((_, k) => k !== i)));
    act.append(edit, ' ', del);
  });
  if (state.frame) updateTable(state.frame);
}

function setTolerance(i) {
  const tr = toolRow(i);
  const lo = tr.querySelector('.tol-min').value, hi = tr.querySelector('.tol-max').value;
  const defs = structuredClone(state.defs);
  if (lo === '' && hi === '') delete defs[i].tolerance;
  else if (lo === '' || hi === '') return;  // wait for the other end
  else defs[i].tolerance = { min: Number(lo), max: Number(hi) };
  applyTools(defs);
}

function updateTable(f) {
  const byName = new Map(f.tools.map((t) => [t.name, t]));
  state.defs.forEach((d, i) => {
    const tr = toolRow(i);
    const t = byName.get(d.name);
    if (!tr || !t) return;
    const c = tr.cells;
    c[1].textContent = t.status === 'ok' ? sig(t.value) : t.status;
    c[2].textContent = sig(t.sigma, 3);
    c[4].textContent = t.count;
    c[5].textContent = sig(t.mean);
    c[6].textContent = sig(t.sd, 3);
    c[7].textContent = sig(t.cp, 3);
    c[8].textContent = sig(t.cpk, 3);
    c[9].textContent = t.tolerance ? t.outOfTolerance : '';
    const cls = t.status !== 'ok' ? 'none' : !t.tolerance ? '' : t.pass ? 'pass' : 'fail';
    if (tr.className !== cls) tr.className = cls;
  });
}

// --- the job's noise model ---

const NOISE_FIELDS = ['noiseSigma', 'correlatedSigma', 'correlationLength'];
function showNoise() {
  for (const k of NOISE_FIELDS) $('noise-' + k).value = state.noise && state.noise[k] !== undefined ? state.noise[k] : '';
}
function applyNoise(ev) {
  ev.preventDefault();
  const n = {};
  for (const k of NOISE_FIELDS) if ($('noise-' + k).value !== '') n[k] = Number($('noise-' + k).value);
  applyTools(state.defs, Object.keys(n).length ? 'noise model applied' : 'noise model removed',
    Object.keys(n).length ? n : null);
}

// --- the editor ---

function fillSelect(sel, options, value) {
  sel.textContent = '';
  for (const o of options) {
    const opt = document.createElement('option');
    opt.textContent = o;
    sel.append(opt);
  }
  if (value && options.includes(value)) sel.value = value;
}

async function openEditor(i) {
  try { await loadKinds(); } catch (e) { showMessage(e.message, true); }  // the golden files of now
  const form = $('editor');
  state.editing = i;
  const d = i >= 0 ? state.defs[i] : { name: 'tool' + (state.defs.length + 1), tool: 'step' };
  $('editor-title').textContent = i >= 0 ? 'Edit ' + d.name : 'Add a tool';
  form.name.value = d.name;
  fillSelect(form.tool, state.kindOrder, d.tool);
  fillSelect(form.measure, kindOf(form.tool.value).values, d.measure);
  fillAnchors(form.anchor, d.name, d.anchor);
  form.tolMin.value = d.tolerance ? d.tolerance.min : '';
  form.tolMax.value = d.tolerance ? d.tolerance.max : '';
  state.editorDef = d;
  $('editor-options').textContent = '';
  kindChanged();
  form.classList.remove('hidden');
}

// A feature of the line, or a value of another tool: option values "tool:" + the anchor's JSON.
function fillAnchors(sel, self, anchor) {
  sel.textContent = '';
  const add = (value, text) => {
    const opt = document.createElement('option');
    opt.value = value;
    opt.textContent = text;
    sel.append(opt);
  };
  for (const a of state.anchors) add(a, a);
  for (const t of state.defs) {
    if (t.name === self) continue;
    for (const v of kindOf(t.tool).values)
      add('tool:' + JSON.stringify({ tool: t.name, value: v }), t.name + ' ' + v);
  }
  const want = anchor && typeof anchor === 'object'
    ? 'tool:' + JSON.stringify({ tool: anchor.tool, value: anchor.value }) : anchor || 'none';
  if (![...sel.options].some((o) => o.value === want)) add(want, want.replace(/^tool:/, ''));
  sel.value = want;
}

function labelled(text, input) {
  const l = document.createElement('label');
  l.append(text + ' ', input);
  return l;
}

function numberInput(name, value, o = {}) {
  const input = document.createElement('input');
  input.type = 'number';
  input.name = name;
  input.step = o.type === 'integer' ? '1' : 'any';
  if (o.min !== undefined) input.min = o.min;
  input.value = value !== undefined ? value : '';
  return input;
}

// A value the form has no input for (a dimension's pair of features, a point named by tool),
// shown and kept as it is.
function keptInput(name, value) {
  const input = document.createElement('input');
  input.name = name;
  input.disabled = true;
  input.value = JSON.stringify(value);
  input.dataset.keep = input.value;
  return input;
}

// One option of the kind as the description says: empty means the program's default.
function optionInput(field, value) {
  const o = state.options[field] || { label: field, type: 'number' };
  if (value !== null && typeof value === 'object') return labelled(o.label, keptInput(field, value));
  if (o.type === 'number' || o.type === 'integer') return labelled(o.label, numberInput(field, value, o));
  const sel = document.createElement('select');
  sel.name = field;
  const choices = o.type === 'boolean' ? ['true', 'false'] : o.type === 'golden' ? state.goldenFiles.slice() : o.choices || [];
  const shown = value === undefined ? '' : String(value);
  if (shown && !choices.includes(shown)) choices.push(shown);  // as the file names it
  fillSelect(sel, o.type === 'golden' ? choices : ['', ...choices], shown);
  if (o.type === 'golden' && !shown && choices.length) sel.value = choices[0];
  return labelled(o.label, sel);
}

// The windows and options of the chosen kind, with what the tool (or the form) holds.
function kindChanged() {
  const form = $('editor');
  const kind = form.tool.value, k = kindOf(kind), d = state.editorDef || {};
  const values = k.values;
  if (!values.includes(form.measure.value)) fillSelect(form.measure, values);
  const entered = {};
  for (const el of $('editor-options').querySelectorAll('input, select'))
    if (el.value !== '' && !el.dataset.keep) entered[el.name] = el.value;
  const wins = d.tool === kind ? d : defaultWindows(kind);
  const wbox = $('editor-windows');
  wbox.textContent = '';
  for (const n of k.windows) {
    const w = wins[n] || defaultWindows(kind)[n];
    if (!Array.isArray(w)) { wbox.append(labelled(n, keptInput('win-' + n, w))); continue; }
    const span = document.createElement('span');
    span.append(numberInput('win-' + n + '-0', w[0]), ' to ', numberInput('win-' + n + '-1', w[1]));
    wbox.append(labelled(n, span));
  }
  const obox = $('editor-options');
  obox.textContent = '';
  for (const f of k.options) {
    const own = d.tool === kind || typeof d[f] !== 'object' ? d[f] : undefined;  // not another kind's pair
    obox.append(optionInput(f, entered[f] !== undefined ? entered[f] : own));
  }
}

// New windows side by side in the middle of the view.
function defaultWindows(kind) {
  const v = state.view || { y0: 0, y1: 100 };
  const names = kindOf(kind).windows;
  const span = (v.y1 - v.y0) / (3 * names.length + 1);
  const w = {};
  names.forEach((n, k) => {
    const lo = v.y0 + (v.y1 - v.y0) / 3 + k * 1.5 * span;
    w[n] = [round(lo), round(lo + span)];
  });
  return w;
}

function submitEditor(ev) {
  ev.preventDefault();
  const form = $('editor');
  const i = state.editing;
  const old = i >= 0 ? state.defs[i] : null;
  const kind = form.tool.value, k = kindOf(kind);
  const d = { name: form.name.value, tool: kind };
  // Fields the form does not know stay as they were; those of another kind go with it.
  const known = new Set(['name', 'tool', 'measure', 'anchor', 'tolerance', ...Object.keys(state.options),
    ...Object.values(state.kinds).flatMap((x) => x.windows)]);
  if (old) for (const [f, v] of Object.entries(old)) if (!known.has(f)) d[f] = v;
  for (const n of k.windows) {
    const kept = form.elements['win-' + n];
    if (kept) { d[n] = JSON.parse(kept.dataset.keep); continue; }
    const w = [0, 1].map((e) => Number(form.elements['win-' + n + '-' + e].value));
    d[n] = w[0] <= w[1] ? w : w.reverse();
  }
  if (form.measure.value !== k.values[0]) d.measure = form.measure.value;
  const anchor = form.anchor.value;
  if (anchor.startsWith('tool:')) d.anchor = JSON.parse(anchor.slice(5));
  else if (anchor !== 'none') d.anchor = anchor;
  if (form.tolMin.value !== '' || form.tolMax.value !== '')
    d.tolerance = { min: Number(form.tolMin.value), max: Number(form.tolMax.value) };
  for (const f of k.options) {
    const el = form.elements[f], v = el.value, t = (state.options[f] || {}).type;
    if (el.dataset.keep) { d[f] = JSON.parse(el.dataset.keep); continue; }
    if (v === '') continue;
    d[f] = t === 'boolean' ? v === 'true' : t === 'choice' || t === 'golden' ? v : Number(v);
  }
  const defs = structuredClone(state.defs);
  if (i >= 0) defs[i] = d; else defs.push(d);
  applyTools(defs).then((ok) => { if (ok) form.classList.add('hidden'); });
}

// --- the live profile ---

const canvas = $('profile');
const ctx = canvas.getContext('2d');
const PAD = { l: 58, r: 12, t: 12, b: 30 };

// The automatic view holds the profiles of the last two seconds, so that it does not jump with
// every part that passes.
const FIT_FRAMES = 60;
function fitView(f) {
  const y = f.profile.y, z = f.profile.z;
  if (y.length) {
    let y0 = Infinity, y1 = -Infinity, z0 = Infinity, z1 = -Infinity;
    for (let k = 0; k < y.length; ++k) {
      if (y[k] < y0) y0 = y[k];
      if (y[k] > y1) y1 = y[k];
      if (z[k] < z0) z0 = z[k];
      if (z[k] > z1) z1 = z[k];
    }
    state.ranges.push({ y0, y1, z0, z1 });
    if (state.ranges.length > FIT_FRAMES) state.ranges.shift();
  }
  if (!state.ranges.length) return;
  const r = state.ranges.reduce((a, b) => ({ y0: Math.min(a.y0, b.y0), y1: Math.max(a.y1, b.y1), z0: Math.min(a.z0, b.z0), z1: Math.max(a.z1, b.z1) }));
  const dz = Math.max(r.z1 - r.z0, 1e-3), dy = Math.max(r.y1 - r.y0, 1e-3);
  state.view = { y0: r.y0 - 0.02 * dy, y1: r.y1 + 0.02 * dy, z0: r.z0 - 0.1 * dz, z1: r.z1 + 0.1 * dz };
}

// Backing store at the device's pixels; the height attribute is the height in CSS pixels.
function sizeCanvas(c) {
  if (!c.dataset.h) c.dataset.h = c.height;
  const w = Math.round(c.clientWidth * devicePixelRatio), h = Math.round(c.dataset.h * devicePixelRatio);
  if (c.width !== w || c.height !== h) { c.width = w; c.height = h; c.style.height = c.dataset.h + 'px'; }
}

function px(y) { const v = state.view; return PAD.l + (y - v.y0) / (v.y1 - v.y0) * (canvas.width - PAD.l - PAD.r); }
function py(z) { const v = state.view; return canvas.height - PAD.b - (z - v.z0) / (v.z1 - v.z0) * (canvas.height - PAD.t - PAD.b); }
function dataY(x) { const v = state.view; return v.y0 + (x - PAD.l) / (canvas.width - PAD.l - PAD.r) * (v.y1 - v.y0); }
function dataZ(y) { const v = state.view; return v.z0 + (canvas.height - PAD.b - y) / (canvas.height - PAD.t - PAD.b) * (v.z1 - v.z0); }

function ticks(a, b, n) {
  const step0 = (b - a) / n, mag = Math.pow(10, Math.floor(Math.log10(step0)));
  const step = [1, 2, 5, 10].map((m) => m * mag).find((s) => s >= step0);
  const out = [];
  for (let t = Math.ceil(a / step) * step; t <= b; t += step) out.push(t);
  return { out, step };
}

// The windows as drawn (placed by this line's anchor), with the drag's preview.
function placedWindows(t, i) {
  const w = t.windows.map((x) => x.slice());
  const d = state.drag;
  if (d && d.tool === i && d.moved) {
    const x = w[d.win];
    if (d.mode !== 'hi') x[0] = d.orig[0] + d.delta;
    if (d.mode !== 'lo') x[1] = d.orig[1] + d.delta;
    if (x[0] > x[1]) x.reverse();
  }
  return w;
}

// The profile shown: a stored scan's line when one is picked, else the latest.
function shown() { return state.pausedFrame || state.frame; }

function drawProfile() {
  const f = shown();
  sizeCanvas(canvas);
  const W = canvas.width, H = canvas.height, dpr = devicePixelRatio;
  ctx.clearRect(0, 0, W, H);
  ctx.fillStyle = '#fff';
  ctx.fillRect(0, 0, W, H);
  if (!f || !state.view) return;
  const v = state.view;
  ctx.font = `${11 * dpr}px system-ui, sans-serif`;
  // Grid and axes.
  ctx.strokeStyle = '#eef0f3';
  ctx.fillStyle = '#6b7382';
  ctx.lineWidth = 1;
  const ty = ticks(v.y0, v.y1, 10), tz = ticks(v.z0, v.z1, 6);
  ctx.textAlign = 'center';
  for (const t of ty.out) {
    ctx.beginPath(); ctx.moveTo(px(t), PAD.t); ctx.lineTo(px(t), H - PAD.b); ctx.stroke();
    ctx.fillText(fmt(t, ty.step < 1 ? 2 : 0), px(t), H - PAD.b + 14 * dpr);
  }
  ctx.textAlign = 'right';
  for (const t of tz.out) {
    ctx.beginPath(); ctx.moveTo(PAD.l, py(t)); ctx.lineTo(W - PAD.r, py(t)); ctx.stroke();
    ctx.fillText(fmt(t, tz.step < 1 ? 2 : 0), PAD.l - 4, py(t) + 4);
  }
  ctx.save();
  ctx.beginPath();
  ctx.rect(PAD.l, PAD.t, W - PAD.l - PAD.r, H - PAD.t - PAD.b);
  ctx.clip();
  // The tools' windows under the profile.
  f.tools.forEach((t, i) => {
    const c = colour(state.defs.findIndex((d) => d.name === t.name));
    placedWindows(t, i).forEach((w) => {
      ctx.fillStyle = c + '22';
      ctx.fillRect(px(w[0]), PAD.t, px(w[1]) - px(w[0]), H - PAD.t - PAD.b);
      ctx.strokeStyle = c + '99';
      ctx.strokeRect(px(w[0]), PAD.t, px(w[1]) - px(w[0]), H - PAD.t - PAD.b);
    });
  });
  // The profile: one path, gaps where points are missing.
  const y = f.profile.y, z = f.profile.z;
  const gap = 3 * (y.length > 1 ? (y[y.length - 1] - y[0]) / (y.length - 1) : 1);
  ctx.strokeStyle = '#1d2330';
  ctx.lineWidth = 1.2 * dpr;
  ctx.beginPath();
  for (let k = 0; k < y.length; ++k) {
    if (k === 0 || y[k] - y[k - 1] > gap) ctx.moveTo(px(y[k]), py(z[k]));
    else ctx.lineTo(px(y[k]), py(z[k]));
  }
  ctx.stroke();
  // Fits, edges, and the values at each tool's windows.
  f.tools.forEach((t, i) => {
    const c = colour(state.defs.findIndex((d) => d.name === t.name));
    ctx.strokeStyle = c;
    ctx.lineWidth = 1.5 * dpr;
    for (const l of t.lines) {
      ctx.beginPath(); ctx.moveTo(px(l[0]), py(l[1])); ctx.lineTo(px(l[2]), py(l[3])); ctx.stroke();
    }
    if (t.circle) {
      const [yc, zc, r] = t.circle;
      ctx.beginPath();
      ctx.ellipse(px(yc), py(zc), Math.abs(px(yc + r) - px(yc)), Math.abs(py(zc + r) - py(zc)), 0, 0, 2 * Math.PI);
      ctx.stroke();
    }
    ctx.fillStyle = c;
    for (const m of t.marks) { ctx.beginPath(); ctx.arc(px(m[0]), py(m[1]), 3.5 * dpr, 0, 2 * Math.PI); ctx.fill(); }
    const w = placedWindows(t, i);
    if (w.length) {
      const label = t.name + ' ' + (t.value !== null ? fmt(t.value) + ' ± ' + fmt(t.sigma) : t.status);
      ctx.textAlign = 'left';
      ctx.fillStyle = t.tolerance && t.status === 'ok' && !t.pass ? '#b42318' : c;
      ctx.fillText(label, px(w[0][0]) + 3, PAD.t + (12 + 13 * i) * dpr);
    }
  });
  // The features the extractors found.
  ctx.fillStyle = '#c92a2a';
  ctx.textAlign = 'center';
  f.features.forEach((p, k) => {
    const x = px(p.y), yy = py(p.z), lift = (k % 2) * 12 * dpr;  // neighbours' names apart
    ctx.beginPath(); ctx.moveTo(x, yy - 4 * dpr); ctx.lineTo(x - 4 * dpr, yy - 11 * dpr); ctx.lineTo(x + 4 * dpr, yy - 11 * dpr); ctx.fill();
    ctx.fillText(p.name, x, yy - 14 * dpr - lift);
  });
  ctx.restore();
  ctx.strokeStyle = '#9aa1ad';
  ctx.strokeRect(PAD.l, PAD.t, W - PAD.l - PAD.r, H - PAD.t - PAD.b);
  ctx.fillStyle = '#6b7382';
  ctx.textAlign = 'right';
  ctx.fillText('y', W - PAD.r, H - 4);
  ctx.textAlign = 'left';
  ctx.fillText('z', 4, PAD.t + 8);
}

// The window under canvas point (x, y): {tool, win, mode} or null.
function hitWindow(x) {
  const f = shown();
  if (!f) return null;
  for (let i = f.tools.length - 1; i >= 0; --i) {
    const w = f.tools[i].windows;
    for (let k = 0; k < w.length; ++k) {
      const a = px(w[k][0]), b = px(w[k][1]);
      // A narrow window keeps its middle half for moving.
      const edge = Math.min(EDGE_PX * devicePixelRatio, (b - a) / 4);
      if (Math.abs(x - a) <= edge) return { tool: i, win: k, mode: 'lo' };
      if (Math.abs(x - b) <= edge) return { tool: i, win: k, mode: 'hi' };
      if (x > a && x < b) return { tool: i, win: k, mode: 'move' };
    }
  }
  return null;
}

function canvasPoint(ev) {
  const r = canvas.getBoundingClientRect();
  return { x: (ev.clientX - r.left) * canvas.width / r.width, y: (ev.clientY - r.top) * canvas.height / r.height };
}

canvas.addEventListener('mousedown', (ev) => {
  if (!state.view) return;
  const p = canvasPoint(ev);
  const hit = hitWindow(p.x);
  if (hit) {
    const t = shown().tools[hit.tool];
    state.drag = { ...hit, name: t.name, startY: dataY(p.x), orig: t.windows[hit.win].slice(), delta: 0, moved: false };
  } else {
    state.drag = { pan: true, x: p.x, y: p.y, view: { ...state.view } };
  }
  ev.preventDefault();
});

window.addEventListener('mousemove', (ev) => {
  const p = canvasPoint(ev);
  const d = state.drag;
  if (d && d.pan) {
    const v = d.view, sx = (v.y1 - v.y0) / (canvas.width - PAD.l - PAD.r), sz = (v.z1 - v.z0) / (canvas.height - PAD.t - PAD.b);
    const dy = (p.x - d.x) * sx, dz = (p.y - d.y) * sz;
    state.view = { y0: v.y0 - dy, y1: v.y1 - dy, z0: v.z0 + dz, z1: v.z1 + dz };
    state.autoView = false;
  } else if (d) {
    d.delta = dataY(p.x) - d.startY;
    d.moved = d.moved || Math.abs(d.delta) > 0;
  }
  if (state.view && ev.target === canvas) {
    state.hover = p;
    $('readout').textContent = `y ${fmt(dataY(p.x), 3)}  z ${fmt(dataZ(p.y), 3)}`;
    const hit = d ? null : hitWindow(p.x);
    canvas.style.cursor = d && d.pan ? 'grabbing' : hit ? (hit.mode === 'move' ? 'move' : 'ew-resize') : 'crosshair';
  }
});

window.addEventListener('mouseup', () => {
  const d = state.drag;
  state.drag = null;
  if (!d || d.pan || !d.moved) return;
  // The definition moves by the same amount: anchored windows stay relative to their anchor.
  const i = state.defs.findIndex((x) => x.name === d.name);
  if (i < 0) return;
  const defs = structuredClone(state.defs);
  const field = kindOf(defs[i].tool).windows[d.win];
  if (!Array.isArray(defs[i][field])) return;  // a point named by tool: it moves with that tool
  const w = defs[i][field].slice();
  if (d.mode !== 'hi') w[0] = round(w[0] + d.delta);
  if (d.mode !== 'lo') w[1] = round(w[1] + d.delta);
  if (w[0] > w[1]) w.reverse();
  defs[i][field] = w;
  applyTools(defs, `${d.name}: ${field} [${w[0]}, ${w[1]}]`).then(() => { if (state.pausedFrame) showScanLine(state.pausedFrame.line); });
});

canvas.addEventListener('wheel', (ev) => {
  if (!state.view) return;
  ev.preventDefault();
  const p = canvasPoint(ev), k = Math.exp(ev.deltaY * 0.001), v = state.view;
  const cy = dataY(p.x), cz = dataZ(p.y);
  const zy = ev.shiftKey ? 1 : k;
  state.autoView = false;
  state.view = { y0: cy + (v.y0 - cy) * zy, y1: cy + (v.y1 - cy) * zy, z0: cz + (v.z0 - cz) * k, z1: cz + (v.z1 - cz) * k };
}, { passive: false });
function autoFit() {
  state.autoView = true;
  state.ranges = [];
  if (shown()) fitView(shown());
}
canvas.addEventListener('dblclick', autoFit);
$('fit').addEventListener('click', autoFit);

// --- trends and the profile over time ---

function addTrend(f) {
  for (const t of f.tools) {
    let tr = state.trend[t.name];
    if (!tr) tr = state.trend[t.name] = { v: [], s: [] };
    tr.v.push(...t.trend.value);
    tr.s.push(...t.trend.sigma);
    if (tr.v.length > TREND_KEEP) { tr.v.splice(0, tr.v.length - TREND_KEEP); tr.s.splice(0, tr.s.length - TREND_KEEP); }
  }
}

function trendCanvas(name) {
  let c = document.querySelector(`canvas[data-trend="${CSS.escape(name)}"]`);
  if (!c) {
    const box = document.createElement('div');
    box.className = 'trend';
    const label = document.createElement('div');
    label.className = 'label';
    c = document.createElement('canvas');
    c.width = 600; c.height = 90;
    c.dataset.trend = name;
    box.append(label, c);
    $('trends').append(box);
  }
  return c;
}

function drawTrends() {
  const f = state.frame;
  if (!f) return;
  const names = new Set(f.tools.map((t) => t.name));
  document.querySelectorAll('canvas[data-trend]').forEach((c) => { if (!names.has(c.dataset.trend)) c.parentElement.remove(); });
  f.tools.forEach((t) => {
    const c = trendCanvas(t.name);
    sizeCanvas(c);
    const g = c.getContext('2d'), W = c.width, H = c.height, dpr = devicePixelRatio;
    const tr = state.trend[t.name] || { v: [], s: [] };
    c.previousSibling.textContent = `${t.name}: last ${tr.v.length} lines, ±σ band` + (t.tolerance ? `, tolerance [${t.tolerance[0]}, ${t.tolerance[1]}]` : '');
    g.fillStyle = '#fff'; g.fillRect(0, 0, W, H);
    // The scale leaves out the wildest 1 % of the values, as trend.png does.
    const sorted = tr.v.filter((x) => x !== null).sort((a, b) => a - b);
    if (!sorted.length) return;
    let lo = sorted[Math.floor(0.005 * (sorted.length - 1))], hi = sorted[Math.ceil(0.995 * (sorted.length - 1))];
    if (t.tolerance) { lo = Math.min(lo, t.tolerance[0]); hi = Math.max(hi, t.tolerance[1]); }
    const m = (hi - lo) * 0.1 || 1e-3; lo -= m; hi += m;
    const X = (k) => 52 * dpr + k / Math.max(TREND_KEEP - 1, 1) * (W - 56 * dpr), Y = (v) => H - 4 - (v - lo) / (hi - lo) * (H - 8);
    g.font = `${10 * dpr}px system-ui`; g.fillStyle = '#6b7382'; g.textAlign = 'right';
    g.fillText(sig(hi, 4), 48 * dpr, 12 * dpr); g.fillText(sig(lo, 4), 48 * dpr, H - 4);
    if (t.tolerance) {
      g.fillStyle = '#2f9e4418';
      g.fillRect(X(0), Y(t.tolerance[1]), W, Y(t.tolerance[0]) - Y(t.tolerance[1]));
      g.strokeStyle = '#2f9e44'; g.setLineDash([4, 3]);
      for (const b of t.tolerance) { g.beginPath(); g.moveTo(X(0), Y(b)); g.lineTo(W, Y(b)); g.stroke(); }
      g.setLineDash([]);
    }
    g.save();
    g.beginPath();
    g.rect(X(0), 0, W, H);
    g.clip();
    g.fillStyle = '#1f6feb30';
    g.beginPath();
    for (let k = 0; k < tr.v.length; ++k) if (tr.v[k] !== null) g.rect(X(k), Y(tr.v[k] + tr.s[k]), Math.max(1, X(1) - X(0)), Y(tr.v[k] - tr.s[k]) - Y(tr.v[k] + tr.s[k]) + 1);
    g.fill();
    g.strokeStyle = '#1f6feb'; g.lineWidth = dpr;
    g.beginPath();
    let open = false;
    for (let k = 0; k < tr.v.length; ++k) {
      if (tr.v[k] === null) { open = false; continue; }
      if (open) g.lineTo(X(k), Y(tr.v[k])); else g.moveTo(X(k), Y(tr.v[k]));
      open = true;
    }
    g.stroke();
    g.restore();
  });
}

function drawHistory() {
  const c = $('history');
  sizeCanvas(c);
  const g = c.getContext('2d'), W = c.width, H = c.height;
  g.fillStyle = '#fff'; g.fillRect(0, 0, W, H);
  const v = state.view, f = state.frame;
  if (!v || !state.history.length) return;
  const img = g.createImageData(W, H);
  const rows = state.history.length, rowH = H / HISTORY_ROWS;
  for (let r = 0; r < rows; ++r) {
    const p = state.history[r];
    const y0 = Math.floor(H - (rows - r) * rowH), y1 = Math.floor(H - (rows - r - 1) * rowH);
    for (let k = 0; k < p.y.length; ++k) {
      const x = Math.round(px(p.y[k]));
      if (x < 0 || x >= W) continue;
      const t = Math.min(1, Math.max(0, (p.z[k] - v.z0) / (v.z1 - v.z0)));
      // Low to high: dark blue, teal, yellow.
      const R = 255 * Math.min(1, 2 * t * t), G = 40 + 200 * t, B = 120 + 100 * (1 - t) - 80 * t * t;
      for (let yy = Math.max(0, y0); yy < Math.min(H, Math.max(y1, y0 + 1)); ++yy) {
        const o = 4 * (yy * W + x);
        img.data[o] = R; img.data[o + 1] = G; img.data[o + 2] = B; img.data[o + 3] = 255;
      }
    }
  }
  g.putImageData(img, 0, 0);
  if (!f) return;
  f.tools.forEach((t) => {
    g.strokeStyle = colour(state.defs.findIndex((d) => d.name === t.name));
    for (const w of t.windows) for (const e of w) { g.beginPath(); g.moveTo(px(e), 0); g.lineTo(px(e), H); g.stroke(); }
  });
}

// --- the event stream ---

// The profile comes as little-endian single-precision floats in base64 (cheap to write at the
// server, cheaper to read here than text numbers).
function floats(b64, n) {
  const bin = atob(b64), bytes = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; ++i) bytes[i] = bin.charCodeAt(i);
  const view = new DataView(bytes.buffer), out = new Float32Array(n);
  for (let i = 0; i < n; ++i) out[i] = view.getFloat32(4 * i, true);
  return out;
}
function decodeProfile(f) {
  f.profile = { y: floats(f.profile.y, f.profile.n), z: floats(f.profile.z, f.profile.n) };
  return f;
}

function onFrame(f) {
  decodeProfile(f);
  const replaying = f.replay ? f.replay.file : null;
  if (replaying !== state.replaying) {  // another run: its own trends and history
    state.replaying = replaying;
    state.trend = {};
    state.history = [];
    state.ranges = [];
    if (state.recordingsSeen) listRecordings();
  }
  if (!state.pausedFrame && (!state.view || state.autoView)) fitView(f);
  if (f.toolsVersion !== state.version) {
    state.version = f.toolsVersion;
    state.trend = {};
  }
  state.frame = f;
  if (!state.frames) state.firstFrameMs = performance.now();  // since navigation began
  state.frames += 1;
  state.fpsFrames += 1;
  addTrend(f);
  state.history.push({ y: f.profile.y, z: f.profile.z });
  if (state.history.length > HISTORY_ROWS) state.history.shift();
  $('frame-count').textContent = state.frames;
  $('line').textContent = f.line;
  $('lines').textContent = f.lines;
  $('rate').textContent = f.seconds > 0 ? Math.round(f.lines / f.seconds) : 0;
  const now = performance.now();
  if (now - state.fpsTime > 1000) {
    $('fps').textContent = Math.round(state.fpsFrames * 1000 / (now - state.fpsTime));
    state.fpsFrames = 0;
    state.fpsTime = now;
  }
  const rec = $('record');
  if (state.recording && !f.recording) listRecordings();
  state.recording = f.recording;
  rec.classList.toggle('on', f.recording);
  rec.textContent = f.recording ? 'Stop recording' : 'Record';
  rec.title = f.recordingFile || '';
  if (f.ended) showMessage('The source has ended: the last profile is shown.', false);
  showReplay(f);
  updateTable(state.pausedFrame ? mergePaused(f) : f);
}

// The live statistics with the picked line's own value, status and pass.
function mergePaused(f) {
  const p = new Map(state.pausedFrame.tools.map((t) => [t.name, t]));
  return { ...f, tools: f.tools.map((t) => p.has(t.name) ? { ...t, value: p.get(t.name).value, sigma: p.get(t.name).sigma, status: p.get(t.name).status, pass: p.get(t.name).pass } : t) };
}
function updateTableFrom() { if (state.frame) updateTable(mergePaused(state.frame)); }

function frameLoop() {
  drawProfile();
  drawTrends();
  drawHistory();
  requestAnimationFrame(frameLoop);
}

function connect() {
  const es = new EventSource('/api/events');
  es.onmessage = (ev) => onFrame(JSON.parse(ev.data));
}

// --- recordings ---

async function listRecordings(quiet) {
  try {
    const r = await request('GET', '/api/recordings');
    state.recordingsSeen = true;
    const sel = $('recordings'), was = sel.value;
    sel.textContent = '';
    for (const e of r.recordings) {
      const opt = document.createElement('option');
      opt.value = e.name;
      opt.textContent = `${e.name} (${e.lines} profiles)`;
      sel.append(opt);
    }
    if ([...sel.options].some((o) => o.value === was)) sel.value = was;
    $('replay').disabled = !r.recordings.length;
  } catch (e) { if (!quiet) showMessage(e.message, true); }
}

function showReplay(f) {
  $('replay-state').classList.toggle('hidden', !f.replay);
  if (!f.replay) return;
  $('replay-file').textContent = f.replay.file;
  $('replay-progress').textContent = `${f.line + 1} / ${f.replay.lines}`;
  $('replay-rate-shown').textContent = f.replay.rate > 0 ? f.replay.rate + ' lines/s' : 'full speed';
}

$('replay').addEventListener('click', async () => {
  try {
    await request('POST', '/api/replay', { file: $('recordings').value, rate: Number($('replay-rate').value) });
    showMessage('', false);
  } catch (e) { showMessage(e.message, true); }
});
$('replay-live').addEventListener('click', async () => {
  try { await request('POST', '/api/live'); } catch (e) { showMessage(e.message, true); }
});
// Files put into the folder meanwhile show within seconds (not while the list is being chosen from).
setInterval(() => {
  if (state.recordingsSeen && document.activeElement !== $('recordings')) listRecordings(true);
}, 5000);

// --- the stored scan ---

async function showScanLine(n, column) {
  try {
    const f = decodeProfile(await request('GET', '/api/scan/line?' + (column !== undefined ? 'column=' + column : 'n=' + n)));
    $('scan-line').value = $('scan-line-number').value = f.line;
    const first = !state.pausedFrame;
    state.pausedFrame = f;
    if (first || state.autoView) { state.ranges = []; fitView(f); }
    $('live').classList.remove('hidden');
    updateTableFrom(f);
  } catch (e) { showMessage(e.message, true); }
}
function pickLine(v) {
  if (!/^\d+$/.test(String(v)) || Number(v) > Number($('scan-line').max)) return;
  $('scan-line').value = $('scan-line-number').value = v;
  showScanLine(v);
}
$('scan-line').addEventListener('input', (ev) => pickLine(ev.target.value));
// A click on the top view picks the line under it (columns run along the lines).
$('topview').addEventListener('click', (ev) => {
  const img = ev.target;
  showScanLine(undefined, Math.floor(ev.offsetX * img.naturalWidth / img.clientWidth));
});
$('scan-line-number').addEventListener('change', (ev) => pickLine(ev.target.value));
$('live').addEventListener('click', () => {
  state.pausedFrame = null;
  state.ranges = [];
  $('live').classList.add('hidden');
});

$('editor').addEventListener('submit', submitEditor);
$('noise').addEventListener('submit', applyNoise);
$('editor').tool.addEventListener('change', kindChanged);
$('editor-cancel').addEventListener('click', () => $('editor').classList.add('hidden'));
$('add-tool').addEventListener('click', () => openEditor(-1));
$('save').addEventListener('click', async () => {
  try {
    const r = await request('POST', '/api/save');
    showMessage('saved ' + r.saved, false);
  } catch (e) { showMessage(e.message, true); }
});
$('reload').addEventListener('click', async () => {
  try {
    await request('POST', '/api/reload');
    await loadTools();
    showMessage('reloaded', false);
  } catch (e) { showMessage(e.message, true); }
});
$('record').addEventListener('click', async () => {
  try {
    await request('POST', '/api/record', { on: !(state.frame && state.frame.recording) });
  } catch (e) { showMessage(e.message, true); }
});

Promise.all([loadKinds(), loadTools()]).then(connect, (e) => showMessage(e.message, true));
requestAnimationFrame(frameLoop);
