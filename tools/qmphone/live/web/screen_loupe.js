// The screen inspector: the zoom (x1 to x8), the pixel under the pointer
// with its colour as the screen holds it (RGB565) and as r,g,b, a click
// that copies the reading, and an overlay that marks where each idle
// counter's position setting points. It reads the page's own canvas, which
// holds the phone's last frame pixel for pixel.
'use strict';

(() => {
  const W = 132, H = 176;
  const overlay = $('screen-overlay');
  const octx = overlay.getContext('2d');
  const IDLE_LEVEL = 'Инфо на Idle/';
  let zoom = 3;
  let positions = [];  // {name, x, y} of the idle counters
  let pointed = null;  // {x, y} under the pointer

  function setZoom(z) {
    zoom = z;
    screen.style.width = (W * z) + 'px';
    screen.style.height = (H * z) + 'px';
    overlay.width = W * z;
    overlay.height = H * z;
    overlay.style.width = (W * z) + 'px';
    overlay.style.height = (H * z) + 'px';
    drawOverlay();
  }

  // The phone's pixel under a pointer event, in screen pixels.
  function pixelAt(e) {
    const r = screen.getBoundingClientRect();
    const x = Math.floor((e.clientX - r.left) * W / r.width);
    const y = Math.floor((e.clientY - r.top) * H / r.height);
    return x >= 0 && x < W && y >= 0 && y < H ? { x, y } : null;
  }

  const hex4 = (v) => '0x' + v.toString(16).toUpperCase().padStart(4, '0');

  // The canvas holds each 565 pixel with its top bits repeated below, so
  // the top bits give the screen's value back exactly.
  function reading(p) {
    const [r, g, b] = ctx.getImageData(p.x, p.y, 1, 1).data;
    const rgb565 = ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
    return 'x,y ' + p.x + ',' + p.y + '  RGB565 ' + hex4(rgb565) + '  r,g,b ' + r + ',' + g + ',' + b;
  }

  function show() {
    if (pointed) $('inspector-reading').textContent = reading(pointed);
  }

  async function copy(text) {
    try {
      await navigator.clipboard.writeText(text);
    } catch (e) {
      // Without the clipboard API (or its permission) the old way still copies.
      const t = document.createElement('textarea');
      t.value = text;
      document.body.appendChild(t);
      t.select();
      document.execCommand('copy');
      t.remove();
    }
    $('inspector-copied').textContent = 'copied: ' + text;
  }

  // Each position follows its counter's switch in the settings' level.
  function takePositions(tree) {
    positions = [];
    let name = '';
    for (const r of tree.records || []) {
      if (!r.path || !r.path.startsWith(IDLE_LEVEL)) continue;
      if (r.type !== 'position') { name = r.name; continue; }
      const [x, y] = String(r.value).split(',').map(Number);
      if (Number.isFinite(x) && Number.isFinite(y)) positions.push({ name, x, y, path: r.path });
    }
    drawOverlay();
  }

  function drawOverlay() {
    octx.clearRect(0, 0, overlay.width, overlay.height);
    overlay.dataset.marks = '0';
    if (!$('inspector-overlay').checked) return;
    octx.font = '11px ui-monospace, monospace';
    octx.lineWidth = 1;
    for (const p of positions) {
      const x = p.x * zoom, y = p.y * zoom;
      octx.strokeStyle = '#ff2fd0';
      octx.strokeRect(x + 0.5, y + 0.5, zoom - 1, zoom - 1);
      octx.beginPath();
      octx.moveTo(x - 6, y + 0.5); octx.lineTo(x + zoom + 6, y + 0.5);
      octx.moveTo(x + 0.5, y - 6); octx.lineTo(x + 0.5, y + zoom + 6);
      octx.stroke();
      octx.fillStyle = '#ff2fd0';
      // Above the mark, or below it at the top edge.
      octx.fillText(p.name + ' ' + p.x + ',' + p.y, x + 4, y >= 12 ? y - 3 : y + zoom + 11);
    }
    overlay.dataset.marks = String(positions.length);
  }

  $('scale').addEventListener('change', (e) => setZoom(Number(e.target.value)));
  screen.addEventListener('mousemove', (e) => { pointed = pixelAt(e); show(); });
  screen.addEventListener('mouseleave', () => { pointed = null; });
  screen.addEventListener('click', (e) => {
    const p = pixelAt(e);
    if (p) copy(reading(p));
  });
  $('inspector-overlay').addEventListener('change', drawOverlay);
  document.addEventListener('qm-frame', show);
  document.addEventListener('qm-settings', (e) => takePositions(e.detail));
  setZoom(Number($('scale').value));
})();
