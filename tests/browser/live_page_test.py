#!/usr/bin/python3
"""The live page in a real browser: qmphone --serve with the built-in peer,
driven through its page in headless Chromium, checked from the page alone.

Usage: live_page_test.py QMPHONE [--shots DIR]

A missing browser is a failure: scripts/install-deps installs Chromium, its
driver and selenium.
"""
import argparse
import http.client
import json
import os
import re
import socket
import subprocess
import sys
import tempfile
import threading
import time

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
OPENING = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples", "live.script")

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import Select, WebDriverWait
except ImportError:
    print("live_page_test: no selenium for /usr/bin/python3: run scripts/install-deps")
    sys.exit(1)

REFRESH = "Время обновления(мин.)"


class Runner:
    """qmphone --serve as a child process; its start-up line gives the page."""

    def __init__(self, qmphone, root):
        self.proc = subprocess.Popen(
            [qmphone, "--serve", "127.0.0.1:0", "--root", root, "--script", OPENING],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, encoding="utf-8", errors="replace")
        self.lines = []
        self.url = None
        found = threading.Event()

        def read():
            for line in self.proc.stdout:
                self.lines.append(line.rstrip("\n"))
                m = re.match(r"qmphone: the phone is at (http://127\.0\.0\.1:(\d+)/#([A-Za-z0-9_-]+))$", line.strip())
                if m:
                    self.url, self.port, self.token = m.group(1), int(m.group(2)), m.group(3)
                    found.set()
            found.set()

        threading.Thread(target=read, daemon=True).start()
        if not found.wait(60) or not self.url:
            self.kill()
            raise AssertionError("no start-up line from the runner:\n" + "\n".join(self.lines))

    def request(self, method, path, headers):
        c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        try:
            c.request(method, path, headers=headers)
            r = c.getresponse()
            return r.status, r.read()
        finally:
            c.close()

    def api(self, path):
        status, body = self.request("GET", path, {"Authorization": "Bearer " + self.token})
        assert status == 200, (path, status, body[:200])
        return body

    def state(self):
        return json.loads(self.api("/api/state"))

    def log_texts(self):
        return [json.loads(l)["text"] for l in self.api("/api/log.jsonl").decode("utf-8").splitlines()]

    def kill(self):
        # SIGTERM first, so the runner removes its folders as it ends.
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(10)


def browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    options.add_argument("--headless=new")
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    for a in ("--disable-gpu", "--disable-background-networking", "--disable-component-update", "--disable-sync",
              "--no-first-run", "--disable-dev-shm-usage", "--window-size=1500,1050", "--user-data-dir=" + profile):
        options.add_argument(a)
    # A loaded machine can keep the browser from starting in the driver's
    # time; one more try tells that apart from a broken install.
    try:
        return webdriver.Chrome(service=Service(executable_path=CHROMEDRIVER), options=options)
    except Exception as first:
        print("live_page_test: the browser did not start (%s); once more" % str(first).splitlines()[0])
        return webdriver.Chrome(service=Service(executable_path=CHROMEDRIVER), options=options)


class Page:
    def __init__(self, driver, shots):
        self.d = driver
        self.shots = shots

    def wait(self, what, condition, timeout=20):
        try:
            return WebDriverWait(self.d, timeout, poll_frequency=0.05).until(lambda d: condition())
        except Exception:
            raise AssertionError("timed out waiting for " + what + "; the page shows: " + self.text("windows"))

    def el(self, css):
        return self.d.find_element(By.CSS_SELECTOR, css)

    def click(self, css):
        self.el(css).click()

    def text(self, element_id):
        return self.d.execute_script("return document.getElementById(arguments[0]).textContent", element_id)

    def frames(self):
        return int(self.d.execute_script("return Number(document.getElementById('screen').dataset.frames || 0)"))

    def pixels(self):
        """The page's screen canvas, 132x176 RGBA, read back from the canvas."""
        return self.d.execute_script(
            "const c = document.getElementById('screen');"
            "return Array.from(c.getContext('2d', {willReadFrequently: true}).getImageData(0, 0, c.width, c.height).data);")

    def shot(self, name):
        if self.shots:
            self.d.save_screenshot(os.path.join(self.shots, name))

    def timeline(self):
        return self.d.execute_script(
            "return Array.from(document.querySelectorAll('#timeline div:not(.skipped)')).map(d => d.textContent)")

    def timeline_count(self):
        return self.d.execute_script("return document.querySelectorAll('#timeline div:not(.skipped)').length")

    def shown(self, css):
        return self.d.execute_script("const e = document.querySelector(arguments[0]); return !!e && !e.hidden", css)

    def wait_tick_change(self, before):
        self.wait("the clock to move", lambda: self.text("clock-tick") != before)


