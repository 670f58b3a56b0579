// The page's screen recorder: Record and Stop. The phone records every
// frame at its virtual time, however fast the clock runs and whatever the
// page was shown; the result is a lossless animated WebP, shown here and
// offered for download. Another tab's recording shows as under way.
'use strict';

(() => {
  let url = null;

  function shown(recording) {
    $('record-start').disabled = recording;
    $('record-stop').disabled = !recording;
    $('recorder').classList.toggle('recording', recording);
  }

  async function fetchRecording(reply) {
    const res = await api(reply.url);
    if (!res.ok) return;
    if (url) URL.revokeObjectURL(url);
    url = URL.createObjectURL(await res.blob());
    $('record-image').src = url;
    $('record-image').dataset.number = String(reply.number);
    $('record-download').href = url;
    $('record-download').download = 'qmphone-recording-' + reply.number + '.webp';
    $('record-info').textContent = reply.frames + (reply.frames === 1 ? ' frame' : ' frames') + ', ' + reply.from +
      ' to ' + reply.to + ' of virtual time, ' + reply.bytes + ' bytes' +
      (reply.cut ? ' (cut at 24 days, the longest a WebP can time)' : '');
    $('record-result').hidden = false;
  }

  async function record(on) {
    const r = await post('/api/record', { record: on });
    if (!r.ok) {
      $('record-state').textContent = r.reply.error || ('refused (' + r.status + ')');
      return;
    }
    shown(on);
    $('record-state').textContent = on ? 'recording…' : '';
    if (!on) await fetchRecording(r.reply);
  }

  $('record-start').addEventListener('click', () => record(true));
  $('record-stop').addEventListener('click', () => record(false));
  document.addEventListener('qm-state', (e) => {
    if (typeof e.detail.recording === 'boolean') shown(e.detail.recording);
  });
})();
