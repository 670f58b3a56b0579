// The live page: draws the phone's frames, sends its keys and the world's
// actions as lines of the script language, and shows the timeline. The
// token comes from the URL's fragment, which the browser never sends.
'use strict';

const token = decodeURIComponent(location.hash.slice(1));
const $ = (id) => document.getElementById(id);
const screen = $('screen');
const ctx = screen.getContext('2d', { willReadFrequently: true });
const counterNames = ['messages', 'friends', 'events', 'photos', 'videos', 'groups'];
let soundOn = false;
let lastBuzzes = 0;
let stopped = false;

function api(path, options = {}) {
  const headers = Object.assign({ Authorization: 'Bearer ' + token }, options.headers || {});
  return fetch(path, Object.assign({}, options, { headers, cache: 'no-store' }));
}

async function post(path, body) {
  const res = await api(path, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
  let reply = {};
  try { reply = await res.json(); } catch (e) { reply = { error: 'no answer' }; }
  return { ok: res.ok, status: res.status, reply };
}

// One action line; its refusal, if any, shows in `reasonEl` (or the action's own place).
async function act(line, reasonEl) {
  const r = await post('/api/action', { line });
  const el = reasonEl || $('action-reason');
  el.textContent = r.ok ? '' : r.reply.error || ('refused (' + r.status + ')');
  return r;
}

function clock(body) { return post('/api/clock', body); }

// ---- the screen
let frameBusy = false, framePending = false;
async function fetchFrame() {
  if (frameBusy) { framePending = true; return; }
  frameBusy = true;
  try {
    const res = await api('/api/screen.png');
    if (res.ok) {
      const bitmap = await createImageBitmap(await res.blob());
      ctx.drawImage(bitmap, 0, 0);
      bitmap.close();
      screen.dataset.frames = String(Number(screen.dataset.frames || 0) + 1);
      document.dispatchEvent(new Event('qm-frame'));
    }
  } catch (e) { /* the next frame tries again */ }
  frameBusy = false;
  if (framePending) { framePending = false; fetchFrame(); }
}


// ---- keys
document.querySelectorAll('#keypad button').forEach((b) => {
  b.addEventListener('click', () => pressKey(b.dataset.key));
});
const keyboard = {
  F1: 'left-soft', '[': 'left-soft', F2: 'right-soft', ']': 'right-soft',
  ArrowUp: 'up', ArrowDown: 'down', ArrowLeft: 'left', ArrowRight: 'right', Enter: 'enter',
  F3: 'green', Insert: 'green', F4: 'red', Escape: 'red', '*': 'star', '#': 'hash',
};
for (let d = 0; d <= 9; d++) keyboard[String(d)] = 'digit-' + d;
// Keys typed into a field are the field's; every other key on the page is
// the phone's, also with a button or a select focused. A select changes by
// click only, so a key never changes a drive behind the user's back.
function typingInto(t) {
  if (!t) return false;
  if (t.tagName === 'TEXTAREA' || t.isContentEditable) return true;
  return t.tagName === 'INPUT' && !['button', 'checkbox', 'radio', 'submit', 'reset'].includes(t.type);
}
document.addEventListener('keydown', (e) => {
  const t = e.target;
  if (typingInto(t)) return;
  if (t && t.tagName === 'SELECT' && e.key !== 'Tab') e.preventDefault();
  const key = keyboard[e.key];
  if (!key || e.ctrlKey || e.altKey || e.metaKey) return;
  e.preventDefault();
  const b = document.querySelector('#keypad button[data-key="' + key + '"]');
  if (b) { b.classList.add('pressed'); setTimeout(() => b.classList.remove('pressed'), 120); }
  pressKey(key);
});

// While the clock is paused a key waits for it: the page says so until the
// clock moves on.
let queuedKeys = [];
let queuedAt = null;
let lastState = null;
function pressKey(key) {
  act('key ' + key).then((r) => {
    if (!r.ok || !lastState || !lastState.paused) return;
    if (!queuedKeys.length) queuedAt = lastState.tick;
    queuedKeys.push(key);
    showQueuedKeys();
  });
}
function showQueuedKeys() {
  const el = $('keys-queued');
  el.hidden = queuedKeys.length === 0;
  el.textContent = 'Queued until the clock runs: ' + queuedKeys.join(', ');
}

// ---- the clock
$('clock-pause').addEventListener('click', () => clock({ pause: true }));
$('clock-resume').addEventListener('click', () => clock({ pause: false }));
document.querySelectorAll('button.speed').forEach((b) => {
  b.addEventListener('click', () => clock({ speed: b.dataset.speed }));
});
$('clock-minute').addEventListener('click', () => clock({ advance: '1m' }));
$('clock-next-timer').addEventListener('click', async () => {
  const r = await clock({ to: 'next-timer' });
  $('action-reason').textContent = r.ok ? '' : r.reply.error;
});
// Run to a point: at full speed, then paused; a pause ends it early.
async function runTo(body) {
  const r = await clock(body);
  $('run-reason').textContent = r.ok ? '' : r.reply.error;
}
$('run-for-go').addEventListener('click', () => runTo({ run: $('run-for').value.trim() }));
$('run-for').addEventListener('keydown', (e) => { if (e.key === 'Enter') runTo({ run: $('run-for').value.trim() }); });
document.querySelectorAll('button[data-until]').forEach((b) => {
  b.addEventListener('click', () => runTo({ until: b.dataset.until }));
});

// ---- rewind: the run goes back, and stands paused there
// Times the slider and the field give are from the run's start ("05:00",
// "1h30m"); the phone comes back as it was then, and the timeline with it.
function clockText(seconds) {
  const m = Math.floor(seconds / 60), s = seconds % 60;
  return String(m).padStart(2, '0') + ':' + String(s).padStart(2, '0');
}
async function rewind(to) {
  $('rewind-reason').textContent = '';
  const r = await clock({ rewind: to });
  $('rewind-reason').textContent = r.ok ? '' : r.reply.error || ('refused (' + r.status + ')');
}
const slider = $('rewind-slider');
let sliding = false;
slider.addEventListener('input', () => { sliding = true; $('rewind-slider-time').textContent = clockText(Number(slider.value)); });
slider.addEventListener('change', () => { sliding = false; rewind(clockText(Number(slider.value))); });
$('rewind-go').addEventListener('click', () => rewind($('rewind-to').value.trim()));
$('rewind-to').addEventListener('keydown', (e) => { if (e.key === 'Enter') rewind($('rewind-to').value.trim()); });
$('rewind-step').addEventListener('click', () => rewind('-1 event'));
function showRewind(s) {
  // Whole seconds: the slider goes back to a second's first tick.
  const seconds = Math.floor(s.tick * 6 / 1300);
  slider.max = String(seconds);
  if (!sliding) {
    slider.value = String(seconds);
    $('rewind-slider-time').textContent = clockText(seconds);
  }
  const r = s.rewinding;
  $('rewind-state').textContent = r ? 'going back to ' + r.to + (r.at ? ' (the copy is at ' + r.at + ')' : '') + '…' : '';
}

// ---- the world
document.querySelectorAll('button[data-line]').forEach((b) => {
  b.addEventListener('click', () => act(b.dataset.line));
});
document.querySelectorAll('select.drive').forEach((s) => {
  s.addEventListener('change', () => {
    act('drive ' + s.dataset.drive + ' ' + s.value);
    // The keys are the phone's again at once.
    s.blur();
  });
});
$('ipc-send').addEventListener('click', () => act('ipc ' + $('ipc').value));
$('fault-apply').addEventListener('click', () => {
  const n = $('fault-count').value.trim();
  act('peer fault ' + $('fault').value + (n ? ' ' + n : ''));
});
$('action-send').addEventListener('click', () => act($('action-line').value));
$('action-line').addEventListener('keydown', (e) => { if (e.key === 'Enter') act($('action-line').value); });

function peerRows() {
  const body = $('peer-rows');
  for (const name of counterNames) {
    const tr = document.createElement('tr');
    tr.innerHTML = '<td>' + name + '</td><td class="value" id="peer-' + name + '">&ndash;</td>' +
      '<td><input type="number" min="0" id="peer-' + name + '-value"></td>' +
      '<td><button id="peer-' + name + '-set">set</button></td>' +
      '<td><button id="peer-' + name + '-plus">+1</button></td>';
    body.appendChild(tr);
    tr.querySelector('#peer-' + name + '-set').addEventListener('click', () => {
      act('peer counters ' + name + '=' + $('peer-' + name + '-value').value.trim());
    });
    tr.querySelector('#peer-' + name + '-plus').addEventListener('click', () => act('peer counters ' + name + '=+1'));
  }
}
peerRows();

// ---- state
function showState(s) {
  lastState = s;
  if (queuedKeys.length && (!s.paused || s.tick !== queuedAt)) { queuedKeys = []; showQueuedKeys(); }
  $('running-to').hidden = !s.running_to;
  $('running-to').textContent = s.running_to ? 'running at full speed to ' + s.running_to + '…' : '';
  document.dispatchEvent(new CustomEvent('qm-state', { detail: s }));
  $('clock-time').textContent = s.time;
  $('clock-tick').textContent = s.tick;
  $('clock-speed').textContent = s.speed;
  $('clock-paused').hidden = !s.paused;
  showRewind(s);
  document.querySelectorAll('button.speed').forEach((b) => {
    b.classList.toggle('active', s.speed === (b.dataset.speed === 'max' ? 'max' : 'x' + b.dataset.speed));
  });
  $('next-timer').textContent = s.next_timer || 'none';
  $('network-state').textContent = s.network ? '(on)' : '(off)';
  for (const d of ['0', '4']) {
    const sel = document.querySelector('select.drive[data-drive="' + d + '"]');
    if (document.activeElement !== sel) sel.value = s.drives[d];
  }
  $('programs').textContent = s.programs.length ? 'running: ' + s.programs.join(', ') : 'nothing runs';
  $('windows').textContent = s.windows.map((w) => w.kind + (w.program ? ' of ' + w.program : '') + (w.focused ? ' (on top)' : '')).join(', ');
  $('agent-counters').textContent = s.agent_counters
    ? counterNames.map((n) => n + ' ' + s.agent_counters[n]).join(', ') : 'none yet';
  $('peer').hidden = !s.peer;
  if (s.peer) {
    for (const n of counterNames) $('peer-' + n).textContent = s.peer.counters[n];
    $('fault-state').textContent = '(last put on: ' + s.peer.fault + ')';
  }
  const body = $('phone-body'), v = $('vibration');
  body.classList.toggle('buzzing', s.vibration.strength > 0);
  v.classList.toggle('on', s.vibration.strength > 0);
  v.textContent = s.vibration.strength > 0 ? 'vibrating (' + s.vibration.strength + ')' : 'vibration off';
  if (s.vibration.buzzes > lastBuzzes) {
    // A buzz shorter than a frame still shows.
    body.classList.remove('shake');
    void body.offsetWidth;
    body.classList.add('shake');
  }
  lastBuzzes = s.vibration.buzzes;
}

// ---- settings
// What the last save of each record said; it outlives a redraw of the form,
// which the saved file itself brings about.
const saveStatus = new Map();
function showStatus(el, status) {
  el.className = status && status.ok ? 'saved' : 'reason';
  el.textContent = status ? status.text : '';
}

async function loadSettings() {
  const res = await api('/api/settings');
  if (!res.ok) return;
  const tree = await res.json();
  document.dispatchEvent(new CustomEvent('qm-settings', { detail: tree }));
  $('settings-file').textContent = tree.file || '';
  const root = $('settings-tree');
  root.textContent = '';
  if (tree.error) { root.textContent = tree.error; return; }
  for (const r of tree.records) {
    const indent = (r.depth * 1.2) + 'em';
    if (r.type === 'level') {
      const div = document.createElement('div');
      div.className = 'level';
      div.style.paddingLeft = indent;
      div.textContent = r.name + '/';
      root.appendChild(div);
      continue;
    }
    const row = document.createElement('div');
    row.className = 'record';
    row.dataset.path = r.path;
    const label = document.createElement('label');
    label.style.paddingLeft = indent;
    label.textContent = r.name + ' ';
    const limits = document.createElement('span');
    limits.className = 'limits';
    limits.textContent = r.type === 'select' ? '' : r.type === 'int' ? '[' + r.min + '..' + r.max + ']'
      : r.type === 'colour' ? '[r,g,b,a]' : r.type === 'position' ? '[x,y]' : '[' + r.type + ']';
    label.appendChild(limits);
    let input;
    if (r.type === 'select') {
      input = document.createElement('select');
      r.items.forEach((item, i) => {
        const o = document.createElement('option');
        o.value = String(i);
        o.textContent = item;
        input.appendChild(o);
      });
      input.value = r.value;
    } else {
      input = document.createElement('input');
      if (r.type === 'password') {
        input.type = 'password';
        input.placeholder = r.set ? '(set, hidden)' : '(not set)';
        input.autocomplete = 'new-password';
      } else {
        input.value = r.value;
      }
    }
    input.className = 'value';
    const save = document.createElement('button');
    save.textContent = 'save';
    save.className = 'save';
    const reason = document.createElement('div');
    showStatus(reason, saveStatus.get(r.path));
    save.addEventListener('click', async () => {
      const r2 = await act('edit ' + r.path + '=' + input.value, reason);
      const status = { ok: r2.ok, text: r2.ok ? 'saved' : (r2.reply.error || 'refused') };
      saveStatus.set(r.path, status);
      const row2 = document.querySelector('#settings-tree .record[data-path="' + CSS.escape(r.path) + '"]');
      showStatus(row2 ? row2.querySelector('.reason, .saved') : reason, status);
    });
    row.append(label, input, save, reason);
    root.appendChild(row);
  }
}

// ---- timeline
// The page keeps the last lines it shows; a tab that joins later gets them.
const kShownLines = 3000;
const kKeptLines = 2000;
const keptLines = [];
const kinds = new Set();
function lineElement(l) {
  if (!kinds.has(l.kind)) {
    kinds.add(l.kind);
    const o = document.createElement('option');
    o.value = o.textContent = l.kind;
    $('timeline-kind').appendChild(o);
  }
  const div = document.createElement('div');
  div.dataset.kind = l.kind;
  div.textContent = l.text;
  const filter = $('timeline-kind').value;
  div.hidden = filter !== '' && filter !== l.kind;
  return div;
}
function skippedElement(n) {
  const div = document.createElement('div');
  div.className = 'skipped';
  div.textContent = n + (n === 1 ? ' line' : ' lines') + ' not shown; download the log';
  return div;
}
// The stream's batches are drawn together, at most every kDrawEvery ms:
// at full speed a page that laid out each batch on its own would fall
// behind, and its clicks with it.
const kDrawEvery = 100;
let pendingLines = [];
let pendingSkipped = 0;
let drawTimer = null;
function addLines(batch) {
  if (batch.skipped) {
    pendingSkipped += batch.skipped + pendingLines.length;
    pendingLines = [];
    keptLines.length = 0;
  }
  pendingLines.push(...batch.lines);
  if (pendingLines.length > kShownLines) {
    pendingSkipped += pendingLines.length - kShownLines;
    pendingLines.splice(0, pendingLines.length - kShownLines);
  }
  keptLines.push(...batch.lines);
  if (keptLines.length > kKeptLines) keptLines.splice(0, keptLines.length - kKeptLines);
  if (drawTimer === null) drawTimer = setTimeout(drawLines, kDrawEvery);
}
function drawLines() {
  drawTimer = null;
  const pre = $('timeline');
  const atBottom = pre.scrollTop + pre.clientHeight >= pre.scrollHeight - 4;
  const part = document.createDocumentFragment();
  if (pendingSkipped) part.appendChild(skippedElement(pendingSkipped));
  for (const l of pendingLines) part.appendChild(lineElement(l));
  pendingLines = [];
  pendingSkipped = 0;
  pre.appendChild(part);
  for (let extra = pre.childElementCount - kShownLines; extra > 0; extra--) pre.firstChild.remove();
  if (atBottom) pre.scrollTop = pre.scrollHeight;
}
// The run went back: the lines after that place are gone, and the stream
// sends the timeline as it stood there.
function cutLines() {
  pendingLines = [];
  pendingSkipped = 0;
  keptLines.length = 0;
  $('timeline').textContent = '';
}
$('timeline-kind').addEventListener('change', () => {
  const filter = $('timeline-kind').value;
  for (const div of $('timeline').children) {
    if (div.dataset.kind) div.hidden = filter !== '' && filter !== div.dataset.kind;
  }
  $('timeline').scrollTop = $('timeline').scrollHeight;
});

// ---- sound
$('sound-allow').addEventListener('click', () => {
  soundOn = !soundOn;
  $('sound-allow').textContent = soundOn ? 'Sound on (mute)' : 'Allow sound';
});
async function playSound(n) {
  if (!soundOn) return;
  const res = await api('/api/sound/' + n);
  if (!res.ok) return;
  const url = URL.createObjectURL(await res.blob());
  const audio = new Audio(url);
  audio.addEventListener('ended', () => URL.revokeObjectURL(url));
  audio.play().catch(() => {});
}

// ---- downloads and the end
document.querySelectorAll('button[data-download]').forEach((b) => {
  b.addEventListener('click', async () => {
    const res = await api(b.dataset.download);
    if (!res.ok) return;
    const url = URL.createObjectURL(await res.blob());
    const a = document.createElement('a');
    a.href = url;
    a.download = b.dataset.name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
  });
});
$('stop').addEventListener('click', () => post('/api/stop', {}));

function ended() {
  stopped = true;
  $('banner').hidden = false;
  $('banner').textContent = 'The phone has stopped.';
  document.querySelectorAll('main button, main input, main select').forEach((e) => { e.disabled = true; });
}

// ---- the event stream
// A browser opens only a few connections to one host, so the tabs of the
// page share one stream: the tab that holds the lock reads it and passes
// each event on through a BroadcastChannel; when that tab goes, the next
// one takes the lock and opens the stream after the last event id it saw.
// The newest state is shown once the page has a moment, older ones not at all.
let pendingState = null;
function stateCame(s) {
  if (pendingState === null) requestAnimationFrame(() => { const p = pendingState; pendingState = null; showState(p); });
  pendingState = s;
}
const handlers = {
  cut: () => cutLines(),
  lines: (data) => addLines(JSON.parse(data)),
  state: (data) => stateCame(JSON.parse(data)),
  frame: () => fetchFrame(),
  settings: () => loadSettings(),
  sound: (data) => playSound(JSON.parse(data).n),
  stopped: () => ended(),
};
let lastEventId = null;
let reading = false;
let channel = null;

function onEvent(type, data, id) {
  if (id !== null && id !== undefined && id !== '') lastEventId = id;
  const h = handlers[type];
  if (h) h(data);
}

function readStream() {
  reading = true;
  $('stream-note').textContent = 'this tab reads the phone\'s events';
  const url = '/api/events?token=' + encodeURIComponent(token) + (lastEventId !== null ? '&last=' + encodeURIComponent(lastEventId) : '');
  const events = new EventSource(url);
  for (const type of Object.keys(handlers)) {
    events.addEventListener(type, (e) => {
      if (channel) channel.postMessage({ type, data: e.data, id: e.lastEventId });
      onEvent(type, e.data, e.lastEventId);
      if (type === 'stopped') events.close();
    });
  }
  // The browser opens the stream again by itself after a break, naming the
  // last event it had (Last-Event-ID).
  let opens = 0;
  events.onopen = () => {
    opens++;
    const note = $('stream-note');
    note.dataset.opens = String(opens);
    note.textContent = 'this tab reads the phone\'s events' + (opens > 1 ? ' (reconnected ' + (opens - 1) + '×)' : '');
  };
  events.onerror = () => { if (stopped) events.close(); };
  return new Promise(() => {});  // holds the lock for as long as the tab lives
}

function shareStream() {
  if (!('BroadcastChannel' in window) || !navigator.locks) { readStream(); return; }
  const name = 'qmphone-' + token.slice(0, 12);
  channel = new BroadcastChannel(name);
  let joined = false;
  channel.onmessage = (m) => {
    const msg = m.data;
    if (msg.type === 'hello') {
      if (reading) channel.postMessage({ type: 'welcome', lines: keptLines, state: lastState, id: lastEventId });
      return;
    }
    if (reading) return;
    if (msg.type === 'welcome') {
      if (joined) return;
      joined = true;
      addLines({ skipped: 0, lines: msg.lines });
      if (msg.state) showState(msg.state);
      lastEventId = msg.id;
      return;
    }
    if (joined) onEvent(msg.type, msg.data, msg.id);
  };
  $('stream-note').textContent = 'another tab of this page reads the phone\'s events';
  channel.postMessage({ type: 'hello' });
  // No tab answered: the events that come are all there is to show.
  setTimeout(() => { joined = true; }, 1000);
  navigator.locks.request(name, () => { joined = true; return readStream(); });
}

// An address from an earlier run, or a mistyped one, has a token the
// runner does not know: say so at once instead of showing a black phone.
function staleAddress(status) {
  $('banner').hidden = false;
  $('banner').textContent = status === 403
    ? 'This address is out of date: its token is not the running phone\'s (the runner makes a new one each time it starts). ' +
      'Open the address qmphone printed last ("qmphone: the phone is at …"), with its #token.'
    : 'The runner does not answer: it may have stopped. Start it again and open the address it prints.';
  document.querySelectorAll('main button, main input, main select').forEach((e) => { e.disabled = true; });
}

// The address pasted again with a new token changes only the fragment,
// which loads nothing by itself.
window.addEventListener('hashchange', () => location.reload());

async function begin() {
  if (!token) {
    $('banner').hidden = false;
    $('banner').textContent = 'No token: open the address the runner printed, with its #token.';
    return;
  }
  let res;
  try { res = await api('/api/state'); } catch (e) { staleAddress(0); return; }
  if (!res.ok) { staleAddress(res.status); return; }
  showState(await res.json());
  shareStream();
  loadSettings();
  fetchFrame();
}
begin();