def differing(a, b):
    return sum(1 for i in range(0, len(a), 4) if a[i:i + 3] != b[i:i + 3])


def colours(px):
    return len({tuple(px[i:i + 3]) for i in range(0, len(px), 4)})


def clock_seconds(text):
    m = re.match(r"(\d+):(\d+)\.(\d+)", text)
    return int(m.group(1)) * 60 + int(m.group(2)) + int(m.group(3)) / 1000


def next_timer_until(page, what, condition, limit=60):
    for _ in range(limit):
        if condition():
            return
        before = page.text("clock-tick")
        page.click("#clock-next-timer")
        page.wait_tick_change(before)
    page.wait(what, condition, timeout=5)


def feed_times(page):
    return [clock_seconds(t) for t in page.timeline() if "request sent: GET /feed.php" in t]


def story(page, runner):
    # 1. The idle screen appears on the page's screen: a real picture.
    page.wait("the first frame", lambda: page.frames() > 0)
    page.wait("the idle screen", lambda: "idle of phone (on top)" in page.text("windows"))
    idle = page.pixels()
    assert len(idle) == 132 * 176 * 4, len(idle)
    assert colours(idle) >= 4, "the screen is almost one colour: %d colours" % colours(idle)
    page.wait("the agent's first poll", lambda: page.text("agent-counters").startswith("messages 0"))
    page.shot("live-idle.png")

    # 4. Paused, the shown time holds for a second of wall time.
    page.click("#clock-pause")
    page.wait("the pause", lambda: page.el("#clock-paused").is_displayed())
    shown = page.text("clock-time")
    time.sleep(1.0)
    assert page.text("clock-time") == shown, "the clock moved while paused"
    idle = page.pixels()

    # 2. One more message on the service: the next poll's popup opens.
    page.click("#peer-messages-plus")
    page.wait("the peer's counter", lambda: page.text("peer-messages") == "1")
    next_timer_until(page, "the popup", lambda: "window of qmagent (on top)" in page.text("windows"))
    page.wait("the popup's picture", lambda: differing(page.pixels(), idle) > 500)
    # Its frame unfolds timer by timer; the auto-close is a minute away.
    for _ in range(40):
        if clock_seconds(page.text("next-timer")) - clock_seconds(page.text("clock-time")) > 10:
            break
        before = page.text("clock-tick")
        page.click("#clock-next-timer")
        page.wait_tick_change(before)
    assert "window of qmagent (on top)" in page.text("windows")
    page.wait("the unfolded popup", lambda: differing(page.pixels(), idle) > 3000)
    page.shot("live-popup.png")
    popup = page.pixels()

    # 3. The left soft key ("Просмотр") brings up the menu. Keys wait for
    # the clock while it is paused, so it runs again.
    page.click('#keypad button[data-key="left-soft"]')
    page.click("#clock-resume")
    page.wait("the menu", lambda: "menu" in page.text("windows") and "(on top)" in page.text("windows"))
    page.wait("the menu's picture", lambda: differing(page.pixels(), popup) > 500)
    page.shot("live-menu.png")
    page.click('#keypad button[data-key="red"]')
    page.wait("the menu to close", lambda: page.text("windows") == "idle of phone (on top)")

    # 5. The refresh period: 0 is refused with its reason, 2 is saved and
    # the agent's next poll follows it.
    row = '#settings-tree .record[data-path="%s"]' % REFRESH
    page.wait("the settings form", lambda: len(page.d.find_elements(By.CSS_SELECTOR, row)) == 1)
    field = page.el(row + " input.value")
    field.clear()
    field.send_keys("0")
    page.click(row + " button.save")
    page.wait("the refusal", lambda: page.el(row + " .reason").text != "")
    reason = page.el(row + " .reason").text
    assert "1" in reason and "100" in reason, "the refusal does not give the limits: " + reason
    page.shot("live-settings-refused.png")
    assert page.el(row + " input.value").get_attribute("value") == "0"
    field = page.el(row + " input.value")
    field.clear()
    field.send_keys("2")
    page.click(row + " button.save")
    page.wait("the save", lambda: page.d.find_elements(By.CSS_SELECTOR, row + " .saved"))
    page.click("#clock-pause")
    polls = len(feed_times(page))
    next_timer_until(page, "the next poll", lambda: len(feed_times(page)) >= polls + 1)
    next_timer_until(page, "the poll after it", lambda: len(feed_times(page)) >= polls + 2)
    times = feed_times(page)
    gap = times[polls + 1] - times[polls]
    assert 119 <= gap <= 125, "polls %.3f s apart after TIMEOUT 2, not 2 minutes" % gap
    # The password is masked and never sent.
    password = page.el('#settings-tree .record[data-path="Пароль"] input.value')
    assert password.get_attribute("type") == "password" and password.get_attribute("value") == ""

    # 6. Without the token, or with a foreign Host, the API says 403.
    status, _ = runner.request("GET", "/api/state", {})
    assert status == 403, status
    status, _ = runner.request("GET", "/api/state", {"Authorization": "Bearer " + runner.token})
    assert status == 200, status
    status, _ = runner.request("GET", "/api/state", {"Authorization": "Bearer " + runner.token,
                                                      "Host": "rebound.example:%d" % runner.port})
    assert status == 403, status

    keys_after_a_drive_change(page, runner)
    refused_start(page, runner)
    run_to_a_point(page, runner)
    tabs_share_one_stream(page, runner)
    many_streams(runner)
    rewind(page, runner)
    full_speed(page, runner)

    # 7. The page's stop ends the runner with exit 0.
    page.click("#stop")
    code = runner.proc.wait(60)
    assert code == 0, "the runner ended with %d:\n%s" % (code, "\n".join(runner.lines[-30:]))
    page.wait("the page to say so", lambda: page.text("banner") == "The phone has stopped.")


