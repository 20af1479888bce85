#!/usr/bin/env python3
"""The station's page in a real browser (headless Chromium driven by Selenium).

quillet-cli runs --repeat on simulated devices published in a port folder of
the test's own, with --serve; the browser opens the page and reads it as a
supervisor does. Usage: station_page_test.py QUILLET_CLI QUILLET_DEVSIM
[unittest arguments]. Prints the page's update latency and, with
QUILLET_WEB_FIGURES=1, the CPU a board costs with event streams open.
"""
import csv
import glob
import io
import json
import os
import pwd
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.request
from datetime import datetime, timedelta, timezone

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select

CLI = DEVSIM = None
SANITIZER_EXIT_STATUS = 86  # scripts/sanitizer-options.sh
DOCS = os.environ.get("QUILLET_WEB_SCREENSHOTS")  # where to save the screenshots, if anywhere

# Texts a hostile device or operator might hand over: markup, quotes, a
# right-to-left override, and cells a spreadsheet would take for formulas.
HOSTILE_APP = '<script>window.__pwned=1</script>"\'\u202eevil'
HOSTILE_NEW_APP = '@SUM(1+1)<img src=x onerror="window.__pwned=2">'
HOSTILE_STATION = '=HYPERLINK("x")<b>'
HOSTILE_OPERATOR = '+cmd|\' /C calc\'!A0'


def wait_for(predicate, limit, what, step=0.05):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    raise AssertionError("timed out after %gs waiting for %s" % (limit, what))


def get(url, headers=None):
    """(status, headers, body) of a GET."""
    req = urllib.request.Request(url, headers=headers or {})
    try:
        with urllib.request.urlopen(req, timeout=30) as r:
            return r.status, dict(r.headers), r.read().decode("utf-8", "replace")
    except urllib.error.HTTPError as e:
        return e.code, dict(e.headers), e.read().decode("utf-8", "replace")


def log_times(path, port):
    """The wall-clock times (epoch seconds) of the port's "Finished." lines in a --log file."""
    times = []
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
    except FileNotFoundError:
        return times
    for line in text.splitlines():
        m = re.match(r"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)\.(\d{3}) \[%s\] Finished\.$" % re.escape(port), line)
        if m:
            t = time.mktime(time.strptime(m.group(1), "%Y-%m-%dT%H:%M:%S")) + int(m.group(2)) / 1000
            times.append(t)
    return times


