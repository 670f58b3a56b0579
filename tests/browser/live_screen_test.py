#!/usr/bin/python3
"""The live page's screen inspector and recorder in headless Chromium:
qmphone --serve with the built-in peer, the inspector's reading of a pixel
whose value the phone's own PNG gives, and a recording, made with the page's
Record and Stop, whose frames and times match the screen's changes tick by
tick. A missing browser is a failure here: the browser is installed.

Usage: live_screen_test.py QMPHONE
"""
import argparse
import base64
import http.client
import json
import os
import struct
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import live_page_test as lp  # noqa: E402  (the runner, the browser, the page)

from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support.ui import Select  # noqa: E402

W, H = 132, 176
POSITION = "Инфо на Idle/Положение#2"


def png_rgb(data):
    """The RGB bytes of an 8-bit RGB PNG, as the runner writes them."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    at, idat, width, height = 8, b"", 0, 0
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert (depth, colour) == (8, 2), (depth, colour)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw, stride, out, prev = zlib.decompress(idat), width * 3, bytearray(), bytearray(width * 3)
    for y in range(height):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 3] if i >= 3 else 0
            b = prev[i]
            c = prev[i - 3] if i >= 3 else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        out += line
        prev = line
    return bytes(out)


class Api:
    def __init__(self, runner):
        self.runner = runner

    def call(self, method, path, body=None):
        c = http.client.HTTPConnection("127.0.0.1", self.runner.port, timeout=30)
        try:
            headers = {"Authorization": "Bearer " + self.runner.token}
            if body is not None:
                headers["Content-Type"] = "application/json"
            c.request(method, path, body=None if body is None else json.dumps(body), headers=headers)
            r = c.getresponse()
            return r.status, r.read()
        finally:
            c.close()

    def ok(self, method, path, body=None):
        status, data = self.call(method, path, body)
        assert status == 200, "%s %s: %d %s" % (method, path, status, data[:300])
        return data

    def screen(self):
        return png_rgb(self.ok("GET", "/api/screen.png"))

    def state(self):
        return json.loads(self.ok("GET", "/api/state"))


def ms(tick):
    return tick * 6000 // 1300


def canvas_rgb(page):
    rgba = page.pixels()
    return bytes(v for i, v in enumerate(rgba) if i % 4 != 3)


def inspector(page, api):
    # The page's canvas shows the phone's picture; the phone's PNG is the
    # known value of every pixel.
    known = api.screen()
    page.wait("the page's frame of the paused phone", lambda: canvas_rgb(page) == known)
    zoom = 4  # the whole screen in the browser's window
    Select(page.el("#scale")).select_by_value(str(zoom))
    page.wait("the zoom", lambda: page.el("#screen").size["width"] == W * zoom)
    canvas = page.el("#screen")
    page.d.execute_script("arguments[0].scrollIntoView({block: 'center'})", canvas)
    for x, y in ((3, 100), (70, 171), (0, 0), (131, 175)):
        r, g, b = known[(y * W + x) * 3:(y * W + x) * 3 + 3]
        # Offsets from the element's centre, to the middle of the pixel.
        ActionChains(page.d).move_to_element_with_offset(canvas, int((x + 0.5) * zoom - W * zoom / 2),
                                                         int((y + 0.5) * zoom - H * zoom / 2)).perform()
        page.wait("the reading of %d,%d" % (x, y), lambda: page.text("inspector-reading").startswith("x,y %d,%d " % (x, y)))
        text = page.text("inspector-reading")
        value = int(text.split("RGB565 ")[1].split()[0], 16)
        r5, g6, b5 = value >> 11, (value >> 5) & 63, value & 31
        # The 565 value is the one whose expansion the PNG holds.
        assert ((r5 << 3) | (r5 >> 2), (g6 << 2) | (g6 >> 4), (b5 << 3) | (b5 >> 2)) == (r, g, b), text
        assert text.endswith("r,g,b %d,%d,%d" % (r, g, b)), text
    ActionChains(page.d).click().perform()
    page.wait("the copy", lambda: page.text("inspector-copied") == "copied: " + page.text("inspector-reading"))
    assert "unblended" in page.text("inspector")

    # The overlay marks each idle counter's position; one moved to 64,116.
    api.ok("POST", "/api/action", {"line": "edit %s=64,116" % POSITION})
    page.click("#inspector-overlay")
    page.wait("six marks", lambda: page.d.execute_script(
        "return document.getElementById('screen-overlay').dataset.marks") == "6")
    page.wait("the moved mark", lambda: page.d.execute_script(
        "const d = document.getElementById('screen-overlay').getContext('2d').getImageData(64 * 4 + 2, 116 * 4, 1, 1).data;"
        "return d[3] > 0 && d[0] > 200 && d[2] > 150;"))
    page.click("#inspector-overlay")
    Select(page.el("#scale")).select_by_value("3")


DECODE = """
const done = arguments[arguments.length - 1];
(async () => {
  const img = document.getElementById('record-image');
  const blob = await (await api('/api/recording/' + img.dataset.number + '.webp')).blob();
  const decoder = new ImageDecoder({ data: await blob.arrayBuffer(), type: 'image/webp' });
  await decoder.tracks.ready;
  const track = decoder.tracks.selectedTrack;
  const canvas = new OffscreenCanvas(132, 176);
  const c = canvas.getContext('2d', { willReadFrequently: true });
  const frames = [];
  for (let i = 0; i < track.frameCount; i++) {
    const { image } = await decoder.decode({ frameIndex: i });
    c.drawImage(image, 0, 0);
    const px = c.getImageData(0, 0, 132, 176).data;
    let s = '';
    for (let k = 0; k < px.length; k += 4) s += String.fromCharCode(px[k], px[k + 1], px[k + 2]);
    frames.push({ duration_us: image.duration, rgb: btoa(s) });
    image.close();
  }
  done({ frames, animated: track.animated, width: img.naturalWidth });
})().catch((e) => done({ error: String(e) }));
"""


def recorder(page, api):
    # What earlier actions left waiting runs with the clock's next move:
    # that is done first, so each picture below is all of its tick's work.
    api.ok("POST", "/api/clock", {"to": "next-timer"})
    page.click("#peer-messages-plus")
    page.wait("the peer's counter", lambda: page.text("peer-messages") == "1")
    start = api.state()["tick"]
    page.click("#record-start")
    page.wait("the recording under way", lambda: page.el("#record-stop").is_enabled()
              and not page.el("#record-start").is_enabled())
    steps = [(start, api.screen())]
    popup_steps = None
    for _ in range(80):
        tick = json.loads(api.ok("POST", "/api/clock", {"to": "next-timer"}))["tick"]
        steps.append((tick, api.screen()))
        if popup_steps is None and any(w["program"] == "qmagent" for w in api.state()["windows"]):
            popup_steps = 0
        if popup_steps is not None:
            popup_steps += 1
            if popup_steps > 6:
                break
    assert popup_steps, "no popup came"
    end = api.state()["tick"]
    page.click("#record-stop")
    page.wait("the recording", lambda: page.el("#record-image").get_attribute("data-number"), timeout=30)
    assert not page.el("#record-result").get_attribute("hidden")

    # The screen's changes: a picture at each tick it differs from the one
    # before; what the stop's own tick drew is after the stretch.
    want = []
    for tick, rgb in steps:
        if tick >= end and want:
            break
        if want and want[-1][0] == tick:
            want[-1] = (tick, rgb)
        elif not want or want[-1][1] != rgb:
            want.append((tick, rgb))
    assert len(want) >= 4, "too few changes to tell: %d" % len(want)

    got = page.d.execute_async_script(DECODE)
    assert "error" not in got, got
    assert got["animated"] and got["width"] == W, got.keys()
    frames = []  # a picture shown in several frames in a row is one here
    for f in got["frames"]:
        rgb = base64.b64decode(f["rgb"])
        if frames and frames[-1][1] == rgb:
            frames[-1][0] += f["duration_us"]
        else:
            frames.append([f["duration_us"], rgb])
    assert len(frames) == len(want), "%d frames for %d changes" % (len(frames), len(want))
    for i, (tick, rgb) in enumerate(want):
        assert frames[i][1] == rgb, "frame %d's pixels are not the screen's at tick %d" % (i, tick)
        until = want[i + 1][0] if i + 1 < len(want) else end
        assert frames[i][0] == (ms(until) - ms(tick)) * 1000, "frame %d lasts %d us, not %d ms" % (
            i, frames[i][0], ms(until) - ms(tick))
    assert page.text("record-info").startswith("%d frames" % len(want)), page.text("record-info")


def refusals(api):
    for method, path, body, status in (
            ("POST", "/api/record", {"record": False}, 409),      # none under way
            ("POST", "/api/record", {"record": "yes"}, 400),
            ("POST", "/api/record", {"start": True}, 400),
            ("GET", "/api/record", None, 405),
            ("GET", "/api/recording/999.webp", None, 404)):
        got, data = api.call(method, path, body)
        assert got == status, "%s %s %s: %d %s" % (method, path, body, got, data[:200])
    api.ok("POST", "/api/record", {"record": True})
    got, _ = api.call("POST", "/api/record", {"record": True})
    assert got == 409, got
    assert api.state()["recording"] is True
    api.ok("POST", "/api/record", {"record": False})


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("qmphone")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="qm-screen-") as tmp:
        runner = lp.Runner(args.qmphone, os.path.join(tmp, "phone"))
        driver = None
        try:
            driver = lp.browser(os.path.join(tmp, "profile"))
            driver.get(runner.url)
            page, api = lp.Page(driver, None), Api(runner)
            page.wait("the idle screen", lambda: "idle of phone (on top)" in page.text("windows"))
            page.wait("the agent's first poll", lambda: page.text("agent-counters").startswith("messages 0"))
            page.click("#clock-pause")
            page.wait("the pause", lambda: page.el("#clock-paused").is_displayed())
            inspector(page, api)
            recorder(page, api)
            refusals(api)
        except Exception:
            print("\n".join(runner.lines[-40:]))
            raise
        finally:
            if driver:
                driver.quit()
            runner.kill()
    print("live_screen_test: the inspector and the recorder passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
