#!/usr/bin/python3
"""The live page in a real browser: qmphone --serve with the built-in peer,
driven through its page in headless Chromium, checked from the page alone.

Usage: live_page_test.py QMPHONE [--shots DIR]   (exit 77: no browser here)
"""
import argparse
import http.client
import json
import os
import re
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77
CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    print("live_page_test: no selenium for /usr/bin/python3; skipped")
    sys.exit(SKIP)

REFRESH = "Время обновления(мин.)"


class Runner:
    """qmphone --serve as a child process; its start-up line gives the page."""

    def __init__(self, qmphone, root):
        self.proc = subprocess.Popen(
            [qmphone, "--serve", "127.0.0.1:0", "--root", root],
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

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(10)


def browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    options.add_argument("--headless=new")
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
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
            "return Array.from(document.querySelectorAll('#timeline div')).map(d => d.textContent)")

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

    # 7. The page's stop ends the runner with exit 0.
    page.click("#stop")
    code = runner.proc.wait(60)
    assert code == 0, "the runner ended with %d:\n%s" % (code, "\n".join(runner.lines[-30:]))
    page.wait("the page to say so", lambda: page.text("banner") == "The phone has stopped.")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("qmphone")
    parser.add_argument("--shots", help="save screenshots of the page here")
    args = parser.parse_args()
    for tool in (CHROMIUM, CHROMEDRIVER):
        if not os.access(tool, os.X_OK):
            print("live_page_test: no %s; skipped" % tool)
            return SKIP
    with tempfile.TemporaryDirectory(prefix="qm-live-") as tmp:
        root = os.path.join(tmp, "phone")
        profile = os.path.join(tmp, "profile")
        runner = Runner(args.qmphone, root)
        driver = None
        try:
            driver = browser(profile)
            driver.get(runner.url)
            story(Page(driver, args.shots), runner)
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