class Station:
    """quillet-cli --repeat --serve on simulated devices, and the devices."""

    def __init__(self, root, name, devices, db=None, serve="127.0.0.1:0", token=None, operator=None):
        self.root, self.name = root, name
        self.env = dict(os.environ, QUILLET_PORT_DIR=os.path.join(root, "ports"),
                        XDG_DATA_HOME=os.path.join(root, "data"))
        self.image = os.path.join(root, "app.cry")
        if not os.path.exists(self.image):
            subprocess.run([DEVSIM, "--make-image", "app", self.image, "--size", "24000"],
                           check=True, env=self.env, stdout=subprocess.DEVNULL)
        self.devices = {}
        for port, extra in devices.items():
            self.start_device(port, extra)
        self.log = os.path.join(root, name + ".log")
        self.err_path = os.path.join(root, name + ".err")
        self.db = db or os.path.join(root, name + ".sqlite")
        args = [CLI, "--file", self.image, "--repeat", "--baud", "921600", "--log", self.log,
                "--db", self.db, "--station", name, "--serve", serve]
        if operator:
            args += ["--operator", operator]
        if token:
            token_file = os.path.join(root, name + ".token")
            with open(token_file, "w") as f:
                f.write(token + "\n")
            args += ["--serve-token", token_file]
        for port in devices:
            args += ["--port", port]
        with open(self.err_path, "w") as err:
            self.cli = subprocess.Popen(args, env=self.env, stdout=subprocess.PIPE, stderr=err)
        # Each log line with the moment it reached standard output (where an operator sees it).
        self.shown = []
        threading.Thread(target=self.read_lines, daemon=True).start()
        m = wait_for(lambda: re.search(r"the station's page is at (http://\S+/)", self.err()), 30,
                     "the page's address\n" + self.err())
        self.url = m.group(1)
        self.port = int(re.search(r":(\d+)/$", self.url).group(1))

    def start_device(self, port, extra):
        link = os.path.join(self.root, "ports", port)
        if os.path.lexists(link):
            os.unlink(link)
        # Powered on again after each board, and after 3 s of quiet too: a catch missed on a
        # busy machine (Error 31) does not end the device's boards.
        if "--idle-reset" not in extra:
            extra = extra + ["--idle-reset", "3000"]
        args = [DEVSIM, "--image", self.image, "--publish", port, "--repeat", "--baud", "921600",
                "--power-on-delay", "1500"] + extra
        self.devices[port] = subprocess.Popen(args, env=self.env, stdout=subprocess.DEVNULL,
                                              stderr=subprocess.DEVNULL)
        wait_for(lambda: os.path.lexists(link), 20, "the device's port " + port)

    def stop_devices(self):
        for d in self.devices.values():
            d.send_signal(signal.SIGTERM)
        for d in self.devices.values():
            d.wait(20)

    def err(self):
        with open(self.err_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def read_lines(self):
        for line in self.cli.stdout:
            self.shown.append((time.time(), line.decode("utf-8", "replace").rstrip("\n")))

    def finished(self, port):
        """When the port's "Finished." lines were shown, oldest first."""
        line = "[%s] Finished." % port
        return [at for at, text in list(self.shown) if text == line]

    def api(self, path, token=None):
        headers = {"Authorization": "Bearer " + token} if token else {}
        status, _, body = get(self.url.rstrip("/") + path, headers)
        assert status == 200, (path, status, body)
        return json.loads(body)

    def stop(self):
        """Stops the program (SIGTERM, as a line's supervisor does) and its devices; a
        sanitizer's report, or a program that does not end, fails the test."""
        hung = False
        if self.cli.poll() is None:
            self.cli.send_signal(signal.SIGTERM)
            try:
                self.cli.wait(30)
            except subprocess.TimeoutExpired:
                hung = True
                self.cli.kill()
                self.cli.wait()
        for d in self.devices.values():
            if d.poll() is None:
                d.kill()
                d.wait()
        err = self.err()
        assert not hung, "quillet-cli did not end within 30 s of SIGTERM\n" + err[-2000:]
        for report in ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                       "ThreadSanitizer"):
            assert report not in err, err[-4000:]
        assert self.cli.returncode != SANITIZER_EXIT_STATUS, err[-4000:]

    def records(self):
        out = subprocess.run([CLI, "--history", "--db", self.db, "--format", "json"], env=self.env,
                             capture_output=True, text=True, check=True).stdout
        return [json.loads(line) for line in out.splitlines() if line.strip()]


def browser():
    options = Options()
    # Chromium in CI runs as root: no sandbox then.
    for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                "--window-size=1280,1100", "--lang=en"):
        options.add_argument(arg)
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    service = Service(shutil.which("chromedriver") or "/usr/bin/chromedriver")
    driver = webdriver.Chrome(service=service, options=options)
    driver.set_page_load_timeout(60)
    return driver


def texts(driver, selector):
    """The shown texts of what matches, read at one moment (the page redraws as it goes);
    a row's cells are separated by tabs."""
    return driver.execute_script(
        "return [...document.querySelectorAll(arguments[0])].map(e => e.innerText)", selector)


# Records how each tile's phase changes, with the browser's wall clock.
WATCH_TILES = """
window.__phases = [];
const seen = new Map();
const look = () => {
  for (const t of document.querySelectorAll('.tile')) {
    const p = t.querySelector('.phase').textContent, c = t.querySelector('.counts').textContent;
    const key = p + '|' + c;
    if (seen.get(t.id) !== key) { seen.set(t.id, key); window.__phases.push([t.id, p, c, Date.now()]); }
  }
};
new MutationObserver(look).observe(document.getElementById('tiles'),
  {subtree: true, childList: true, characterData: true, attributes: true});
look();
"""