def wait_paused(page, runner, what):
    page.wait(what, lambda: page.el("#clock-paused").is_displayed() and not page.shown("#running-to"), timeout=60)
    s = runner.state()
    assert s["paused"] and s["running_to"] is None, s
    return s


def keys_after_a_drive_change(page, runner):
    """A drive's menu, once changed by click, does not take the arrow keys:
    they reach the phone, and the drive stays as chosen."""
    select = page.el('select.drive[data-drive="4"]')
    Select(select).select_by_visible_text("read-only")
    page.wait("the drive's change", lambda: runner.state()["drives"]["4"] == "read-only")
    before = len([t for t in runner.log_texts() if t == "key down"])
    ActionChains(page.d).move_to_element(select).click().perform()  # focused, its list open
    ActionChains(page.d).send_keys(Keys.ESCAPE).perform()
    for k in (Keys.ARROW_DOWN, Keys.ARROW_DOWN, "5"):
        ActionChains(page.d).send_keys(k).perform()
    page.wait("the keys at the phone", lambda: len([t for t in runner.log_texts() if t == "key down"]) >= before + 2)
    page.wait("the digit", lambda: "key digit-5" in runner.log_texts())
    assert runner.state()["drives"]["4"] == "read-only", runner.state()["drives"]
    script = runner.api("/api/run.script").decode("utf-8")
    assert "drive 4 read-only" in script and "drive 4 full" not in script and "drive 4 missing" not in script, script
    # Escape is the red key: it closed whatever the digit opened.
    Select(page.el('select.drive[data-drive="4"]')).select_by_visible_text("ok")
    page.wait("the drive back", lambda: runner.state()["drives"]["4"] == "ok")


