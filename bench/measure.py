#!/usr/bin/python3
"""Measures the program's server side by side with its references and writes a Markdown report.

Every figure is taken in this one run next to its reference, so the ratios hold on a loaded machine
where the absolute numbers do not. A figure that cannot be measured is reported with the reason.
"""
import argparse
import http.client
import json
import math
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SECONDS = int(os.environ.get("BENCH_SECONDS", "5"))
CONNECTIONS = int(os.environ.get("BENCH_CONNECTIONS", "64"))
rows = []   # (figure, program, reference, ratio, aim, verdict)
notes = []
profiles = []  # (figure, profile text): where the time goes for a figure that misses its aim
secrets = {}  # port → the run's secret, sent with every request to that port


def log(text):
    print(text, flush=True)


def rss_kb(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def memory_parts(pid):
    """The resident memory of pid by kind (kB): all of it, anonymous (heap, stacks), and file-backed
    (the program's and its shared libraries' pages), from /proc/<pid>/smaps_rollup."""
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            values = {line.split(":")[0]: int(line.split()[1]) for line in f if line.split()[-1:] == ["kB"]}
    except OSError:
        return {}
    return {"Rss": values.get("Rss", 0), "Anonymous": values.get("Anonymous", 0),
            "file-backed": values.get("Rss", 0) - values.get("Anonymous", 0)}


def children(pid):
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            return [int(p) for p in f.read().split()]
    except OSError:
        return []


class Quorvex:
    """build/tests/quorvex_serve on a fresh HOME; records the time to its first answered request."""

    def __init__(self, build, home=None, args=()):
        self.home = home or tempfile.mkdtemp(prefix="quorvex-bench-")
        env = dict(os.environ, HOME=self.home)
        # Output to a file: a pipe left unread would stall the server once it fills.
        out_path = os.path.join(self.home, "serve.out")
        start = time.perf_counter()
        with open(out_path, "w") as out:
            self.proc = subprocess.Popen([os.path.join(build, "tests", "quorvex_serve"), *args], env=env,
                                         stdout=out, stderr=subprocess.DEVNULL)
        self.port = None
        deadline = start + 30
        while self.port is None and time.perf_counter() < deadline and self.proc.poll() is None:
            with open(out_path) as f:
                m = re.search(r"^listening (\d+)$", f.read(), re.M)
            if m:
                self.port = int(m.group(1))
            else:
                time.sleep(0.0005)
        if self.port is None:
            self.proc.kill()
            raise RuntimeError("quorvex_serve did not start")
        # The run's secret, as the user's own tools read it.
        with open(os.path.join(self.home, ".Quorvex", "session.json")) as f:
            secrets[self.port] = json.load(f)["token"]
        try:
            wait_ok(self.port, "/api/healthchecker")
        except Exception:
            self.proc.kill()
            raise
        self.startup = time.perf_counter() - start

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        self.proc.wait(timeout=30)


class Nginx:
    """nginx serving a folder on a free loopback port, in the foreground."""

    def __init__(self, root, types):
        self.dir = tempfile.mkdtemp(prefix="quorvex-nginx-")
        self.port = free_port()
        conf = os.path.join(self.dir, "nginx.conf")
        type_lines = "\n".join(f"    location = {path} {{ default_type {ctype}; }}" for path, ctype in types.items())
        with open(conf, "w") as f:
            f.write(f"""daemon off;
worker_processes auto;
pid {self.dir}/nginx.pid;
error_log {self.dir}/error.log;
events {{ worker_connections 1024; }}
http {{
  access_log off;
  client_body_temp_path {self.dir}/body;
  proxy_temp_path {self.dir}/proxy;
  fastcgi_temp_path {self.dir}/fastcgi;
  uwsgi_temp_path {self.dir}/uwsgi;
  scgi_temp_path {self.dir}/scgi;
  keepalive_requests 1000000;
  server {{
    listen 127.0.0.1:{self.port};
    root {root};
    etag off;
{type_lines}
  }}
}}
""")
        start = time.perf_counter()
        self.proc = subprocess.Popen(["nginx", "-c", conf, "-p", self.dir], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        try:
            wait_ok(self.port, next(iter(types)))
        except Exception:
            self.stop()
            raise
        self.startup = time.perf_counter() - start

    def rss_kb(self):
        total = rss_kb(self.proc.pid) or 0
        for child in children(self.proc.pid):
            total += rss_kb(child) or 0
        return total

    def stop(self):
        self.proc.send_signal(signal.SIGQUIT)
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
        shutil.rmtree(self.dir, ignore_errors=True)


def free_port():
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def authorized(port, headers=None):
    """headers with the run's secret of the server on port, when it has one."""
    headers = dict(headers or {})
    if port in secrets:
        headers["Authorization"] = "Bearer " + secrets[port]
    return headers


def request(port, method, path, body=None, headers=None):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    try:
        conn.request(method, path, body=body, headers=authorized(port, headers))
        res = conn.getresponse()
        return res.status, res.getheaders(), res.read()
    finally:
        conn.close()


def wait_ok(port, path, limit=30.0):
    deadline = time.perf_counter() + limit
    while True:
        try:
            status, _, _ = request(port, "GET", path)
            if status == 200:
                return
        except OSError:
            pass
        if time.perf_counter() > deadline:
            raise RuntimeError(f"no answer on port {port}")
        time.sleep(0.001)


def wrk(port, path, connections=CONNECTIONS, seconds=SECONDS):
    """Requests per second and the 99th percentile latency in milliseconds."""
    # The secret goes in through a private script, never on the command line.
    script = tempfile.NamedTemporaryFile("w", suffix=".lua", delete=False)
    with script:
        for name, value in authorized(port).items():
            script.write(f'wrk.headers["{name}"] = "{value}"\n')
    try:
        out = subprocess.run(["wrk", "-t", str(min(2, connections)), "-c", str(connections), "-d", f"{seconds}s",
                              "--latency", "-s", script.name, f"http://127.0.0.1:{port}{path}"],
                             capture_output=True, text=True, timeout=seconds + 60).stdout
    finally:
        os.unlink(script.name)
    rps = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))
    p99 = millis(re.search(r"99%\s+([\d.]+\w+)", out).group(1))
    mean = millis(re.search(r"Latency\s+([\d.]+\w+)", out).group(1))
    non2xx = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
    wrk.failed = int(non2xx.group(1)) if non2xx else 0  # answers of the last run that were not 2xx/3xx
    if non2xx:
        notes.append(f"wrk on port {port} {path}: {non2xx.group(1)} answers were not 2xx/3xx")
    return rps, p99, mean


