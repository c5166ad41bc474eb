"""A page in headless Chromium, driven over the DevTools protocol on a pipe
(--remote-debugging-pipe: no port, no driver, no library): evaluate script in
it, collect its console errors and the requests it makes, take screenshots.

    with ChromiumPage() as page:
        page.open(Path("report.html"))
        page.evaluate("document.title")

Run as a script, it writes a screenshot of a page:
    python chromium_page.py report.html shot.png [WIDTH HEIGHT]
"""

import base64
import fcntl
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

# Debian's package names the program chromium; other systems chromium-browser.
BROWSERS = ("chromium", "chromium-browser")
# How long one protocol answer may take: a page of 20,000 rows loads in a
# second or two even on a loaded machine; this only ends a hung browser.
ANSWER_SECONDS = 120
_SANITIZER_VARIABLES = ("LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS")


def find_chromium():
    for name in BROWSERS:
        found = shutil.which(name)
        if found:
            return found
    return None


class ChromiumPage:
    def __init__(self, width=1280, height=900, browser=None):
        self.width, self.height = width, height
        self.browser = browser or find_chromium()
        self.events = []
        self._buffer = b""
        self._next_id = 0

    def __enter__(self):
        self._profile = tempfile.TemporaryDirectory(prefix="quorvex-chromium-")
        to_browser_r, self._to_browser = os.pipe()
        self._from_browser, from_browser_w = os.pipe()

        def descriptors_3_and_4():
            # The protocol's pipes are the browser's descriptors 3 (it reads)
            # and 4 (it writes); copied above both first so neither is lost.
            reads = fcntl.fcntl(to_browser_r, fcntl.F_DUPFD, 10)
            writes = fcntl.fcntl(from_browser_w, fcntl.F_DUPFD, 10)
            os.dup2(reads, 3)
            os.dup2(writes, 4)

        command = [self.browser, "--headless", "--remote-debugging-pipe", "--no-first-run",
                   "--no-default-browser-check", "--disable-gpu", "--disable-extensions",
                   "--hide-scrollbars", f"--user-data-dir={self._profile.name}",
                   f"--window-size={self.width},{self.height}"]
        if os.geteuid() == 0:
            # Chromium's sandbox refuses to start as root.
            command.append("--no-sandbox")
        # The browser is no code of ours: the sanitizers' runtime that the
        # suite may preload stays out of it.
        env = {k: v for k, v in os.environ.items() if k not in _SANITIZER_VARIABLES}
        self._process = subprocess.Popen(command + ["about:blank"], pass_fds=(3, 4), env=env,
                                         preexec_fn=descriptors_3_and_4, stdin=subprocess.DEVNULL,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_browser_r)
        os.close(from_browser_w)
        target = self._call("Target.createTarget", {"url": "about:blank"})["targetId"]
        self._session = self._call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        for domain in ("Runtime", "Log", "Page", "Network"):
            self.call(f"{domain}.enable")
        self.call("Emulation.setDeviceMetricsOverride",
                  {"width": self.width, "height": self.height, "deviceScaleFactor": 1, "mobile": False})
        return self

    def __exit__(self, *exc):
        try:
            self._send("Browser.close", {}, None)
            self._process.wait(timeout=30)
        except (OSError, subprocess.TimeoutExpired):
            self._process.kill()
            self._process.wait()
        finally:
            os.close(self._to_browser)
            os.close(self._from_browser)
            self._profile.cleanup()

    def _send(self, method, params, session):
        self._next_id += 1
        message = {"id": self._next_id, "method": method, "params": params}
        if session:
            message["sessionId"] = session
        os.write(self._to_browser, json.dumps(message).encode() + b"\0")
        return self._next_id

    def _read_message(self, deadline):
        import select

        while b"\0" not in self._buffer:
            if not select.select([self._from_browser], [], [], max(0.0, deadline - time.monotonic()))[0]:
                raise TimeoutError("the browser did not answer")
            chunk = os.read(self._from_browser, 1 << 20)
            if not chunk:
                raise EOFError("the browser closed the protocol pipe")
            self._buffer += chunk
        raw, self._buffer = self._buffer.split(b"\0", 1)
        return json.loads(raw)

    def _call(self, method, params=None, session=None):
        wanted = self._send(method, params or {}, session)
        deadline = time.monotonic() + ANSWER_SECONDS
        while True:
            message = self._read_message(deadline)
            if message.get("id") == wanted:
                if "error" in message:
                    raise RuntimeError(f"{method}: {message['error']}")
                return message.get("result", {})
            self.events.append(message)

    def call(self, method, params=None):
        return self._call(method, params, self._session)

    def evaluate(self, expression):
        """The expression's value in the page (awaited when it is a promise);
        a script error raises."""
        found = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                               "awaitPromise": True})
        if "exceptionDetails" in found:
            raise RuntimeError(f"{expression}: {found['exceptionDetails']}")
        return found["result"].get("value")

    def wait_for(self, expression, seconds=ANSWER_SECONDS):
        """Polls until the expression is true in the page; its value."""
        deadline = time.monotonic() + seconds
        while True:
            value = self.evaluate(expression)
            if value:
                return value
            if time.monotonic() > deadline:
                raise TimeoutError(f"never true: {expression}")
            time.sleep(0.05)

    def open(self, path):
        """Loads a file and waits until the page says it is ready
        (document.body.dataset.ready)."""
        self.call("Page.navigate", {"url": Path(path).resolve().as_uri()})
        return self.wait_for("document.readyState === 'complete' && document.body.dataset.ready === '1'")

    def console_errors(self):
        """Errors the page raised or logged: uncaught exceptions,
        console.error, and the browser's own error entries (a failed load)."""
        found = []
        for event in self.events:
            method, params = event.get("method"), event.get("params", {})
            if method == "Runtime.exceptionThrown":
                found.append(json.dumps(params["exceptionDetails"])[:500])
            elif method == "Runtime.consoleAPICalled" and params.get("type") in ("error", "assert"):
                found.append(" ".join(str(a.get("value", a.get("description"))) for a in params.get("args", [])))
            elif method == "Log.entryAdded" and params["entry"].get("level") == "error":
                found.append(params["entry"].get("text", ""))
        return found

    def requested_urls(self):
        return [e["params"]["request"]["url"] for e in self.events if e.get("method") == "Network.requestWillBeSent"]

    def screenshot(self):
        """The visible part of the page as PNG bytes."""
        return base64.b64decode(self.call("Page.captureScreenshot", {"format": "png"})["data"])


def main(argv):
    page_path, out = argv[1], argv[2]
    width, height = (int(argv[3]), int(argv[4])) if len(argv) > 4 else (1280, 900)
    with ChromiumPage(width, height) as page:
        page.open(page_path)
        Path(out).write_bytes(page.screenshot())
        errors = page.console_errors()
    if errors:
        print("\n".join(errors), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