def refused_start(page, runner):
    """A program that is not installed is refused, as in a script, and not
    written into the run's script."""
    field = page.el("#action-line")
    field.clear()
    field.send_keys("start nosuchprogram")
    page.click("#action-send")
    page.wait("the refusal", lambda: "no program nosuchprogram is installed" in page.text("action-reason"))
    assert "nosuchprogram" not in runner.api("/api/run.script").decode("utf-8")


def run_to_a_point(page, runner):
    """Run for a stretch, and until the next popup: at full speed, then
    paused; keys pressed while paused show as queued."""
    page.click("#clock-pause")
    before = wait_paused(page, runner, "the pause")
    field = page.el("#run-for")
    field.clear()
    field.send_keys("30s")
    page.click("#run-for-go")
    after = wait_paused(page, runner, "the end of the run")
    assert after["tick"] == before["tick"] + 6500, (before["tick"], after["tick"])
    # The page shows the state the stream brings, within a tenth of a second.
    page.wait("the page's tick", lambda: page.text("clock-tick") == str(after["tick"]))

    page.click("#peer-messages-plus")
    page.click('button[data-until="popup"]')
    s = wait_paused(page, runner, "the popup")
    assert [w for w in s["windows"] if w["focused"]][0]["program"] == "qmagent", s["windows"]
    page.wait("the popup on the page", lambda: "window of qmagent (on top)" in page.text("windows"))

    page.click('#keypad button[data-key="red"]')
    page.wait("the queued key", lambda: page.shown("#keys-queued") and "red" in page.text("keys-queued"))
    page.click("#clock-resume")
    page.wait("the key taken", lambda: not page.shown("#keys-queued"))
    page.wait("the popup to close", lambda: page.text("windows") == "idle of phone (on top)")


def tabs_share_one_stream(page, runner):
    """A second tab gets the events from the first; when the first goes,
    the second reads the stream itself, after the last event it had: each
    line once."""
    first = page.d.current_window_handle
    page.d.switch_to.new_window("tab")
    page.d.get(runner.url)
    page.wait("the second tab's timeline", lambda: page.timeline_count() > 0)
    assert "another tab" in page.text("stream-note"), page.text("stream-note")
    page.d.switch_to.window(first)
    page.d.close()
    page.d.switch_to.window(page.d.window_handles[0])
    page.wait("the second tab to read the stream", lambda: "this tab reads" in page.text("stream-note"))
    before = page.text("clock-tick")
    page.click("#clock-minute")
    page.wait_tick_change(before)
    page.wait("the new lines", lambda: page.timeline_count() == len(runner.log_texts()), timeout=10)
    shown, log = page.timeline(), runner.log_texts()
    assert len(shown) == len(log), (len(shown), len(log))
    assert all(line.endswith(text) for line, text in zip(shown, log)), [
        (a, b) for a, b in zip(shown, log) if not a.endswith(b)][:3]


def many_streams(runner):
    """64 event streams opened over plain sockets: the state still answers
    within a second."""
    socks = []
    try:
        for _ in range(64):
            s = socket.create_connection(("127.0.0.1", runner.port), timeout=10)
            s.sendall(("GET /api/events?token=%s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" % (runner.token, runner.port)).encode())
            socks.append(s)
        for s in socks:
            assert s.recv(64).startswith(b"HTTP/1.1 200"), "a stream was refused"
        started = time.monotonic()
        runner.state()
        took = time.monotonic() - started
        assert took < 1.0, "the state took %.3f s with 64 streams open" % took
        print("live_page_test: /api/state in %.1f ms with 64 streams open" % (took * 1000))
    finally:
        for s in socks:
            s.close()