def millis(text):
    value, unit = re.match(r"([\d.]+)(\w+)", text).groups()
    return float(value) * {"us": 0.001, "ms": 1.0, "s": 1000.0, "m": 60000.0}[unit]


def perf_report(data, limit=14):
    """The top lines of `perf report` for a recording: shares by library, then by symbol."""
    def report(*sort):
        out = subprocess.run(["perf", "report", "-i", data, "--stdio", "--no-children", "-g", "none",
                              "--percent-limit", "1", "--sort", ",".join(sort)],
                             capture_output=True, text=True, timeout=120).stdout
        lines = [line.rstrip() for line in out.splitlines() if line.strip() and not line.startswith("#")]
        return [line if len(line) < 140 else line[:137] + "..." for line in lines[:limit]]
    return "\n".join(["by library:"] + report("dso") + ["", "by symbol:"] + report("dso", "sym"))


def profile_wrk(pid, port, path):
    """`perf record` of the server process while wrk loads path; the top of the report."""
    if not shutil.which("perf"):
        return "perf is not installed (linux-perf)"
    data = tempfile.mktemp(suffix=".perf")
    recorder = subprocess.Popen(["perf", "record", "-F", "999", "-p", str(pid), "-o", data, "--",
                                 "sleep", str(SECONDS)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wrk(port, path)
    finally:
        recorder.wait(timeout=SECONDS + 60)
    try:
        return perf_report(data)
    finally:
        os.unlink(data)


def profile_requests(pid, port, path, count):
    """`perf record` of the server process while it answers path count times, one after another."""
    if not shutil.which("perf"):
        return "perf is not installed (linux-perf)"
    data = tempfile.mktemp(suffix=".perf")
    recorder = subprocess.Popen(["perf", "record", "-F", "2000", "-p", str(pid), "-o", data],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(0.3)  # perf attaches
    try:
        for _ in range(count):
            request(port, "GET", path)
    finally:
        recorder.send_signal(signal.SIGINT)
        recorder.wait(timeout=60)
    try:
        return perf_report(data)
    finally:
        os.unlink(data)


def profile_startup(build, home=None):
    """Where a start's time goes: `perf record` from exec to the first line "listening", and the
    dynamic loader's own count (LD_DEBUG=statistics) of the shared libraries it maps and relocates."""
    exe = os.path.join(build, "tests", "quorvex_serve")
    parts = []
    libraries = subprocess.run(["ldd", exe], capture_output=True, text=True).stdout.count("=>")
    stats = subprocess.run(["sh", "-c", f"LD_DEBUG=statistics timeout -s TERM 1 {exe} 2>&1 >/dev/null"],
                           env=dict(os.environ, HOME=home or tempfile.mkdtemp(prefix="quorvex-bench-")),
                           capture_output=True, text=True).stdout
    cycles = [int(m) for m in re.findall(r"total startup time in dynamic loader:\s+(\d+) cycles", stats)]
    mhz = None
    with open("/proc/cpuinfo") as f:
        m = re.search(r"cpu MHz\s*:\s*([\d.]+)", f.read())
        mhz = float(m.group(1)) if m else None
    if cycles and mhz:
        parts.append(f"dynamic loader: {libraries} shared libraries, {max(cycles):,} cycles "
                     f"= {max(cycles) / mhz / 1000:.1f} ms at {mhz:.0f} MHz before main()")
    if shutil.which("perf"):
        data = tempfile.mktemp(suffix=".perf")
        start_home = home or tempfile.mkdtemp(prefix="quorvex-bench-")
        out_path = os.path.join(tempfile.mkdtemp(prefix="quorvex-bench-"), "serve.out")
        with open(out_path, "w") as out:
            recorder = subprocess.Popen(["perf", "record", "-F", "20000", "-o", data, "--", exe],
                                        env=dict(os.environ, HOME=start_home), stdout=out,
                                        stderr=subprocess.DEVNULL)
        deadline = time.perf_counter() + 30
        while time.perf_counter() < deadline:
            with open(out_path) as f:
                if re.search(r"^listening \d+$", f.read(), re.M):
                    break
            time.sleep(0.001)
        for child in children(recorder.pid):
            os.kill(child, signal.SIGTERM)
        recorder.wait(timeout=60)
        parts.append("perf record from exec to the line \"listening\" (and the shutdown after it):\n"
                     + perf_report(data, limit=10))
        os.unlink(data)
    return "\n\n".join(parts)


def add(figure, program, reference, ratio, aim, ok):
    rows.append((figure, program, reference, ratio, aim, "met" if ok else "not met"))


def bench_static(build):
    """(a) wrk against nginx serving the same bytes; (d) start-up of both."""
    if not shutil.which("wrk") or not shutil.which("nginx"):
        notes.append("(a), (d): wrk or nginx is not installed")
        return
    q = Quorvex(build)
    root = tempfile.mkdtemp(prefix="quorvex-bench-root-")
    os.chmod(root, 0o755)  # nginx workers run as an unprivileged user
    types = {}
    try:
        for path in ("/assets/thirdparty/bootstrap.min.css", "/assets/style1-quorbase.css", "/api/healthchecker"):
            status, headers, body = request(q.port, "GET", path)
            if status != 200:
                notes.append(f"(a) {path}: the program answered {status}")
                continue
            target = os.path.join(root, path.lstrip("/"))
            os.makedirs(os.path.dirname(target), mode=0o755, exist_ok=True)
            with open(target, "wb") as f:
                f.write(body)
            os.chmod(target, 0o644)
            types[path] = dict((k.lower(), v) for k, v in headers).get("content-type", "text/plain").split(";")[0]
        n = Nginx(root, types)
        try:
            for path in types:
                q_rps, q_p99, _ = wrk(q.port, path)
                n_rps, n_p99, _ = wrk(n.port, path)
                add(f"(a) {path} requests/s", f"{q_rps:,.0f}", f"{n_rps:,.0f} (nginx)", f"{q_rps / n_rps:.2f}",
                    "≥ 1.00 × nginx", q_rps >= n_rps)
                add(f"(a) {path} p99 latency", f"{q_p99:.2f} ms", f"{n_p99:.2f} ms (nginx)",
                    f"{q_p99 / n_p99:.2f}", "≤ 1.50 × nginx", q_p99 <= 1.5 * n_p99)
                if q_rps < n_rps or q_p99 > 1.5 * n_p99:
                    profiles.append((f"(a) {path} under wrk", profile_wrk(q.proc.pid, q.port, path)))
            add("(d) start-up to first answer", f"{q.startup * 1000:.1f} ms", f"{n.startup * 1000:.1f} ms (nginx)",
                f"{q.startup / n.startup:.2f}", "≤ 20 ms", q.startup <= 0.02)
            if q.startup > 0.02:
                profiles.append(("(d) start-up, empty database", profile_startup(build)))
        finally:
            n.stop()
    finally:
        q.stop()
        shutil.rmtree(q.home, ignore_errors=True)
        shutil.rmtree(root, ignore_errors=True)


def bench_render(build):
    """(c) server time of /invoice/new: mean latency on one connection less that of the health check."""
    if not shutil.which("wrk"):
        notes.append("(c): wrk is not installed")
        return
    q = Quorvex(build)
    try:
        status, _, _ = request(q.port, "GET", "/invoice/new")
        if status != 200:
            notes.append(f"(c) /invoice/new answered {status}")
            return
        _, _, page = wrk(q.port, "/invoice/new", connections=1)
        _, _, health = wrk(q.port, "/api/healthchecker", connections=1)
        server = max(page - health, 0.0)
        add("(c) render /invoice/new (server time)", f"{server:.3f} ms", f"{health:.3f} ms (health check)",
            f"{page / health:.2f}", "< 1 ms", server < 1.0)
    finally:
        q.stop()
        shutil.rmtree(q.home, ignore_errors=True)


def sample_invoice(number, year):
    lines = [{"product_name": f"Usługa {i}", "unit": "szt.", "quantity": str(i + 1), "price": f"{10 + i}.25",
              "zw": False, "vat_rate": "23"} for i in range(5)]
    return {"invoice_vat": "true", "invoice_date": f"{year}-03-01", "sell_date": f"{year}-03-01",
            "invoice_town": "Kraków", "invoice_number": f"{number}/{year}", "c_name": "Klient sp. z o.o.",
            "c_postcode": "30-001", "c_town": "Kraków", "c_address_1": "ul. Długa 1", "c_nip": "5260250274",
            "me_name": "Firma", "me_postcode": "00-001", "me_town": "Warszawa", "me_address_1": "ul. Krótka 2",
            "me_nip": "1234563218", "payment_type": "1", "due_payment_days": "14", "items": lines}


def bench_year_list(build):
    """(e) a year of 10,000 invoices: the list's time as the page asks for it and with the lines, resident
    memory after answering it ten times, and (d') start-up with that database."""
    q = Quorvex(build)
    year = 2025
    started = memory_parts(q.proc.pid)  # the process before any list: code, libraries, caches
    try:
        conn = http.client.HTTPConnection("127.0.0.1", q.port, timeout=60)
        for i in range(1, 10001):
            conn.request("POST", "/api/v1/invoice", body=json.dumps(sample_invoice(i, year)),
                         headers=authorized(q.port, {"Content-Type": "application/json"}))
            res = conn.getresponse()
            res.read()
            if res.status != 200:
                notes.append(f"(e): saving invoice {i} answered {res.status}")
                return
        conn.close()
        timings = {}
        for label, query in (("as the list page asks (lines=0, its fields)", "&lines=0&fields=" + page_fields()),
                             ("with every line", "")):
            times = []
            size = 0
            for _ in range(10):
                start = time.perf_counter()
                status, _, body = request(q.port, "GET", f"/api/v1/invoice?year={year}{query}")
                times.append((time.perf_counter() - start) * 1000)
                size = len(body)
                if status != 200:
                    notes.append(f"(e) list {query}: answered {status}")
                    return
            times.sort()
            timings[label] = (times[len(times) // 2], size)
            if times[len(times) // 2] > 100:
                profiles.append((f"(e) year list, {label}: five requests",
                                 profile_requests(q.proc.pid, q.port, f"/api/v1/invoice?year={year}{query}", 5)))
        time.sleep(0.2)  # the server gives memory back once an answer is written
        kb = rss_kb(q.proc.pid)
        list_page(q.port, year)
    finally:
        q.stop()
    reference = raw_list_reference(build)
    for label, (millis_, size) in timings.items():
        ratio = f"{millis_ / reference:.2f} of raw" if reference else "—"
        add(f"(e) year list of 10,000 invoices, {label}, {size / 1e6:.1f} MB", f"{millis_:.0f} ms",
            f"{reference:.0f} ms (raw SQLite, both statements)" if reference else "—", ratio, "≤ 100 ms",
            millis_ <= 100)
    add("(e) resident memory after the year list ten times", f"{kb / 1024:.1f} MB",
        f"{started['Rss'] / 1024:.1f} MB right after start" if started else "—", f"{kb / 30720:.2f} of aim",
        "≤ 30 MB", kb <= 30720)
    if started and kb > 30720:
        profiles.append(("(e) resident memory: the process right after start (before any list)",
                         "\n".join(f"{key:>12}: {value / 1024:7.1f} MB" for key, value in started.items())))
    again = Quorvex(build, home=q.home)
    try:
        add("(d) start-up with 10,000 invoices to first answer", f"{again.startup * 1000:.0f} ms",
            f"{os.path.getsize(os.path.join(q.home, '.Quorvex', 'production.db')) / 1e6:.1f} MB database file",
            f"{again.startup / 0.02:.1f} of aim", "≤ 20 ms", again.startup <= 0.02)
    finally:
        again.stop()
    try:
        if again.startup > 0.02:
            profiles.append(("(d) start-up with 10,000 invoices", profile_startup(build, home=q.home)))
    finally:
        shutil.rmtree(q.home, ignore_errors=True)


def page_fields():
    """The keys the invoice list page asks for, as views/invoices.html names them."""
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    with open(os.path.join(root, "views", "invoices.html"), encoding="utf-8") as f:
        m = re.search(r"fields: '([^']*)'", f.read())
    return m.group(1) if m else ""


def list_page(port, year, runs=3):
    """(h) the invoice list page over a year of 10,000 invoices in Chromium (bench/list_page.js): the
    page's request to the first row painted (median of runs), the list's own request to that paint, and
    the frames while the table is scrolled to its end."""
    script = os.path.join(os.path.dirname(__file__), "list_page.js")
    if not shutil.which("node"):
        notes.append("(h): node is not installed")
        return
    out = subprocess.run(["node", script, f"http://127.0.0.1:{port}", secrets[port], str(year), str(runs)],
                         capture_output=True, text=True, timeout=900)
    if out.returncode != 0:
        notes.append(f"(h) list page: {out.stderr.strip()[-500:]}")
        return
    answer = json.loads(out.stdout)
    results = answer["runs"]
    median = lambda key: sorted(r[key] for r in results)[len(results) // 2]
    page_ms, list_ms = median("page_ms"), median("list_ms")
    longest = max(r["longest_frame_ms"] for r in results)
    p95 = median("p95_frame_ms")
    first = results[0]
    add("(h) list page, 10,000 invoices: page request to the first rows painted", f"{page_ms:.0f} ms",
        f"{list_ms:.0f} ms of it from the list's request", f"{page_ms / 300:.2f} of aim", "≤ 300 ms",
        page_ms <= 300)
    add("(h) list page scrolled to its end: 95th percentile frame / longest frame", f"{p95:.1f} ms / {longest:.0f} ms",
        "one frame at 60 Hz: 16.7 ms", f"{p95 / 16.7:.2f}", "p95 ≤ 33 ms (no dropped frame pairs)", p95 <= 33.4)
    notes.append(f"(h) list page runs: {json.dumps(results)}; rows drawn at first {first['rows_first']} of "
                 f"{first['rows_total']}, after scrolling {first['rows_end']}")
    profile = answer.get("profile") or {}
    if page_ms > 300 and profile.get("load"):
        profiles.append(("(h) list page: the page's JavaScript from its request to the first rows (V8 self time)",
                         profile["load"]))
    if p95 > 33.4 and profile.get("scroll"):
        profiles.append(("(h) list page scrolled to its end (V8 self time; includes the harness's own checks)",
                         profile["scroll"]))


def raw_list_reference(build):
    """Median milliseconds of the year list's two statements in raw SQLite, 10,000 invoices × 5 lines,
    from bench_invoice_list; None when it cannot run."""
    path = os.path.join(build, "bench", "bench_invoice_list")
    if not os.access(path, os.X_OK):
        notes.append("(e): bench_invoice_list is not built: no raw SQLite reference")
        return None
    out = subprocess.run([path, "10000"], capture_output=True, text=True, timeout=900).stdout
    m = re.search(r"raw SQLite reference ([\d.]+) ms", out)
    notes.append(f"(e) bench_invoice_list 10000: {out.strip()}")
    return float(m.group(1)) if m else None
def timed_get(port, path):
    """Seconds from sending the request to the last byte of the answer, the status and the body."""
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
    try:
        start = time.perf_counter()
        conn.request("GET", path, headers=authorized(port))
        res = conn.getresponse()
        body = res.read()
        return time.perf_counter() - start, res.status, body
    finally:
        conn.close()


def upload_logo(port, picture):
    boundary = "quorvexbench"
    with open(picture, "rb") as f:
        data = f.read()
    body = (f"--{boundary}\r\nContent-Disposition: form-data; name=\"uploadField\"; filename=\"logo.png\"\r\n"
            f"Content-Type: image/png\r\n\r\n").encode() + data + f"\r\n--{boundary}--\r\n".encode()
    status, _, answer = request(port, "POST", "/uploadLogo", body,
                                {"Content-Type": f"multipart/form-data; boundary={boundary}"})
    return status == 200 and b"error" not in answer.lower()


def bench_pdf(build):
    """(f) the invoice's PDF: request to last byte and size for 1, 40, 400 and 3,000 lines (the most the
    program prints), with the logo; one line more is refused before the browser is asked.

    The first PDF of a run also starts the printing browser; it is reported apart. The others are the
    median of five requests after one more. Reference: the in-page html2pdf.js figures this replaced."""
    q = Quorvex(build, args=("--browser",))
    try:
        if not upload_logo(q.port, os.path.join(os.path.dirname(__file__), "..", "dist", "assets", "static",
                                                 "favico192.png")):
            notes.append("(f): the logo could not be uploaded; the PDFs are without it")
        reference = {1: "0.65 s / 790 KB", 40: "2.8 s / 2,060 KB", 400: "—", 3000: "—"}
        aims = {1: (0.3, 80), 40: (None, None), 400: (3.0, None), 3000: (30.0, None)}
        first = None
        for count in (1, 40, 400, 3000, 3001):
            invoice = sample_invoice(count, 2026)
            invoice["items"] = [dict(invoice["items"][0], product_name=f"Usługa {i}", price=f"{10 + i}.25")
                                for i in range(count)]
            status, _, answer = request(q.port, "POST", "/api/v1/invoice", json.dumps(invoice),
                                        {"Content-Type": "application/json"})
            if status != 200:
                notes.append(f"(f): saving the invoice of {count} lines answered {status}")
                continue
            path = f"/api/v1/invoice/{json.loads(answer)['data']['ID']}/pdf"
            if count > 3000:
                seconds, status, body = timed_get(q.port, path)
                add(f"(f) PDF of {count} lines (over the limit)", f"{status} in {seconds * 1000:.0f} ms", "—", "—",
                    "refused (422) before printing", status == 422 and seconds < 1)
                continue
            if first is None:
                first, status, _ = timed_get(q.port, path)
                add("(f) first PDF of a run (starts the browser)", f"{first:.2f} s", "—", "—", "—", True)
            if count <= 400:
                timed_get(q.port, path)  # the browser's caches warm for this document's size
            times, size = [], 0
            for _ in range(5 if count <= 400 else 2):
                seconds, status, body = timed_get(q.port, path)
                if status != 200:
                    notes.append(f"(f): the PDF of {count} lines answered {status}: {body[:200]!r}")
                    break
                times.append(seconds)
                size = len(body)
            if not times:
                continue
            median = sorted(times)[len(times) // 2]
            aim_s, aim_kb = aims[count]
            aim = " and ".join(x for x in (aim_s and f"≤ {aim_s} s", aim_kb and f"≤ {aim_kb} KB") if x) or "—"
            ok = (aim_s is None or median <= aim_s) and (aim_kb is None or size <= aim_kb * 1024)
            add(f"(f) PDF of {count} line{'s' if count > 1 else ''} with the logo", f"{median:.2f} s / {size / 1024:,.0f} KB",
                f"{reference[count]} (in-page html2pdf.js)", "—", aim, ok)
    finally:
        q.stop()
        shutil.rmtree(q.home, ignore_errors=True)


def bench_programs(build):
    """(b) the storage benchmarks: each bench_* program prints Markdown table rows of its own."""
    folder = os.path.join(build, "bench")
    found = sorted(f for f in os.listdir(folder) if f.startswith("bench_")) if os.path.isdir(folder) else []
    if not found:
        notes.append("(b): no bench_* program in the build yet")
    for name in found:
        path = os.path.join(folder, name)
        if not os.access(path, os.X_OK):
            continue
        out = subprocess.run([path], capture_output=True, text=True, timeout=900)
        notes.append(f"(b) {name}:\n\n{out.stdout.strip()}\n")


def bench_ksef(build):
    """(g) 100 invoices sent to KSeF against the test double (build/tests/ksef_double): from the first
    POST …/ksef/send to the last "sent", beside KSeF's published limit for sending (10/s, 30/min, 180/h)."""
    token, nip = "bench-token|nip-1234563218|0123456789abcdef", "1234563218"
    double_path = os.path.join(build, "tests", "ksef_double")
    if not os.path.exists(double_path):
        notes.append("(g): build/tests/ksef_double is not built")
        return
    home = tempfile.mkdtemp(prefix="quorvex-bench-ksef-")
    out_path = os.path.join(home, "double.out")
    with open(out_path, "w") as out:
        double = subprocess.Popen([double_path, token, nip], stdout=out, stderr=subprocess.DEVNULL)
    q = None
    saved = os.environ.get("QUORVEX_KSEF_URL")
    try:
        port = None
        deadline = time.perf_counter() + 30
        while port is None and time.perf_counter() < deadline:
            with open(out_path) as f:
                m = re.search(r"^listening (\d+)$", f.read(), re.M)
            port = int(m.group(1)) if m else None
            time.sleep(0.01)
        if port is None:
            raise RuntimeError("ksef_double did not start")
        os.environ["QUORVEX_KSEF_URL"] = f"http://127.0.0.1:{port}/v2"
        q = Quorvex(build, home=home)
        json_headers = {"Content-Type": "application/json"}
        request(q.port, "POST", "/api/v1/settings/1", json.dumps({"ksef_token": token}), json_headers)
        count = 100
        ids = []
        year = time.localtime().tm_year - 1
        for n in range(1, count + 1):
            status, _, body = request(q.port, "POST", "/api/v1/invoice", json.dumps(sample_invoice(n, year)), json_headers)
            ids.append(json.loads(body)["data"]["ID"])
        start = time.perf_counter()
        for i in ids:
            status, _, body = request(q.port, "POST", f"/api/v1/invoice/{i}/ksef/send", b"{}", json_headers)
            if status != 202:
                raise RuntimeError(f"send answered {status}: {body[:200]!r}")
        pending = set(ids)
        deadline = time.perf_counter() + 600
        while pending and time.perf_counter() < deadline:
            for i in list(pending):
                _, _, body = request(q.port, "GET", f"/api/v1/invoice/{i}")
                if json.loads(body)["data"].get("ksef_state") in ("sent", "rejected"):
                    pending.discard(i)
            time.sleep(0.2)
        seconds = time.perf_counter() - start
        if pending:
            raise RuntimeError(f"{len(pending)} invoices not sent after 600 s")
        rate = count / seconds
        add("(g) 100 invoices sent to KSeF (test double), invoices/s", f"{rate:.1f}/s ({seconds:.1f} s)",
            "KSeF limit: 10/s, 30/min, 180/h per NIP and IP", "—", "within the double's speed; KSeF's limits bind first",
            True)
        fastest = math.ceil((count - 30) / 30) * 60  # 30 in the first minute, then 30 a minute
        notes.append(f"(g) KSeF's limits for sending (10/s, 30/min, 180/h) allow 100 invoices in no less than "
                     f"{fastest} s; against the double the program sent them in {seconds:.1f} s, so against KSeF "
                     "its limits set the pace: the program waits as long as a 429 answer's Retry-After says")
    finally:
        if saved is None:
            os.environ.pop("QUORVEX_KSEF_URL", None)
        else:
            os.environ["QUORVEX_KSEF_URL"] = saved
        if q:
            q.stop()
        double.send_signal(signal.SIGTERM)
        double.wait(timeout=30)
        shutil.rmtree(home, ignore_errors=True)


class Strangers:
    """count connections to port that never show the secret, held open from a thread: half send nothing,
    half a request without the secret. One that the server closes is opened again a second later, as a
    patient attacker would (about count connections a second when the server closes them all)."""

    def __init__(self, port, count):
        import socket
        import threading
        self.port, self.count, self.socket = port, count, socket
        self.stopping = False
        self.reopened = 0
        self.held = [self.open(i) for i in range(count)]
        self.closed_at = {}  # slot → when the server closed it
        self.thread = threading.Thread(target=self.hold, daemon=True)
        self.thread.start()

    def open(self, i):
        s = self.socket.socket()
        try:
            s.connect(("127.0.0.1", self.port))
            if i % 2:
                s.sendall(f"GET /api/v1/invoice HTTP/1.1\r\nHost: 127.0.0.1:{self.port}\r\n\r\n".encode())
        except OSError:
            pass
        s.setblocking(False)
        return s

    def hold(self):
        import select
        while not self.stopping:
            poller = select.poll()  # any number of descriptors, unlike select()
            slots = {}
            for i, s in enumerate(self.held):
                if i not in self.closed_at:
                    poller.register(s, select.POLLIN)
                    slots[s.fileno()] = i
            ready = poller.poll(50)
            now = time.perf_counter()
            for fd, _ in ready:
                i = slots[fd]
                try:
                    data = self.held[i].recv(65536)
                except OSError:
                    data = b""
                if not data:
                    self.closed_at[i] = now
                    self.held[i].close()
            for i, when in list(self.closed_at.items()):
                if now - when >= 1.0:
                    del self.closed_at[i]
                    self.held[i] = self.open(i)
                    self.reopened += 1

    def stop(self):
        self.stopping = True
        self.thread.join(timeout=10)
        for s in self.held:
            s.close()


def bench_flood(build):
    """(i) the owner's requests while 1,000 connections of another local user are held without the secret."""
    if not shutil.which("wrk"):
        notes.append("(i): wrk is not installed")
        return
    q = Quorvex(build)
    try:
        path = "/api/v1/settings/1"
        idle_rps, idle_p99, _ = wrk(q.port, path, connections=4)
        flood = Strangers(q.port, 1000)
        try:
            time.sleep(1)
            flood_rps, flood_p99, _ = wrk(q.port, path, connections=4)
            failed = wrk.failed
            status, _, _ = request(q.port, "GET", path)
        finally:
            reopened = flood.reopened
            flood.stop()
        add("(i) owner's p99 under 1,000 held unauthenticated connections", f"{flood_p99:.2f} ms",
            f"{idle_p99:.2f} ms (idle server)", f"{flood_p99 / idle_p99:.2f}", "≤ 2.00 × idle",
            flood_p99 <= 2 * idle_p99)
        add("(i) owner's requests/s under the same, answers that failed", f"{flood_rps:,.0f}, {failed} failed",
            f"{idle_rps:,.0f} (idle server)", f"{flood_rps / idle_rps:.2f}", "every answer 2xx",
            failed == 0 and status == 200)
        notes.append(f"(i) the server closed the strangers' connections beyond its budget of them; the holder "
                     f"opened them again {reopened} times during the run")
    finally:
        q.stop()
        shutil.rmtree(q.home, ignore_errors=True)


def bench_launch(build):
    """(j) launch to the start page shown: the real program (build/quorvex) on a fresh HOME opens its
    window in Debian's Chromium on an Xvfb screen of 1366x768 that is already running; three runs. The
    program's log says when its window showed the start page's heading and when the browser first
    answered over DevTools (the browser's own start, reported apart)."""
    program = os.path.join(build, "quorvex")
    if not shutil.which("Xvfb") or not os.access(program, os.X_OK):
        notes.append("(j): Xvfb or build/quorvex is missing")
        return
    display = f":{random.randint(200, 900)}"
    screen = subprocess.Popen(["Xvfb", display, "-screen", "0", "1366x768x24", "-nolisten", "tcp"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    runs = []
    try:
        time.sleep(1.0)
        for _ in range(3):
            home = tempfile.mkdtemp(prefix="quorvex-launch-")
            err_path = os.path.join(home, "err")
            start = time.perf_counter()
            with open(err_path, "w") as err:
                proc = subprocess.Popen([program], env=dict(os.environ, HOME=home, DISPLAY=display),
                                        stdout=subprocess.DEVNULL, stderr=err, start_new_session=True)
            shown = None
            while time.perf_counter() - start < 60 and proc.poll() is None:
                with open(err_path) as f:
                    m = re.search(r"start page shown (\d+) ms after launch \(the browser answered after (\d+) ms\)",
                                  f.read())
                if m:
                    shown = ((time.perf_counter() - start) * 1000, int(m.group(1)), int(m.group(2)))
                    break
                time.sleep(0.002)
            try:
                os.killpg(proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            proc.wait()
            shutil.rmtree(home, ignore_errors=True)
            if shown is None:
                notes.append("(j): the program did not show its start page within 60 s")
                return
            runs.append(shown)
    finally:
        screen.kill()
        screen.wait()
    median = lambda i: sorted(r[i] for r in runs)[len(runs) // 2]
    outside, logged, browser = median(0), median(1), median(2)
    add("(j) launch to the start page shown in the window, fresh HOME", f"{outside:.0f} ms",
        f"the browser's own start: {browser} ms of it", f"{outside / 1000:.2f} of aim", "≤ 1.0 s", outside <= 1000)
    notes.append(f"(j) launch runs (seen by the bench, logged by the program, the browser's part), ms: "
                 f"{[(round(a), b, c) for a, b, c in runs]}")


def bench_binary(build):
    """The size of the program users run: the stripped Release build of scripts/run.sh when it is there,
    otherwise a stripped copy of this build's executable (RelWithDebInfo, the same code at -O2)."""
    release = os.path.join(os.path.dirname(os.path.abspath(build)), "build-release", "quorvex")
    if os.path.exists(release):
        size, how = os.path.getsize(release), "build-release/quorvex (scripts/run.sh, Release, stripped)"
    else:
        own = os.path.join(build, "quorvex")
        if not os.path.exists(own):
            notes.append("binary size: neither build-release/quorvex nor the build's quorvex is there")
            return
        with tempfile.TemporaryDirectory() as scratch:
            stripped = os.path.join(scratch, "quorvex")
            subprocess.run(["strip", "-o", stripped, own], check=True)
            size = os.path.getsize(stripped)
        how = f"{own} stripped (scripts/run.sh's Release build was not there)"
    unstripped = os.path.getsize(os.path.join(build, "quorvex")) if os.path.exists(os.path.join(build, "quorvex")) else None
    add("binary size of the program", f"{size / 1e6:.1f} MB", f"{unstripped / 1e6:.0f} MB unstripped build" if unstripped else "—",
        f"{size / unstripped:.3f}" if unstripped else "—", "stripped", True)
    notes.append(f"binary size measured on {how}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--report", default="bench/results/report.md")
    parser.add_argument("--only", help="one figure's step: static, render, year_list, pdf, programs, ksef, flood or launch")
    args = parser.parse_args()
    load_before = os.getloadavg()
    steps = {"static": bench_static, "render": bench_render, "year_list": bench_year_list, "pdf": bench_pdf,
             "programs": bench_programs, "ksef": bench_ksef, "binary": bench_binary, "flood": bench_flood,
             "launch": bench_launch}
    for step in ([steps[args.only]] if args.only else steps.values()):
        try:
            step(args.build)
        except Exception as e:  # a failed figure is reported, never fatal
            notes.append(f"{step.__name__}: {type(e).__name__}: {e}")
    load_start = os.getloadavg()
    lines = [f"# Benchmark report ({time.strftime('%Y-%m-%d %H:%M')}, {os.cpu_count()} cores, "
             f"load {load_before[0]:.1f} before, {load_start[0]:.1f} after)", "",
             f"wrk: {CONNECTIONS} keep-alive connections, {SECONDS} s per run.", "",
             "## Figures beside their references", "",
             "| Figure | Measured | Reference | Ratio | Aim | |", "|---|---|---|---|---|---|"]
    lines += ["| " + " | ".join(r) + " |" for r in rows]
    if notes:
        lines += ["", "## Notes", ""] + [f"- {n}" for n in notes]
    if profiles:
        lines += ["", "## Where the time goes in the figures that miss", ""]
        for figure, text in profiles:
            lines += [f"### {figure}", "", "```", text, "```", ""]
    lines += ["", "## Summary", "", "| Aim | Measured | Ratio | Met |", "|---|---|---|---|"]
    lines += [f"| {figure}: {aim} | {program} | {ratio} | {'yes' if verdict == 'met' else 'no'} |"
              for figure, program, _, ratio, aim, verdict in rows]
    text = "\n".join(lines) + "\n"
    os.makedirs(os.path.dirname(args.report), exist_ok=True)
    with open(args.report, "w") as f:
        f.write(text)
    print(text)


if __name__ == "__main__":
    sys.exit(main())