class StationPage(unittest.TestCase):
    """One station, four slots: two plain devices, one whose texts are hostile,
    one that always fails; the browser on its page throughout."""

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="quillet-web-")
        cls.station = Station(cls.root, HOSTILE_STATION, {
            "slot1": ["--serial", "1001"],
            "slot2": ["--serial", "1002"],
            "slot3": ["--serial", "1003", "--app", HOSTILE_APP, "--new-app", HOSTILE_NEW_APP,
                      "--version", "<i>1.0</i>\u2066"],
            "slot4": ["--serial", "1004", "--status", "3", "--idle-reset", "1500"],
        }, operator=HOSTILE_OPERATOR)
        cls.driver = browser()
        cls.driver.get(cls.station.url)
        wait_for(lambda: len(cls.driver.find_elements(By.CSS_SELECTOR, ".tile")) == 4, 30, "4 tiles")
        cls.driver.execute_script(WATCH_TILES)
        cls.watch_from = time.time()

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.station.stop()
        shutil.rmtree(cls.root, ignore_errors=True)

    def text(self, selector):
        return self.driver.find_element(By.CSS_SELECTOR, selector).text

    def texts(self, selector):
        return texts(self.driver, selector)

    def test_1_every_tile_finishes_within_a_second_of_its_log_line(self):
        st = self.station
        # Three more boards on each slot that finishes, all seen by the page.
        wait_for(lambda: all(len([t for t in st.finished(p) if t > self.watch_from + 0.5]) >= 3
                             for p in ("slot1", "slot2", "slot3")), 120,
                 "three boards on each good slot\n" + st.err())
        time.sleep(1.5)  # the last ones' events
        phases = self.driver.execute_script("return window.__phases")
        latencies, from_stamps = [], []
        for i, port in enumerate(("slot1", "slot2", "slot3")):
            shown = [float(at) / 1000 for tile, phase, counts, at in phases
                     if tile == "tile-%d" % i and phase == "finished"]
            stamps = log_times(st.log, port)
            for logged in [t for t in st.finished(port) if t > self.watch_from + 0.5]:
                # The line is shown once the board's record is committed; the tile follows
                # the record. The first time the tile shows "finished" after the board's
                # previous line (boards are seconds apart; the browser's clock is this machine's).
                after = [at for at in shown if at >= logged - 1.0]
                self.assertTrue(after, "%s: no 'finished' on the page after the line at %.3f" % (port, logged))
                latencies.append(after[0] - logged)
                self.assertLess(after[0] - logged, 1.0, "%s: the line at %.3f, the tile's phases %s" % (
                    port, logged, [p for p in phases if p[0] == "tile-%d" % i and p[3] / 1000 >= logged - 3]))
                # The same from the line's own time stamp (when the upload ended, before the commit).
                stamp = [t for t in stamps if logged - 5 < t <= logged + 0.01]
                if stamp:
                    from_stamps.append(after[0] - stamp[-1])
        latencies.sort()
        from_stamps.sort()
        print("page update after the log line is shown, over %d boards: median %.0f ms, max %.0f ms;"
              " after the line's time stamp: median %.0f ms, max %.0f ms"
              % (len(latencies), 1000 * latencies[len(latencies) // 2], 1000 * latencies[-1],
                 1000 * from_stamps[len(from_stamps) // 2], 1000 * from_stamps[-1]), file=sys.stderr)

    def test_2_a_faulty_device_shows_its_code_and_meaning(self):
        # Read at one moment: the device powers on again soon, and its next board clears the tile.
        code, meaning, phase = wait_for(lambda: self.driver.execute_script(
            "const t = document.getElementById('tile-3'), part = (p) => t.querySelector(p).textContent;"
            "return part('.code') ? [part('.code'), part('.meaning'), t.dataset.phase] : null"),
            60, "the failed board's code")
        self.assertEqual(code, "Error 2307")
        self.assertIn("status 3", meaning)
        self.assertEqual(phase, "failed")
        # Among the failures by code, with the same meaning.
        rows = self.texts("#failures tbody tr")
        self.assertTrue(any(r.startswith("2307\t") and "status 3" in r for r in rows), rows)

    def test_3_hostile_texts_are_shown_as_text_and_run_nothing(self):
        # Shown once a board of it has finished (the new name comes last).
        apps = wait_for(lambda: self.driver.execute_script(
            "const t = document.querySelector('#tile-2 .apps').textContent;"
            "return t.includes('@SUM') ? t : null"), 60, "the hostile device's names")
        # Markup and quotes as typed; the override written out, not obeyed.
        self.assertIn('<script>window.__pwned=1</script>"\'\\u202Eevil', apps)
        self.assertNotIn("\u202e", apps)
        self.assertIn('@SUM(1+1)<img src=x onerror="window.__pwned=2">', apps)
        title = self.driver.execute_script("return document.getElementById('station-name').textContent")
        self.assertEqual(title, HOSTILE_STATION)
        self.assertIsNone(self.driver.execute_script("return window.__pwned"))
        # No element came from the texts: one script (the page's own), no image, no <b>, no <i>.
        counts = self.driver.execute_script(
            "return [document.scripts.length, document.images.length,"
            " document.querySelectorAll('main b, main i, header b').length]")
        self.assertEqual(counts, [1, 0, 0])
        # The same in the last boards and in the history.
        wait_for(lambda: any("@SUM" in r for r in self.texts("#recent tbody tr")), 30,
                 "the hostile board among the last boards")
        self.assertIsNone(self.driver.execute_script("return window.__pwned"))

    def test_4_a_stalled_reader_never_holds_a_board(self):
        st = self.station
        # As many event streams as the server keeps (32, the browser's own among them),
        # read as browsers read them: one more is refused at once, the rest of the API
        # still answers.
        readers = []
        for _ in range(31):
            r = socket.create_connection(("127.0.0.1", st.port))
            r.sendall(b"GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
            readers.append(r)
        reading = [True]

        def drain():
            while reading[0]:
                for r in select.select(readers, [], [], 0.1)[0]:
                    try:
                        r.recv(65536)
                    except OSError:
                        pass
        drainer = threading.Thread(target=drain, daemon=True)
        drainer.start()

        def one_more():
            with socket.create_connection(("127.0.0.1", st.port), timeout=10) as s:
                s.sendall(b"GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
                return s.recv(64).startswith(b"HTTP/1.1 503")
        wait_for(one_more, 20, "a stream refused", step=0.2)
        self.assertEqual(st.api("/api/info")["station"], HOSTILE_STATION)
        reading[0] = False
        drainer.join()
        for r in readers:
            r.close()
        # Event streams whose reader never reads, with a tiny receive window, each once it
        # got its stream (the closed ones above are let go as the server next writes to them).
        def stalled_stream():
            s = socket.socket()
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1024)
            s.connect(("127.0.0.1", st.port))
            s.sendall(b"GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
            if s.recv(12).startswith(b"HTTP/1.1 200"):
                return s
            s.close()
            return None
        stalled = [wait_for(stalled_stream, 20, "a stream", step=0.2) for _ in range(6)]
        before = {p: len(st.finished(p)) for p in ("slot1", "slot2")}
        # Boards go on, and the page keeps following them.
        wait_for(lambda: all(len(st.finished(p)) >= before[p] + 3 for p in before), 120,
                 "boards while readers stall\n" + st.err())
        last = st.finished("slot1")[-1]
        wait_for(lambda: self.driver.execute_script(
            "return window.__phases.some(p => p[0] === 'tile-0' && p[1] === 'finished' && p[3] / 1000 >= arguments[0])",
            last - 0.05), 5, "the page after the stalled readers")
        if DOCS:
            # Boards under way on the page, the failing slot with its code.
            wait_for(lambda: self.text("#tile-0 .phase") == "sending" and self.text("#tile-3 .code"), 30,
                     "a board being sent")
            self.driver.save_screenshot(os.path.join(DOCS, "web-station.png"))
        for s in stalled:
            s.close()

    def test_5_totals_equal_the_records(self):
        st = self.station
        st.stop_devices()
        # Quiet: every slot's port is gone, no board under way.
        wait_for(lambda: all(p == "port gone" for p in self.texts(".tile .phase")), 60, "every port gone")
        records = st.records()
        passed = sum(1 for r in records if r["result"] == "finished")
        failed = sum(1 for r in records if r["result"] in ("failed", "cancelled", "cut"))
        self.assertGreater(passed, 0)
        self.assertGreater(failed, 0)
        wait_for(lambda: self.text("#total-passed") == str(passed) and self.text("#total-failed") == str(failed),
                 5, "totals %d/%d, page %s/%s" % (passed, failed, self.text("#total-passed"), self.text("#total-failed")))
        data = st.api("/api/station")
        self.assertAlmostEqual(data["totals"]["yield"], passed / (passed + failed))
        shown = self.text("#total-yield")  # one decimal (a half may round either way)
        self.assertTrue(shown.endswith(" %"), shown)
        self.assertLessEqual(abs(float(shown[:-2]) - 100.0 * passed / (passed + failed)), 0.05 + 1e-9, shown)
        self.assertEqual(sum(s["boards"] for s in data["slots"]), len(records))
        self.assertEqual(len(self.driver.find_elements(By.CSS_SELECTOR, "#recent tbody tr")), min(50, len(records)))

    def test_6_history_filters_pages_and_csv(self):
        st = self.station
        records = st.records()
        d = self.driver
        d.get(st.url + "#history")
        wait_for(lambda: self.text("#history-count") == "%d records" % len(records), 20, "the history")
        # By serial.
        d.find_element(By.ID, "f-serial").send_keys("1002")
        d.find_element(By.CSS_SELECTOR, "#history-form button").click()
        n1002 = sum(1 for r in records if r["serial"] == 1002)
        wait_for(lambda: self.text("#history-count") == "%d records" % n1002, 20, "serial 1002")
        rows = d.find_elements(By.CSS_SELECTOR, "#history-table tbody tr")
        self.assertEqual(len(rows), min(50, n1002))  # the first page
        self.assertTrue(all(r.find_elements(By.TAG_NAME, "td")[5].text == "1002" for r in rows))
        # By result, and the CSV link follows the filters.
        d.find_element(By.ID, "f-serial").clear()
        Select(d.find_element(By.ID, "f-result")).select_by_visible_text("failed")
        d.find_element(By.CSS_SELECTOR, "#history-form button").click()
        nfailed = sum(1 for r in records if r["result"] == "failed")
        wait_for(lambda: self.text("#history-count") == "%d records" % nfailed, 20, "failed ones")
        rows = [r.split("\t") for r in self.texts("#history-table tbody tr")]
        self.assertTrue(all(r[6] == "failed" for r in rows), rows)
        self.assertEqual(sum(r[7] == "2307" for r in rows), sum(r["code"] == 2307 for r in records))
        href = d.find_element(By.ID, "history-csv").get_attribute("href")
        self.assertTrue(href.endswith("/api/history.csv?result=failed"), href)
        # By day: today's are all of them, yesterday had none.
        today = datetime.now(timezone.utc).date()
        for day, expected in ((today, len(records)), (today - timedelta(days=1), 0)):
            q = st.api("/api/history?day=%s" % day.isoformat())
            self.assertEqual(q["total"], expected, day)
        # Pages: newest first, each record once.
        seen = []
        page = 1
        while True:
            q = st.api("/api/history?size=4&page=%d" % page)
            seen += [r["id"] for r in q["records"]]
            if page >= q["pages"]:
                break
            page += 1
        self.assertEqual(seen, [r["id"] for r in reversed(records)])
        # The CSV: every record, the texts that look like formulas kept as text.
        status, headers, body = get(st.url + "api/history.csv")
        self.assertEqual(status, 200)
        self.assertIn("attachment", headers.get("Content-Disposition", ""))
        rows = list(csv.DictReader(io.StringIO(body)))
        self.assertEqual(len(rows), len(records))
        self.assertTrue(all(r["station"] == "'" + HOSTILE_STATION for r in rows))
        self.assertTrue(all(r["operator"] == "'" + HOSTILE_OPERATOR for r in rows))
        hostile = [r for r in rows if r["serial"] == "1003" and r["result"] == "finished"]
        self.assertTrue(hostile)
        self.assertTrue(all(r["new_application"].startswith("'@SUM(") for r in hostile))
        for r in rows:
            for v in r.values():
                self.assertFalse(v and v[0] in "=+-@", v)
        # A name that is not this computer's (a rebound DNS name) gets nothing.
        for path in ("", "api/station", "api/history.csv"):
            status, _, body = get(st.url + path, {"Host": "evil.example:%d" % st.port})
            self.assertEqual(status, 403, path)
            self.assertNotIn("1002", body)
        # A bad filter is refused with a reason, not a page of everything.
        status, _, body = get(st.url + "api/history?serial=12x")
        self.assertEqual(status, 400)
        self.assertIn("serial", json.loads(body)["error"])


class PostgresServer:
    """A PostgreSQL server of the test's own on a Unix socket (no TCP)."""

    def __init__(self, root):
        bins = sorted(glob.glob("/usr/lib/postgresql/*/bin/pg_ctl"))
        if not bins:
            raise unittest.SkipTest("no PostgreSQL server (scripts/install-deps.sh test)")
        self.bin = os.path.dirname(bins[-1])
        self.dir = os.path.join(root, "pg")
        os.mkdir(self.dir)
        self.as_user = []
        self.user = pwd.getpwuid(os.getuid()).pw_name
        if os.getuid() == 0:
            pw = pwd.getpwnam("postgres")
            os.chown(self.dir, pw.pw_uid, pw.pw_gid)
            os.chmod(root, 0o755)
            self.as_user = ["runuser", "-u", "postgres", "--"]
            self.user = "postgres"
        self.run([self.bin + "/initdb", "-D", self.dir + "/data", "-A", "trust", "-U", self.user,
                  "-E", "UTF8", "--no-sync"])
        self.run([self.bin + "/pg_ctl", "-D", self.dir + "/data", "-l", self.dir + "/server.log",
                  "-w", "-t", "60", "-o", "-k %s -c listen_addresses=''" % self.dir, "start"])
        self.url = "postgresql:///postgres?host=%s&user=%s" % (self.dir, self.user)

    def run(self, args):
        subprocess.run(self.as_user + args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def query(self, sql):
        return subprocess.run(self.as_user + [self.bin + "/psql", "-X", "-q", "-A", "-t", "-h", self.dir,
                                              "-U", self.user, "-d", "postgres", "-c", sql],
                              check=True, capture_output=True, text=True).stdout

    def stop(self):
        subprocess.run(self.as_user + [self.bin + "/pg_ctl", "-D", self.dir + "/data", "-m", "fast",
                                       "-w", "stop"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class FleetPage(unittest.TestCase):
    """Two stations writing to one PostgreSQL server; the second serves on
    every address, with a token."""

    TOKEN = "f1eet-t0ken-0123456789abcdef"

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="quillet-fleet-")
        os.chmod(cls.root, 0o755)
        cls.pg = PostgresServer(cls.root)
        cls.a = Station(cls.root, "line-A", {"a1": ["--serial", "2001"], "a2": ["--serial", "2002"]},
                        db=cls.pg.url)
        cls.b = Station(cls.root, "line-B", {"b1": ["--serial", "3001"],
                                             "b2": ["--serial", "3002", "--status", "5", "--idle-reset", "1500"]},
                        db=cls.pg.url, serve="0.0.0.0:0", token=cls.TOKEN)
        cls.driver = browser()

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.a.stop()
        cls.b.stop()
        cls.pg.stop()
        shutil.rmtree(cls.root, ignore_errors=True)

    def test_1_without_the_token_nothing_is_shown(self):
        base = "http://127.0.0.1:%d" % self.b.port
        wait_for(lambda: len(self.b.finished("b1")) >= 1, 60, "a board at line-B")
        for path in ("/api/info", "/api/station", "/api/events", "/api/history", "/api/history.csv",
                     "/api/fleet", "/api/nothing"):
            for headers in ({}, {"Authorization": "Bearer wrong-token-0123456789"},
                            {"Cookie": "quillet_token=" + self.TOKEN[:-1]}):
                status, _, body = get(base + path, headers)
                self.assertEqual(status, 401, (path, headers))
                for secret in ("line-B", "3001", "b1", "records", "postgres"):
                    self.assertNotIn(secret, body, (path, headers))
        # The page's own files hold nothing of the station.
        status, _, body = get(base + "/")
        self.assertEqual(status, 200)
        self.assertNotIn("line-B", body)
        # With the token, by header or by the page's cookie.
        self.assertEqual(get(base + "/api/info", {"Authorization": "Bearer " + self.TOKEN})[0], 200)
        self.assertEqual(get(base + "/api/info", {"Cookie": "a=b; quillet_token=" + self.TOKEN})[0], 200)
        # The browser is asked once, then sees the station.
        d = self.driver
        d.get(base + "/")
        wait_for(lambda: d.find_element(By.ID, "login").is_displayed(), 20, "the token form")
        self.assertEqual(d.find_elements(By.CSS_SELECTOR, ".tile"), [])
        d.find_element(By.ID, "token").send_keys(self.TOKEN)
        d.find_element(By.CSS_SELECTOR, "#login-form button").click()
        wait_for(lambda: len(d.find_elements(By.CSS_SELECTOR, ".tile")) == 2, 20, "the tiles")
        d.get(base + "/#station")
        wait_for(lambda: len(d.find_elements(By.CSS_SELECTOR, ".tile")) == 2, 20, "the tiles again")
        self.assertFalse(d.find_element(By.ID, "login").is_displayed())

    def test_2_the_fleet_view(self):
        # A station that has been silent for two hours.
        old = (datetime.now(timezone.utc) - timedelta(hours=2)).strftime("%Y-%m-%dT%H:%M:%S.000Z")
        wait_for(lambda: "quillet_records" in self.pg.query("SELECT tablename FROM pg_tables"), 60, "the tables")
        self.pg.query("INSERT INTO quillet_records (id, station, end_at, result, code, record) VALUES "
                      "('old-1', 'line-C', '%s', 'finished', 0, '{\"image\": \"old.cry\"}')" % old)
        api = lambda: self.b.api("/api/fleet?days=7", self.TOKEN)
        def enough():
            f = api()
            byst = {}
            for r in f["per_day"]:
                byst[r["station"]] = byst.get(r["station"], 0) + r["boards"]
            return byst.get("line-A", 0) >= 3 and byst.get("line-B", 0) >= 3 and f["failures"]
        wait_for(enough, 120, "boards of both stations on the server", step=0.5)
        self.a.stop_devices()
        self.b.stop_devices()
        d = self.driver
        d.get("http://127.0.0.1:%d/#fleet" % self.b.port)
        rows = wait_for(lambda: (lambda r: r if len(r) == 3 else None)(texts(d, "#fleet-stations tbody tr")),
                        30, "three stations")
        stations = {r.split("\t")[0]: r for r in rows}
        self.assertIn("silent for", stations["line-C"])
        self.assertIn("active", stations["line-A"])
        self.assertIn("active", stations["line-B"])
        # Per day, station and image, as the server counts them (once the last records are in).
        def server_counts():
            counts = {}
            for line in self.pg.query("SELECT station, result FROM quillet_records"
                                      " WHERE station <> 'line-C'").splitlines():
                station, result = line.split("|")
                c = counts.setdefault(station, [0, 0])
                c[0] += 1
                c[1] += result == "finished"
            return counts
        def page_counts():
            return {r["station"]: [r["boards"], r["passed"]] for r in api()["per_day"] if r["station"] != "line-C"}
        # (The boards cut by the devices' stop come last: the same twice, two seconds apart.)
        wait_for(lambda: server_counts() == page_counts(), 20, "the page's counts as the server's", step=0.5)
        time.sleep(2)
        wait_for(lambda: server_counts() == page_counts(), 20, "the page's counts as the server's", step=0.5)
        counts = server_counts()
        f = api()
        d.refresh()
        rows = wait_for(lambda: texts(d, "#fleet-days tbody tr"), 30, "rows")
        for station in ("line-A", "line-B"):
            mine = [r for r in f["per_day"] if r["station"] == station]
            self.assertEqual(len(mine), 1, mine)
            boards, passed = counts[station]
            self.assertEqual(mine[0]["boards"], boards)
            self.assertEqual(mine[0]["passed"], passed)
            self.assertEqual(mine[0]["image"], self.a.image)
            # The yield with one decimal (a half may round either way).
            self.assertTrue(any(r.startswith(mine[0]["day"] + "\t" + station + "\t") and r.endswith(" %") and
                                abs(float(r.split("\t")[-1][:-2]) - 100.0 * passed / boards) <= 0.05 + 1e-9
                                for r in rows), rows)
        failures = texts(d, "#fleet-failures tbody tr")
        self.assertTrue(any(r.startswith("line-B\t2309\t") and "status 5" in r for r in failures), failures)
        if DOCS:
            d.save_screenshot(os.path.join(DOCS, "web-fleet.png"))


class ServeRefusals(unittest.TestCase):
    """--serve that cannot be had ends the program with status 2 and says why,
    before any board is touched."""

    def test_refusals(self):
        root = tempfile.mkdtemp(prefix="quillet-serve-")
        env = dict(os.environ, QUILLET_PORT_DIR=os.path.join(root, "ports"),
                   XDG_DATA_HOME=os.path.join(root, "data"))
        image = os.path.join(root, "app.cry")
        subprocess.run([DEVSIM, "--make-image", "app", image], check=True, env=env, stdout=subprocess.DEVNULL)
        device = subprocess.Popen([DEVSIM, "--image", image, "--publish", "fx", "--repeat"], env=env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        taken = socket.socket()
        try:
            wait_for(lambda: os.path.lexists(os.path.join(root, "ports", "fx")), 20, "the device")
            taken.bind(("127.0.0.1", 0))
            taken.listen(1)
            short = os.path.join(root, "short.token")
            with open(short, "w") as f:
                f.write("abc\n")
            cases = [
                (["--serve", "0.0.0.0:0"], "any address but loopback needs a token"),
                (["--serve", "127.0.0.1:99999"], "--serve needs [ADDR:]PORT"),
                (["--serve", "0.0.0.0:0", "--serve-token", short], "must be a token of 16 to 256"),
                (["--serve", "0", "--serve-token", os.path.join(root, "none")], "cannot be read"),
                (["--serve", "127.0.0.1:%d" % taken.getsockname()[1]], "cannot listen there"),
            ]
            for extra, why in cases:
                with self.subTest(extra=extra):
                    r = subprocess.run([CLI, "--port", "fx", "--file", image, "--repeat", "--no-db"] + extra,
                                       env=env, capture_output=True, text=True, timeout=60)
                    self.assertEqual(r.returncode, 2, r.stderr)
                    self.assertNotIn("Sanitizer", r.stderr)
                    self.assertIn(why, r.stderr)
                    self.assertEqual(r.stdout, "")  # no board was touched
        finally:
            taken.close()
            device.kill()
            device.wait()
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    CLI, DEVSIM = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