def rewind(page, runner):
    """Back to a time typed in, back one step, and back by the slider: each
    time paused there, the page's clock and timeline as they were then."""
    page.click("#clock-pause")
    wait_paused(page, runner, "the pause")
    field = page.el("#rewind-to")
    field.clear()
    field.send_keys("02:00")
    page.click("#rewind-go")
    page.wait("the phone at 02:00", lambda: page.text("clock-time") == "02:00.000")
    s = runner.state()
    assert s["time"] == "02:00.000" and s["paused"] and s["rewinding"] is None, s
    page.wait("the timeline cut at 02:00", lambda: page.timeline() and
              all(clock_seconds(line) <= 120 for line in page.timeline()))
    page.click("#rewind-step")
    page.wait("the previous event", lambda: clock_seconds(page.text("clock-time")) < 120)
    stepped = runner.state()
    assert stepped["paused"], stepped
    assert page.text("rewind-reason") == "", page.text("rewind-reason")
    # The slider's left end is the run's start.
    slider = page.el("#rewind-slider")
    ActionChains(page.d).move_to_element_with_offset(slider, -slider.size["width"] // 2 + 1, 0).click().perform()
    page.wait("the phone at the start", lambda: page.text("clock-time") == "00:00.000")
    assert runner.state()["tick"] == 0
    page.click("#clock-resume")


def full_speed(page, runner):
    """As fast as possible for 20 s with the page open: the page keeps
    answering, and a pause takes hold within a second."""
    page.click('button.speed[data-speed="max"]')
    page.click("#clock-resume")
    end = time.monotonic() + 20
    slowest, seen = 0.0, set()
    while time.monotonic() < end:
        started = time.monotonic()
        seen.add(page.text("clock-time"))
        slowest = max(slowest, time.monotonic() - started)
        WebDriverWait(page.d, 5, poll_frequency=0.25).until(lambda d: page.text("clock-time") not in seen)
    # A frozen page took minutes; the driver's own round trip is in this.
    assert slowest < 2.0, "the page took %.2f s to answer at full speed" % slowest
    # From the click to the page showing the pause, timed in the page.
    took = page.d.execute_async_script("""
        const done = arguments[arguments.length - 1];
        const start = performance.now();
        document.getElementById('clock-pause').click();
        (function look() {
          if (!document.getElementById('clock-paused').hidden) done((performance.now() - start) / 1000);
          else setTimeout(look, 5);
        })();""")
    held = runner.state()
    assert held["paused"] and took < 1.0, "the pause took %.2f s" % took
    page.wait("the shown time to settle", lambda: page.text("clock-tick") == str(held["tick"]), timeout=5)
    assert runner.state()["tick"] == held["tick"], "the clock moved after the pause"
    print("live_page_test: paused %.0f ms after the click, at %s" % (took * 1000, held["time"]))
    # The speed is kept; the page stays usable at it.
    assert held["speed"] == "max", held["speed"]
    page.click('button.speed[data-speed="1"]')


def stale_address(driver, runner):
    """An address with a token from another run says so at once."""
    driver.get(runner.url.split("#")[0] + "#not-this-runs-token")
    page = Page(driver, None)
    page.wait("the stale address banner", lambda: "out of date" in page.text("banner"), timeout=10)
    assert page.frames() == 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("qmphone")
    parser.add_argument("--shots", help="save screenshots of the page here")
    args = parser.parse_args()
    for tool in (CHROMIUM, CHROMEDRIVER):
        if not os.access(tool, os.X_OK):
            print("live_page_test: no %s: run scripts/install-deps" % tool)
            return 1
    with tempfile.TemporaryDirectory(prefix="qm-live-") as tmp:
        root = os.path.join(tmp, "phone")
        profile = os.path.join(tmp, "profile")
        runner = Runner(args.qmphone, root)
        driver = None
        try:
            driver = browser(profile)
            stale_address(driver, runner)
            driver.get_log("browser")  # what the stale address logged is forgotten
            driver.get(runner.url)
            story(Page(driver, args.shots), runner)
            icon = [e["message"] for e in driver.get_log("browser") if "favicon" in e["message"]]
            assert not icon, icon
        except Exception:
            print("\n".join(runner.lines[-60:]))
            if driver:
                print("the page's timeline:\n" + "\n".join(Page(driver, None).timeline()[-40:]))
            raise
        finally:
            if driver:
                driver.quit()
            runner.kill()
    print("live_page_test: the page's story passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
