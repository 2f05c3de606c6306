"""Runs every benchmark against the simulated module and writes RESULTS.md.

usage: run.py BUILD_DIR OUTPUT [--runs N] [--seconds S]
BUILD_DIR holds the release build (tq4710k-sim, tq4710k-cli and the bench_* programs).
Each figure is the median over the runs, with the smallest and largest run beside it.
"""
import argparse
import math
import datetime
import os
import platform
import re
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"  # Debian's, with Debian's pymodbus
REGISTERS = 24
WIRE_BITS = (8 + 53) * 10 + 2 * 35  # both frames, and a silence of 3.5 characters after each
# The production flow: 24 readings (8 bytes out, 14 back), 24 writings (14 out, 14 back) and 24
# readings back, each request after 3.5 characters of silence. The simulator answers at once,
# without the silence a module keeps before its answer, so that is left out of the limit.
PRODUCTION_BITS = 24 * ((8 + 14) + (14 + 14) + (8 + 14)) * 10 + 3 * 24 * 35


class Bench:
    def __init__(self, build, runs, seconds):
        self.build = build
        self.runs = runs
        self.seconds = seconds
        self.sim_exe = self.program("tq4710k-sim")
        self.cli_exe = self.program("tq4710k-cli")
        self.window_exe = self.program("tq4710k")
        self.collect_exe = self.program("tq4710k-collect")
        self.tmp = tempfile.mkdtemp(prefix="tq-bench-")
        self.env = dict(os.environ)
        self.env["QT_QPA_PLATFORM"] = "offscreen"
        self.env.setdefault("XDG_RUNTIME_DIR", self.tmp)
        # The window's comm.set (COM4 at 19200, mapped to the simulator), written beforehand
        # so that the start-up is the window's own.
        config = os.path.join(self.tmp, "config")
        os.makedirs(config)
        with open(os.path.join(config, "comm.set"), "wb") as f:
            f.write(b"4,19200\r\n")
        self.env["BENCH_CONFIG_DIR"] = config
        self.load_start = os.getloadavg()[0]
        self.figures = []  # (section, name, unit, values)
        self.targets = []  # (name, value, limit, text of the limit, passed)
        self.notes = []  # lines for the head of RESULTS.md

    def program(self, name):
        """A program of the build: in bin/, or beside its sources in an older layout."""
        for sub in ("bin", "src/sim", "src/cli", "src/qt", "src/collect"):
            path = os.path.join(self.build, sub, name)
            if os.path.exists(path):
                return path
        return os.path.join(self.build, "bin", name)

    def exe(self, name):
        return os.path.join(self.build, "bench", name)

    # ---- processes -----------------------------------------------------------------------

    def start_line(self, cmd):
        """Starts cmd and returns (process, its first line of output)."""
        p = subprocess.Popen(cmd, stdout=subprocess.PIPE, text=True, env=self.env)
        line = p.stdout.readline().strip()
        if not line:
            raise RuntimeError(f"{cmd[0]} printed nothing")
        return p, line

    def simulator(self):
        return self.start_line([self.sim_exe])

    @staticmethod
    def stop(p):
        if p.poll() is None:
            p.send_signal(signal.SIGTERM)
        try:
            out, _ = p.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            p.kill()
            out, _ = p.communicate()
        return out or ""

    def run_timed(self, cmd, timeout=600, env=None, codes=(0,)):
        """Runs cmd to its end; returns (stdout, CPU microseconds) measured with wait4."""
        p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             env=env or self.env)
        # Reading first, then reaping with wait4, keeps the child's resource usage.
        deadline = time.monotonic() + timeout
        out = p.stdout.read()
        err = p.stderr.read()
        _, status, usage = os.wait4(p.pid, 0)
        p.returncode = os.waitstatus_to_exitcode(status)
        if time.monotonic() > deadline:
            raise RuntimeError(f"{cmd[0]} took too long")
        if p.returncode not in codes:
            raise RuntimeError(f"{' '.join(cmd)} exited with {p.returncode}: {err.decode().strip()}")
        cpu = int((usage.ru_utime + usage.ru_stime) * 1e6)
        return out.decode(), cpu

    @staticmethod
    def fields(text):
        """The key=value pairs of the last line of text that has any."""
        for line in reversed(text.strip().splitlines()):
            pairs = dict(re.findall(r"(\w+)=(-?[\d.]+)", line))
            if pairs:
                return {k: float(v) for k, v in pairs.items()}
        raise RuntimeError(f"no figures in {text!r}")

    def record(self, section, name, unit, values):
        self.figures.append((section, name, unit, list(values)))
        return statistics.median(values)

    def target(self, name, value, limit_text, passed):
        self.targets.append((name, value, limit_text, passed))

    # ---- 1. round trip ---------------------------------------------------------------------

    def round_trip(self):
        polls = 2000
        got = {"floor": [], "floor_sim": [], "libmodbus": [], "pymodbus": [], "cli": [],
               "cli_gap": []}
        for _ in range(self.runs):
            got["floor"].append(self.fields(self.run_timed([self.exe("bench_floor"), str(polls)])[0])["p50"])
            sim, dev = self.simulator()
            try:
                got["floor_sim"].append(self.fields(self.run_timed(
                    [self.exe("bench_floor"), str(polls), dev])[0])["p50"])
                got["libmodbus"].append(self.fields(self.run_timed(
                    [self.exe("bench_libmodbus"), dev, str(polls), str(REGISTERS)])[0])["p50"])
                got["pymodbus"].append(self.fields(self.run_timed(
                    [PYTHON, os.path.join(HERE, "pymodbus_rtt.py"), dev, "500", str(REGISTERS)])[0])["p50"])
                # libmodbus and the floor send the next request at once; so does the tool with
                # --gap 0. Its default keeps 3.5 characters of silence first, which a real line
                # needs: the idle pause costs wake-up time on the next round trip (extra row).
                got["cli"].append(self.fields(self.run_timed(
                    [self.cli_exe, "-p", dev, "--gap", "0", "poll", "--count", str(REGISTERS),
                     "--interval", "0", "--repeat", str(polls), "--stats"])[0])["p50"])
                got["cli_gap"].append(self.fields(self.run_timed(
                    [self.cli_exe, "-p", dev, "poll", "--count", str(REGISTERS), "--interval", "0",
                     "--repeat", str(polls), "--stats"])[0])["p50"])
            finally:
                self.stop(sim)
        s = "1. Round trip of one query (24 registers), median of each run's p50"
        floor = self.record(s, "floor: 8 bytes out, 53 back, bare ping-pong", "µs", got["floor"])
        self.record(s, "floor against the simulator: the same bytes, no decoding", "µs", got["floor_sim"])
        lib = self.record(s, "libmodbus modbus_read_registers", "µs", got["libmodbus"])
        self.record(s, "pymodbus ModbusSerialClient (rtu)", "µs", got["pymodbus"])
        cli = self.record(s, "tq4710k-cli --gap 0 poll --interval 0 --stats", "µs", got["cli"])
        self.record(s, "tq4710k-cli poll --interval 0 --stats (3.5-character gap before each request)",
                    "µs", got["cli_gap"])
        self.target("round trip: tq4710k-cli / libmodbus", cli / lib, "≤ 1.0×", cli / lib <= 1.0)
        self.target("round trip: tq4710k-cli / floor", cli / floor, "≤ 1.5×", cli / floor <= 1.5)

    # ---- 1b. round trip over TCP ------------------------------------------------------------

    def tcp_round_trip(self):
        """The same query against the simulator as a serial device server on TCP loopback
        (--tcp, raw RTU over the stream), beside the pseudo-terminal. libmodbus's RTU client
        opens only serial devices (it sets the line with termios; its TCP client speaks Modbus
        TCP, not RTU over TCP), so it reaches the server through bench_tcp_bridge, a
        pseudo-terminal whose bytes go to the TCP stream; the tool is timed on that path too."""
        polls = 2000
        got = {"pty": [], "tcp": [], "cli_bridge": [], "libmodbus_bridge": []}

        def cli(dev):
            return self.fields(self.run_timed(
                [self.cli_exe, "-p", dev, "--gap", "0", "poll", "--count", str(REGISTERS),
                 "--interval", "0", "--repeat", str(polls), "--stats"])[0])["p50"]

        # The tool and libmodbus through the bridge back to back, by turns which goes first, and
        # enough pairs that the machine's drift over the run falls on both alike: in a fixed order
        # the one that always ran first came out about 6 % slower.
        pairs = max(3 * self.runs, 15)
        for i in range(pairs):
            if i < self.runs:
                sim, dev = self.simulator()
                try:
                    got["pty"].append(cli(dev))
                finally:
                    self.stop(sim)
                # One connection at a time: each client gets a server of its own.
                sim, address = self.start_line([self.sim_exe, "--tcp", "127.0.0.1:0"])
                try:
                    got["tcp"].append(cli(address))
                finally:
                    self.stop(sim)
            for key in (("cli_bridge", "libmodbus_bridge") if i % 2 == 0 else
                        ("libmodbus_bridge", "cli_bridge")):
                sim, address = self.start_line([self.sim_exe, "--tcp", "127.0.0.1:0"])
                host, port = address[len("tcp://"):].rsplit(":", 1)
                bridge, dev = self.start_line([self.exe("bench_tcp_bridge"), host, port])
                try:
                    if key == "cli_bridge":
                        got[key].append(cli(dev))
                    else:
                        got[key].append(self.fields(self.run_timed(
                            [self.exe("bench_libmodbus"), dev, str(polls), str(REGISTERS)])[0])["p50"])
                finally:
                    self.stop(bridge)
                    self.stop(sim)
        s = "1b. Round trip of one query (24 registers) to a serial device server on TCP loopback, median of each run's p50"
        self.record(s, "tq4710k-cli --gap 0 poll -p PTY (pseudo-terminal, as in 1)", "µs", got["pty"])
        tcp = self.record(s, "tq4710k-cli --gap 0 poll -p tcp://127.0.0.1:PORT", "µs", got["tcp"])
        bridged = self.record(s, "tq4710k-cli --gap 0 poll through bench_tcp_bridge (pty to TCP)", "µs",
                              got["cli_bridge"])
        lib = self.record(s, "libmodbus modbus_read_registers (RTU) through bench_tcp_bridge", "µs",
                          got["libmodbus_bridge"])
        ratio = self.record(s, f"the same / libmodbus, median of {pairs} back-to-back pairs", "×",
                            [a / b for a, b in zip(got["cli_bridge"], got["libmodbus_bridge"])])
        self.target("round trip over TCP: tq4710k-cli / libmodbus, both through the bridge (median of the pairs)",
                    ratio, "≤ 1.0×", ratio <= 1.0)

    # ---- 1c. noise on a serial device server ---------------------------------------------

    def noise(self):
        """The tool against a device server on TCP loopback that sends random bytes: N MiB of
        them before each reply (--garbage), and a stream of them without end while no module
        answers (--noise --no-reply). The reply must be found within the time-out, the work
        must grow with the bytes and no faster, and no stream may hold a wait past its time-out."""
        polls = 10
        mib = 1 << 20
        got = {1: [], 4: [], "cpu": [], "stream": []}
        for _ in range(self.runs):
            for n in (1, 4):
                sim, address = self.start_line([self.sim_exe, "--tcp", "127.0.0.1:0",
                                                "--garbage", str(n * mib)])
                try:
                    out, cpu = self.run_timed(
                        [self.cli_exe, "-p", address, "--gap", "0", "poll", "--count", str(REGISTERS),
                         "--interval", "0", "--repeat", str(polls), "--stats"])
                    f = self.fields(out)
                    if f["replies"] != polls:
                        raise RuntimeError(f"noise {n} MiB: {f['replies']:.0f} replies of {polls}")
                    got[n].append(f["p50"] / 1000)
                    if n == 1:
                        got["cpu"].append(cpu / polls / 1000)
                finally:
                    self.stop(sim)
            sim, address = self.start_line([self.sim_exe, "--tcp", "127.0.0.1:0", "--noise", "--no-reply"])
            try:
                started = time.monotonic()
                p = subprocess.run([self.cli_exe, "-p", address, "--timeout", "300", "poll"],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=self.env)
                got["stream"].append((time.monotonic() - started) * 1000)
                if p.returncode != 1:
                    raise RuntimeError(f"poll in a stream of noise exited with {p.returncode}")
            finally:
                self.stop(sim)
        s = "1c. Noise on a serial device server (TCP loopback), median of each run's p50"
        one = self.record(s, "1 MiB of random bytes before each reply: round trip", "ms", got[1])
        four = self.record(s, "4 MiB of random bytes before each reply: round trip", "ms", got[4])
        self.record(s, "1 MiB of random bytes before each reply: processor time per poll", "ms", got["cpu"])
        stream = self.record(s, "random bytes without end, no module: --timeout 300 poll, whole run", "ms",
                             got["stream"])
        self.target("1 MiB of noise before the reply: round trip / time-out (1000 ms)", one / 1000,
                    "≤ 1.0×", one / 1000 <= 1.0)
        self.target("noise: round trip behind 4 MiB / behind 1 MiB", four / one, "≤ 5.0×", four / one <= 5.0)
        # The wait for the reply, then the wait for a quiet line before the port is let go:
        # each ends at the time-out.
        self.target("stream of noise: whole run / (2 × --timeout 300)", stream / 600, "≤ 1.2×",
                    stream / 600 <= 1.2)

    # ---- 2. cyclic polling ---------------------------------------------------------------

    def window_cyclic(self, view="standard", journal=""):
        sim, dev = self.simulator()
        try:
            out, _ = self.run_timed([self.exe("bench_window"), dev, "cyclic", "50", str(self.seconds)],
                                    timeout=self.seconds + 120,
                                    env=dict(self.env, BENCH_VIEW=view, BENCH_JOURNAL=journal))
        finally:
            self.stop(sim)
        return self.fields(out)

    def cli_cyclic(self, repeat):
        sim, dev = self.simulator()
        try:
            out, cpu = self.run_timed([self.cli_exe, "-p", dev, "poll", "--count", str(REGISTERS),
                                       "--interval", "50", "--repeat", str(repeat), "--stats"],
                                      timeout=self.seconds + 120)
        finally:
            self.stop(sim)
        return self.fields(out), cpu

    def cyclic(self):
        repeat = self.seconds * 1000 // 50
        win_per_poll, win_share, cli_per_poll, ticks = [], [], [], []
        missed, waiting, draws, paints = [], [], [], []
        base = statistics.median(self.cli_cyclic(1)[1] for _ in range(self.runs))
        for _ in range(self.runs):
            with ThreadPoolExecutor(2) as pool:
                w = pool.submit(self.window_cyclic)
                c = pool.submit(self.cli_cyclic, repeat)
                w, (cs, ccpu) = w.result(), c.result()
            if w["replies"] <= 0:
                raise RuntimeError("the window polled nothing")
            win_per_poll.append(w["cpu_us"] / w["replies"])
            win_share.append(100.0 * w["cpu_us"] / w["wall_us"])
            ticks.append(w["replies"])
            cli_per_poll.append(max(ccpu - base, 0) / max(cs["replies"] - 1, 1))
            missed.append(w["requests"] - w["replies"])
            waiting.append(w["waiting"])
            draws.append(w["draws"] * 1e6 / w["wall_us"])
            paints.append(w["paints"] * 1e6 / w["wall_us"])
        s = f"2. Cyclic polling every 50 ms for {self.seconds} s (24 registers)"
        self.record(s, "window: replies decoded in the run", "", ticks)
        wp = self.record(s, "window: CPU time per poll", "µs", win_per_poll)
        share = self.record(s, "window: share of one core", "%", win_share)
        cp = self.record(s, "tq4710k-cli: CPU time per poll (start-up taken off)", "µs", cli_per_poll)
        m = self.record(s, "window: requests without a decoded reply", "", missed)
        q = self.record(s, "window: most events waiting in the event gate", "", waiting)
        self.record(s, "window: draws per second (at most one per screen refresh)", "1/s", draws)
        self.record(s, "window: paint passes per second", "1/s", paints)
        self.target("cyclic polling: window's share of one core", share, "≤ 2 %", share <= 2.0)
        # The tool draws nothing: the ratio explains the window's figure; the peer window is the
        # comparison a user makes (section 9).
        self.record(s, "window / tq4710k-cli, CPU time per poll", "×",
                    [w / max(c, 1e-9) for w, c in zip(win_per_poll, cli_per_poll)])
        self.target("cyclic polling: requests without a decoded reply, most of any run", max(missed),
                    "0", max(missed) == 0)
        self.target("cyclic polling: events waiting in the event gate, most of any run",
                    max(waiting), "≤ 1", max(waiting) <= 1)

    # ---- polling as fast as the line allows ----------------------------------------------

    def fastest(self):
        """Polling as fast as the line allows: the window sends the next query as soon as each
        reply is decoded (standard view, then the chart), the tool polls with --interval 0 and
        --gap 0 (no silence either). Replies decoded per second, and whether the window keeps
        up: every request answered and decoded, never more than one event waiting in the event
        gate, at most one draw per screen refresh (60 Hz offscreen) however fast replies come."""
        polls = 50000
        views = ("standard", "chart")
        rate = {v: [] for v in views}
        per_refresh = {v: [] for v in views}
        paints = {v: [] for v in views}
        missed, waiting, cli_rate = [], [], []
        for _ in range(self.runs):
            for view in views:
                sim, dev = self.simulator()
                try:
                    out, _ = self.run_timed([self.exe("bench_window"), dev, "fast", str(polls)],
                                            timeout=300, env=dict(self.env, BENCH_VIEW=view))
                finally:
                    self.stop(sim)
                f = self.fields(out)
                rate[view].append(f["replies"] * 1e6 / f["wall_us"])
                # The refresh periods the run touches: a span of L periods that starts anywhere
                # in one touches at most floor(L) + 2 of them (the one it starts in, the one it
                # ends in, and those between).
                periods = math.floor(f["wall_us"] / (1e6 / 60)) + 2
                per_refresh[view].append(f["draws"] / periods)
                paints[view].append(f["paints"] * 1e6 / f["wall_us"])
                missed.append(f["requests"] - f["replies"])
                waiting.append(f["waiting"])
            sim, dev = self.simulator()
            try:
                t0 = time.monotonic()
                out, _ = self.run_timed([self.cli_exe, "-p", dev, "--gap", "0", "poll", "--count",
                                         str(REGISTERS), "--interval", "0", "--repeat", str(polls),
                                         "--stats"], timeout=300)
                wall = time.monotonic() - t0
            finally:
                self.stop(sim)
            cli_rate.append(self.fields(out)["replies"] / wall)
        s = f"2b. Polling as fast as the line allows ({polls:,} queries of 24 registers, the next at each reply)"
        self.record(s, "window, standard view: replies decoded per second", "1/s", rate["standard"])
        self.record(s, "window with the chart shown: replies decoded per second", "1/s", rate["chart"])
        self.record(s, "tq4710k-cli --gap 0 poll --interval 0: replies decoded per second (start-up included)",
                        "1/s", cli_rate)
        self.record(s, "window, standard view / tq4710k-cli, replies per second", "×",
                    [x / y for x, y in zip(rate["standard"], cli_rate)])
        self.record(s, "window with the chart / tq4710k-cli, replies per second", "×",
                    [x / y for x, y in zip(rate["chart"], cli_rate)])
        d = max(max(per_refresh["standard"]), max(per_refresh["chart"]))
        self.record(s, "window, standard view: draws per screen refresh", "", per_refresh["standard"])
        self.record(s, "window with the chart: draws per screen refresh", "", per_refresh["chart"])
        self.record(s, "window, standard view: paint passes per second", "1/s", paints["standard"])
        self.record(s, "window with the chart: paint passes per second", "1/s", paints["chart"])
        self.target("fastest polling: requests without a decoded reply, most of any run", max(missed),
                    "0", max(missed) == 0)
        self.target("fastest polling: events waiting in the event gate, most of any run", max(waiting),
                    "≤ 1", max(waiting) <= 1)
        self.target("fastest polling: draws per screen refresh, most of any run", d, "≤ 1", d <= 1.0)

    # ---- trend chart ---------------------------------------------------------------------

    def chart(self):
        """The window's share of one core polling every 50 ms with the trend chart shown (24
        sensors drawn, span 10 minutes), against the same in the standard view, and with the
        journal window open (and a recording) beside the chart; the runs of each round side by
        side, so that all see the same machine."""
        with_chart, without, replies, both, both_missed, both_draws, both_paints = [], [], [], [], [], [], []
        for _ in range(self.runs):
            with ThreadPoolExecutor(3) as pool:
                c = pool.submit(self.window_cyclic, "chart")
                p = pool.submit(self.window_cyclic, "standard")
                j = pool.submit(self.window_cyclic, "chart", "window")
                c, p, j = c.result(), p.result(), j.result()
            if c["replies"] <= 0 or p["replies"] <= 0 or j["replies"] <= 0:
                raise RuntimeError("the window polled nothing")
            with_chart.append(100.0 * c["cpu_us"] / c["wall_us"])
            without.append(100.0 * p["cpu_us"] / p["wall_us"])
            replies.append(c["replies"])
            both.append(100.0 * j["cpu_us"] / j["wall_us"])
            both_missed.append(j["requests"] - j["replies"])
            both_draws.append(j["draws"] * 1e6 / j["wall_us"])
            both_paints.append(j["paints"] * 1e6 / j["wall_us"])
        s = f"6. Trend chart: cyclic polling every 50 ms for {self.seconds} s, 24 sensors drawn"
        self.record(s, "window with the chart: replies decoded in the run", "", replies)
        a = self.record(s, "window with the chart shown: share of one core", "%", with_chart)
        b = self.record(s, "window in the standard view: share of one core", "%", without)
        added = self.record(s, "the chart adds (pair by pair)", "points",
                            [x - y for x, y in zip(with_chart, without)])
        self.target("trend chart: added share of one core", added, "≤ 2 points", added <= 2.0)
        sj = self.record(s, "window with the chart and the journal window open, recording: share of one core",
                         "%", both)
        self.record(s, "the same: requests without a decoded reply", "", both_missed)
        self.record(s, "the same: draws of the main window per second", "1/s", both_draws)
        self.record(s, "the same: paint passes per second (both windows)", "1/s", both_paints)
        self.target("chart and journal window open: share of one core", sj, "≤ 4 %", sj <= 4.0)

    def chart_day(self):
        """The window's resident size over a day of polling every 50 ms (1,728,000 replies),
        polled as fast as the line allows: the trend chart's store fills (100,000 rows) and is
        thinned again and again; the journal taken off (its ring is measured in section 7).
        One run: it takes about a minute."""
        replies = 24 * 3600 * 20
        sim, dev = self.simulator()
        try:
            env = dict(self.env, BENCH_JOURNAL="off")
            f = self.fields(self.run_timed([self.exe("bench_window"), dev, "fast", str(replies)],
                                           timeout=1800, env=env)[0])
        finally:
            self.stop(sim)
        s = "6b. A day of polling every 50 ms (1,728,000 replies, as fast as the line allows), journal off"
        self.record(s, "resident size after reply 1,000", "MiB", [f["rss1000_kib"] / 1024])
        self.record(s, "resident size after reply 864,000", "MiB", [f["rsshalf_kib"] / 1024])
        self.record(s, "resident size after reply 1,728,000", "MiB", [f["rssend_kib"] / 1024])
        g = self.record(s, "growth from reply 1,000 to reply 1,728,000", "MiB",
                        [(f["rssend_kib"] - f["rss1000_kib"]) / 1024])
        self.target("a day of polling (trend chart's store full): window growth", g, "≤ 8 MiB",
                    g <= 8)

    # ---- traffic journal and temperature recording ----------------------------------------

    def journal(self):
        """The window's share of one core polling every 50 ms with the journal window open and a
        temperature recording running, against the window without a journal; the journal on
        alone (the default) beside them. The three runs of each round side by side."""
        shown, off, on, replies, rows = [], [], [], [], []
        for _ in range(self.runs):
            with ThreadPoolExecutor(3) as pool:
                w = pool.submit(self.window_cyclic, "standard", "window")
                o = pool.submit(self.window_cyclic, "standard", "off")
                d = pool.submit(self.window_cyclic, "standard", "")
                w, o, d = w.result(), o.result(), d.result()
            if min(w["replies"], o["replies"], d["replies"]) <= 0:
                raise RuntimeError("the window polled nothing")
            shown.append(100.0 * w["cpu_us"] / w["wall_us"])
            off.append(100.0 * o["cpu_us"] / o["wall_us"])
            on.append(100.0 * d["cpu_us"] / d["wall_us"])
            replies.append(w["replies"])
            rows.append(w["recorded"])
        s = (f"7. Traffic journal and recording: cyclic polling every 50 ms for {self.seconds} s "
             "(24 registers)")
        self.record(s, "journal window open and recording: replies decoded", "", replies)
        self.record(s, "journal window open and recording: rows recorded", "", rows)
        self.record(s, "window without a journal: share of one core", "%", off)
        self.record(s, "window with the journal (the default, window closed): share of one core",
                    "%", on)
        self.record(s, "window with the journal window open and a recording: share of one core",
                    "%", shown)
        self.record(s, "the journal alone adds (round by round)", "points",
                    [x - y for x, y in zip(on, off)])
        added = self.record(s, "journal window and recording add (round by round)", "points",
                            [x - y for x, y in zip(shown, off)])
        self.target("journal window and recording: added share of one core", added,
                    "≤ 0.5 points", added <= 0.5)

        # Memory: what the journal holds after 20,000 polls (40,000 entries), against the window
        # without one; and a ring of 10,000 entries, full from poll 5,000 on, stays flat.
        polls = 20000
        grown, flat, off_growth = [], [], []
        for _ in range(self.runs):
            sizes = {}
            for name, env in (("on", {}), ("off", {"BENCH_JOURNAL": "off"}),
                              ("small", {"BENCH_JOURNAL_ENTRIES": "10000"})):
                sim, dev = self.simulator()
                try:
                    out, _ = self.run_timed([self.exe("bench_window"), dev, "fast", str(polls)],
                                            timeout=600, env=dict(self.env, **env))
                finally:
                    self.stop(sim)
                sizes[name] = self.fields(out)
            grown.append((sizes["on"]["rssend_kib"] - sizes["off"]["rssend_kib"]) / 1024)
            off_growth.append(sizes["off"]["rssend_kib"] - sizes["off"]["rsshalf_kib"])
            # What the window itself grows by meanwhile (without a journal) is not the ring's.
            flat.append((sizes["small"]["rssend_kib"] - sizes["small"]["rsshalf_kib"]) -
                        (sizes["off"]["rssend_kib"] - sizes["off"]["rsshalf_kib"]))
        self.record(s, "resident size the journal adds after 20,000 polls (40,000 entries)", "MiB",
                    grown)
        self.record(s, "window without a journal: growth from poll 10,000 to 20,000", "KiB",
                    off_growth)
        g = self.record(s, "a ring of 10,000 entries, full: growth from poll 10,000 to 20,000 "
                        "beyond the window's own", "KiB", flat)
        self.target("journal: memory flat once the ring is full", g, "< 256 KiB", g < 256)

    def journal_rtt(self):
        """The tool's round trip with --journal FILE against the same without: pairs of short
        runs on one simulator, the two of a pair back to back and in turns which goes first, so
        that both of a pair see the same machine; the figure is the median of the pairs'
        ratios."""
        polls, pairs = 2000, 20
        plain, journaled, ratios = [], [], []
        for _ in range(self.runs):
            sim, dev = self.simulator()
            path = os.path.join(self.tmp, "journal.log")
            try:
                for k in range(pairs):
                    pair = {}
                    for with_journal in ((False, True) if k % 2 == 0 else (True, False)):
                        extra = ["--journal", path] if with_journal else []
                        out, _ = self.run_timed(
                            [self.cli_exe, "-p", dev, "--gap", "0"] + extra +
                            ["poll", "--count", str(REGISTERS), "--interval", "0", "--repeat",
                             str(polls), "--stats"])
                        pair[with_journal] = self.fields(out)["p50"]
                    plain.append(pair[False])
                    journaled.append(pair[True])
                    ratios.append(pair[True] / pair[False])
            finally:
                self.stop(sim)
                if os.path.exists(path):
                    os.remove(path)
        s = (f"8. Round trip of tq4710k-cli with --journal FILE (24 registers, --gap 0), p50 of "
             f"{self.runs * pairs} pairs of runs of {polls} polls, each pair back to back")
        self.record(s, "tq4710k-cli poll --interval 0", "µs", plain)
        self.record(s, "tq4710k-cli --journal FILE poll --interval 0", "µs", journaled)
        r = self.record(s, "with --journal / without, each pair", "×", ratios)
        self.target("round trip with --journal / without (median of the pairs)", r, "≤ 1.05×", r <= 1.05)

    # ---- 3. and 4. start-up and memory -------------------------------------------------

    def shown(self, cmd):
        t0 = time.monotonic_ns()
        out, _ = self.run_timed(cmd, timeout=60)
        f = self.fields(out)
        return (f["shown_ns"] - t0) / 1e6, f["rss_kib"]

    def startup_memory(self):
        win_ms, win_rss, min_ms, min_rss, growth, growth_ring_full = [], [], [], [], [], []
        zh_ms, zh_rss = [], []
        for _ in range(self.runs):
            sim, dev = self.simulator()
            try:
                ms, rss = self.shown([self.exe("bench_window"), dev, "startup"])
                win_ms.append(ms)
                win_rss.append(rss / 1024)
                f = self.fields(self.run_timed([self.exe("bench_window"), dev, "fast", "20000"], timeout=300)[0])
                growth.append(f["rssend_kib"] - f["rss1000_kib"])
                # The same with a journal of 1,000 entries and a trend store of 500 rows, both
                # full before reply 1,000: what grows beside these two bounded stores (the
                # journal's is measured in its own section; the chart's holds 100,000 rows of
                # 60 bytes).
                env = dict(self.env, BENCH_JOURNAL_ENTRIES="1000", BENCH_TREND_ROWS="500")
                f = self.fields(self.run_timed([self.exe("bench_window"), dev, "fast", "20000"],
                                               timeout=300, env=env)[0])
                growth_ring_full.append(f["rssend_kib"] - f["rss1000_kib"])
            finally:
                self.stop(sim)
            ms, rss = self.shown([self.exe("bench_minimal")])
            min_ms.append(ms)
            min_rss.append(rss / 1024)
            ms, rss = self.shown([self.exe("bench_minimal"), "--chinese"])
            zh_ms.append(ms)
            zh_rss.append(rss / 1024)
        # The reference is the minimal window with a Chinese text in each line edit: every text
        # of the tool's window is Chinese, so it must load a font for Chinese, which a window of
        # plain digits never does. The plain window stays as an extra row.
        s3 = "3. Memory (resident size)"
        self.record(s3, "window after start-up", "MiB", win_rss)
        self.record(s3, "minimal Qt Widgets window, 30 line edits, a Chinese text in each (reference)", "MiB", zh_rss)
        self.record(s3, "the same with plain digits, no font for Chinese loaded (for comparison)", "MiB", min_rss)
        self.record(s3, "window: growth from reply 1,000 to reply 20,000 (the journal's ring and the chart's store filling)", "KiB", growth)
        g = self.record(s3, "window, journal of 1,000 entries and chart store of 500 rows (both full before reply 1,000): growth from reply 1,000 to reply 20,000", "KiB", growth_ring_full)
        self.record(s3, "window / minimal window with Chinese texts", "×", [a / b for a, b in zip(win_rss, zh_rss)])
        self.target("memory: growth over 19,000 polls beside the journal's and the chart's bounded stores", g, "< 1024 KiB", g < 1024)
        s4 = "4. Start-up: exec to first paint (offscreen)"
        self.record(s4, "window", "ms", win_ms)
        self.record(s4, "minimal Qt Widgets window, 30 line edits, a Chinese text in each (reference)", "ms", zh_ms)
        self.record(s4, "the same with plain digits, no font for Chinese loaded (for comparison)", "ms", min_ms)
        self.record(s4, "window / minimal window with Chinese texts", "×", [a / b for a, b in zip(win_ms, zh_ms)])

    # ---- the window's start under Wine, beside Linux ---------------------------------------

    def wine_start(self):
        """From the start of the program until its window is shown on an X display (Xvfb, as
        xdotool sees it): the window of this build (xcb) and tq4710k.exe of the portable zip
        (BENCH_WINDOWS_ZIP, scripts/package-windows) under Wine, each with comm.set naming a
        port that is not there. A first start of each is not counted (fonts, Wine's prefix)."""
        zip_path = os.environ.get("BENCH_WINDOWS_ZIP", "")
        if not zip_path or not os.path.exists(zip_path):
            self.notes.append("The window's start under Wine was not measured: BENCH_WINDOWS_ZIP "
                              "names no zip of scripts/package-windows.")
            return
        work = tempfile.mkdtemp(prefix="tq-bench-wine-")
        rfd, wfd = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(wfd), "-nolisten", "tcp", "-ac",
                                 "-screen", "0", "1280x1024x24"], pass_fds=(wfd,),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(wfd)
        display = ":" + os.read(rfd, 64).decode().strip()
        os.close(rfd)
        env = dict(self.env, DISPLAY=display, QT_QPA_PLATFORM="xcb",
                   WINEPREFIX=os.path.join(work, "prefix"), WINEARCH="win64", WINEDEBUG="-all",
                   WINEDLLOVERRIDES="mscoree,mshtml=")
        env.pop("XDG_CONFIG_HOME", None)
        try:
            os.makedirs(env["WINEPREFIX"])
            subprocess.run(["wineserver", "-p"], env=env, check=True)
            subprocess.run(["wine", "wineboot", "-i"], env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, check=True)
            subprocess.run(["unzip", "-q", zip_path, "-d", work], check=True)
            unpacked = [d for d in os.listdir(work) if d.endswith("-windows-x64")][0]
            exe = os.path.join(work, unpacked, "tq4710k.exe")
            linux_dir = os.path.join(work, "linux")
            os.makedirs(linux_dir)
            for d in (linux_dir, os.path.join(work, unpacked)):
                with open(os.path.join(d, "comm.set"), "wb") as f:
                    f.write(b"9,19200\r\n")
            find = ["xdotool", "search", "--onlyvisible", "--name", "^TQ4710K MODBUS"]

            def shown(cmd):
                t0 = time.monotonic_ns()
                p = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
                # Asked every 10 ms (xdotool's own --sync asks every 500 ms).
                deadline = time.monotonic() + 120
                while subprocess.run(find, env=env, stdout=subprocess.DEVNULL).returncode != 0:
                    if time.monotonic() > deadline:
                        raise RuntimeError(f"{cmd[-1]} showed no window")
                    time.sleep(0.01)
                ms = (time.monotonic_ns() - t0) / 1e6
                p.kill()
                p.wait()
                while subprocess.run(find, env=env, stdout=subprocess.DEVNULL).returncode == 0:
                    time.sleep(0.05)
                return ms

            linux_cmd = [self.window_exe, "--config-dir", linux_dir]
            wine_cmd = ["wine", exe]
            shown(linux_cmd)
            shown(wine_cmd)
            linux, wine = [], []
            for _ in range(self.runs):
                linux.append(shown(linux_cmd))
                wine.append(shown(wine_cmd))
        finally:
            subprocess.run(["wineserver", "-k"], env=env)
            xvfb.terminate()
            xvfb.wait()
            subprocess.run(["rm", "-rf", work])
        s = "The window's start under Wine: start to its window shown on Xvfb"
        self.record(s, "tq4710k on Linux (xcb)", "ms", linux)
        self.record(s, "tq4710k.exe under Wine (Qt's Windows platform on Wine's X11 driver)", "ms", wine)

    # ---- 5. throughput at the wire -------------------------------------------------------

    def wire(self):
        s = "5. Throughput through a line paced at the baud rate (24 registers, --interval 0)"
        for baud in (9600, 19200, 38400):
            limit = baud / WIRE_BITS
            polls = max(int(limit * 3), 20)  # about three seconds a run
            rates = []
            for _ in range(self.runs):
                sim, dev = self.simulator()
                relay, line = self.start_line([self.exe("bench_relay"), dev, str(baud)])
                try:
                    self.run_timed([self.cli_exe, "-p", line, "-b", str(baud), "poll", "--count",
                                    str(REGISTERS), "--interval", "0", "--repeat", str(polls), "--stats"],
                                   timeout=120)
                    f = self.fields(self.stop(relay))
                finally:
                    self.stop(relay)
                    self.stop(sim)
                n = f["requests"]
                rates.append((n - 1) * 1e9 / (f["last_ns"] - f["first_ns"]))
            r = self.record(s, f"{baud} baud: polls per second (limit {limit:.2f})", "1/s", rates)
            self.target(f"wire {baud} baud: polls per second / limit", r / limit, "within 10 %", abs(r / limit - 1.0) <= 0.10)

    # ---- 6. production flow ----------------------------------------------------------------

    def production(self):
        s = ("6. Production flow at 19200 baud: read-sn of a bench module, write-sn --verify into a"
             " product, both recorded in SQLite")
        baud = 19200
        limit = PRODUCTION_BITS / baud
        walls, records, opens = [], [], []
        for run in range(self.runs):
            store = os.path.join(self.tmp, f"records-{run}.db")
            sn = os.path.join(self.tmp, f"bench-{run}.txt")
            procs = []
            try:
                lines = []
                for seed in ("1", "2"):
                    sim, dev = self.start_line([self.sim_exe, "--seed", seed])
                    procs.append(sim)
                    relay, line = self.start_line([self.exe("bench_relay"), dev, str(baud)])
                    procs.append(relay)
                    lines.append(line)
                common = ["-b", str(baud), "--records", store, "--unit", f"P-{run}"]
                t0 = time.monotonic()
                self.run_timed([self.cli_exe, "-p", lines[0]] + common + ["read-sn", "-o", sn], timeout=120)
                self.run_timed([self.cli_exe, "-p", lines[1]] + common +
                               ["write-sn", "-i", sn, "--verify"], timeout=120)
                walls.append(time.monotonic() - t0)
            finally:
                for p in reversed(procs):
                    self.stop(p)
            f = self.fields(self.run_timed([self.exe("bench_records"), store, "20"])[0])
            records.append(f["record_us"] / 1000)
            opens.append(f["open_us"] / 1000)
        w = self.record(s, f"read 24 + write 24 + read back 24, two tool runs (wire limit {limit:.3f} s)",
                        "s", walls)
        r = self.record(s, "the record of one write-sn --verify: begun, 48 position steps, durable end",
                        "ms", records)
        self.record(s, "opening the store (schema check included), once per tool run", "ms", opens)
        self.target("production flow at 19200 baud / wire limit", w / limit, "≤ 1.3×", w / limit <= 1.3)
        self.target("production record (SQLite), ms", r, "< 5 ms", r < 5)

    # ---- 8. memory of a long poll ----------------------------------------------------------

    def cli_memory(self):
        """tq4710k-cli's peak resident size over 1,000 and over 1,000,000 polls at --interval 0
        (--gap 0, as fast as the simulator answers): the round-trip statistics of a long poll
        (poll --forever) are kept in bounded space, so the two must be about the same."""
        got = {1000: [], 1000000: []}
        for _ in range(self.runs):
            for polls, sizes in got.items():
                sim, dev = self.simulator()
                try:
                    # Through bench_peak: the tool's own peak, not this Python's size that a
                    # child started from here carries in its ru_maxrss.
                    out, _ = self.run_timed([self.exe("bench_peak"), self.cli_exe, "-p", dev,
                                             "--gap", "0", "poll", "--count", str(REGISTERS),
                                             "--interval", "0", "--repeat", str(polls),
                                             "--stats"], timeout=1800)
                    sizes.append(self.fields(out)["peak_rss_kib"] / 1024)
                finally:
                    self.stop(sim)
        s = "7. tq4710k-cli: memory of a long poll (24 registers, --interval 0)"
        small = self.record(s, "peak resident size, 1,000 polls", "MiB", got[1000])
        large = self.record(s, "peak resident size, 1,000,000 polls", "MiB", got[1000000])
        self.target("tq4710k-cli memory: after 1,000,000 polls / after 1,000", large / small,
                    "≤ 1.05×", large / small <= 1.05)

    # ---- 9. module scan ----------------------------------------------------------------------

    def scan(self):
        """tq4710k-cli scan of the 247 addresses at one rate through a line paced at that rate,
        against a bus of modules 7, 9 and 200 (their answers to the broadcast collide, so every
        address is queried). The limit is the line's: every request and reply and 3.5
        characters of silence before each request (wire_us), times 1.5, plus the time-outs
        that must be waited out after the unanswered requests (waited_us: the reply's and four
        characters' time and the 20 ms margin, from the end of each request on the line). The
        scan's own clock (elapsed_us) leaves the tool's start-up out."""
        s = "9. Module scan of 247 addresses at one rate, through a line paced at that rate (bus of 3 modules)"
        for baud in (9600, 19200, 38400):
            elapsed, wire, waited = [], [], []
            for _ in range(self.runs):
                sim, dev = self.start_line([self.sim_exe, "--bus", "7,9:12,200:3"])
                relay, line = self.start_line([self.exe("bench_relay"), dev, str(baud)])
                try:
                    out, _ = self.run_timed([self.cli_exe, "-p", line, "-b", str(baud), "scan",
                                             "--bauds", str(baud), "--stats"], timeout=300)
                finally:
                    self.stop(relay)
                    self.stop(sim)
                if len([ln for ln in out.splitlines() if " query sensors=" in ln]) != 3:
                    raise RuntimeError(f"the scan at {baud} baud did not find the 3 modules: {out!r}")
                f = self.fields(out)
                elapsed.append(f["elapsed_us"] / 1e6)
                wire.append(f["wire_us"] / 1e6)
                waited.append(f["waited_us"] / 1e6)
            t = self.record(s, f"{baud} baud: scan time", "s", elapsed)
            w = self.record(s, f"{baud} baud: the same frames on the line (wire limit)", "s", wire)
            o = self.record(s, f"{baud} baud: time-outs that must be waited", "s", waited)
            limit = 1.5 * w + o
            self.target(f"scan {baud} baud: time / (1.5 × wire limit + time-outs)", t / limit,
                        "≤ 1.0×", t / limit <= 1.0)


    # ---- 9. the window beside a peer window ------------------------------------------------

    def probed(self, cmd, env, sim_log, cwd=None):
        """Runs a window with the probe preloaded (bench/ui_probe.cpp) until the probe ends it;
        returns (ms from launch to first paint, CPU µs, wall µs, resident KiB at the end,
        polls the simulator answered)."""
        t0 = time.monotonic_ns()
        p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env,
                             cwd=cwd, text=True)
        out, _ = p.communicate(timeout=self.seconds + 120)
        if p.returncode != 0:
            raise RuntimeError(f"{cmd[0]} exited with {p.returncode}")
        shown = self.fields(out.splitlines()[0])
        f = self.fields(out)
        with open(sim_log) as log:
            polls = sum(1 for line in log if " tx query " in line)
        return (shown["shown_ns"] - t0) / 1e6, f["cpu_us"], f["wall_us"], f["rss_kib"], polls

    def peer_run(self, which, peer_exe):
        log = os.path.join(self.tmp, f"{which}-sim.log")
        if os.path.exists(log):
            os.remove(log)
        address = "2" if which == "window" else "1"
        sim, dev = self.start_line([self.sim_exe, "--address", address, "--log", log])
        probe = self.exe("libbench_ui_probe.so")
        env = dict(self.env, LD_PRELOAD=probe, PROBE_SECONDS=str(self.seconds))
        home = tempfile.mkdtemp(dir=self.tmp)
        try:
            if which == "window":
                # The window as a technician starts it: COM4 at 19200 in comm.set, 24 registers
                # and 50 ms typed into its boxes, then "循环".
                with open(os.path.join(home, "comm.set"), "wb") as f:
                    f.write(b"4,19200\r\n")
                env.update(PROBE_SET="txtStationID=2;txtDataLength=24;txtTimerSet=50",
                           PROBE_CLICK="cmdOneM")
                cmd = [self.window_exe, "--config-dir", home, "--map", f"4={dev}"]
            else:
                # The peer reads a profile: the port, 19200 baud, one form polling 24 holding
                # registers of device 1 every 50 ms; its "Quick Connect" starts the polling.
                profile = os.path.join(home, "profile.ini")
                with open(profile, "w") as f:
                    f.write("[General]\nAutoStart=false\nConnectionParams/Type=1\n"
                            f"SerialParams/PortName={dev}\nSerialParams/BaudRate=19200\n"
                            "SerialParams/WordLength=8\nSerialParams/Parity=0\n"
                            "SerialParams/StopBits=1\nSerialParams/FlowControl=0\n\n"
                            "[Form_1]\nFromId=1\nDisplayDefinition/ScanRate=50\n"
                            "DisplayDefinition/DeviceId=1\nDisplayDefinition/PointAddress=1\n"
                            "DisplayDefinition/PointType=4\nDisplayDefinition/Length=24\n")
                env.update(HOME=home, PROBE_CLICK="actionQuickConnect")
                cmd = [peer_exe, "--profile", profile]
            return self.probed(cmd, env, log, cwd=home)
        finally:
            self.stop(sim)

    def peer(self):
        """The window beside the peer window (OpenModScan, built by scripts/bench from its
        snapshot), each polling 24 registers every 50 ms from a simulator of its own, by turns,
        both measured by the same preloaded probe."""
        peer_exe = os.environ.get("BENCH_PEER")
        s = f"9. The window beside a peer window (OpenModScan), 24 registers every 50 ms for {self.seconds} s"
        if not peer_exe or not os.path.exists(peer_exe):
            self.notes.append("The peer window was not measured: its snapshot (shared/peers/"
                              "OpenModScan-*.tar.xz) was not there or did not build.")
            return
        fig = {w: {"cpu": [], "rss": [], "paint": [], "rate": []} for w in ("window", "peer")}
        for i in range(self.runs):
            order = ("window", "peer") if i % 2 == 0 else ("peer", "window")
            for which in order:
                paint, cpu, wall, rss, polls = self.peer_run(which, peer_exe)
                if polls <= 0:
                    raise RuntimeError(f"the {which} polled nothing")
                fig[which]["cpu"].append(cpu / polls)
                fig[which]["rss"].append(rss / 1024)
                fig[which]["paint"].append(paint)
                fig[which]["rate"].append(polls * 1e6 / wall)
        names = {"window": "window (tq4710k)", "peer": "peer (OpenModScan)"}
        med = {}
        for key, label, unit in (("cpu", "CPU time per poll", "µs"),
                                 ("rss", f"resident size after {self.seconds} s", "MiB"),
                                 ("paint", "launch to first paint (offscreen)", "ms"),
                                 ("rate", "polls per second actually made", "1/s")):
            for which in ("window", "peer"):
                med[(which, key)] = self.record(s, f"{names[which]}: {label}", unit, fig[which][key])
        for key, label, limit in (("cpu", "CPU per poll", 0.3), ("rss", "resident size", 0.9),
                                  ("paint", "first paint", 0.8)):
            r = med[("window", key)] / med[("peer", key)]
            self.record(s, f"window / peer: {label}", "×",
                        [a / b for a, b in zip(fig["window"][key], fig["peer"][key])])
            self.target(f"peer window: window / peer, {label}", r, f"≤ {limit}×", r <= limit)

    # ---- 10. several modules on one line -------------------------------------------------

    def bus_run(self, baud, seconds, mute=None):
        """tq4710k-cli polling 8 simulated modules of 24 registers through a line paced at baud;
        returns (requests per second on the line, per-module stats lines)."""
        modules = 8
        cmd = [self.sim_exe, "--bus", ",".join(str(a) for a in range(1, modules + 1))]
        if mute:
            cmd += ["--mute", mute]
        sim, dev = self.start_line(cmd)
        relay, line = self.start_line([self.exe("bench_relay"), dev, str(baud)])
        limit = baud / WIRE_BITS
        rounds = max(int(limit * seconds / modules), 5)
        try:
            out, _ = self.run_timed([self.cli_exe, "-p", line, "-b", str(baud), "--timeout", "20",
                                     "-a", f"1-{modules}", "poll", "--count", str(REGISTERS),
                                     "--interval", "0", "--repeat", str(rounds), "--stats"],
                                    timeout=seconds * 10 + 120, codes=(0, 1) if mute else (0,))
            f = self.fields(self.stop(relay))
        finally:
            self.stop(relay)
            self.stop(sim)
        stats = {}
        for l in out.splitlines():
            m = re.match(r"\S+ (\d+) polls=(\d+) replies=(\d+) errors=\d+ timeouts=(\d+)", l)
            if m:
                stats[int(m.group(1))] = (int(m.group(2)), int(m.group(3)), int(m.group(4)))
        elapsed = (f["last_ns"] - f["first_ns"]) / 1e9
        return (f["requests"] - 1) / elapsed, stats, elapsed

    def bus(self):
        """One scheduler on a line of 8 modules x 24 registers at 19200 baud against the wire
        limit of its frames; then the same line with module 8 silent from the start: what it
        costs the others, against what its time-outs take (each waits the request's and the
        reply's time on the line, the turnaround and the 20 ms margin, then the silence before
        the next request)."""
        baud, seconds = 19200, 4
        s = f"10. Several modules on one line: 8 modules x 24 registers at {baud} baud, paced line"
        limit = baud / WIRE_BITS
        rates, others, costs, bounds = [], [], [], []
        char = 10 / baud
        # A time-out's wait and the silence before the next request.
        window = (8 + 53 + 4) * char + 0.020 + 3.5 * char
        for _ in range(self.runs):
            rate, _, _ = self.bus_run(baud, seconds)
            rates.append(rate)
            dead, stats, elapsed = self.bus_run(baud, seconds, mute="8:0:0")
            timeouts = stats.get(8, (0, 0, 0))[2]
            answered = sum(v[1] for k, v in stats.items() if k != 8)
            others.append(answered / elapsed)
            # The others lose what the silent one's time-outs take beyond a frame of its own.
            costs.append(max(0.0, 1.0 - (answered / elapsed) / rate))
            bounds.append(timeouts * window / elapsed)
        r = self.record(s, f"requests per second on the line (wire limit {limit:.2f})", "1/s", rates)
        self.record(s, "the same / the wire limit", "×", [x / limit for x in rates])
        self.target("bus of 8 modules at 19200 baud: requests per second / wire limit", r / limit,
                    "≥ 0.95×", r / limit >= 0.95)
        self.record(s, "module 8 silent: replies of the other 7 per second", "1/s", others)
        c = self.record(s, "module 8 silent: share of the line the others lost", "", costs)
        b = self.record(s, "module 8 silent: share of the line its time-outs took", "", bounds)
        self.target("bus: what a silent module costs the others / its time-outs (back-off)",
                    c / b if b > 0 else 0.0, "≤ 1.0×", c <= b)

    def window_bus_run(self, modules, args, baud=19200):
        """bench_window on a line of simulated modules 1..modules paced at baud (bench_relay);
        returns its figures."""
        sim, dev = self.start_line([self.sim_exe, "--bus", ",".join(str(a) for a in range(1, modules + 1))])
        relay, line = self.start_line([self.exe("bench_relay"), dev, str(baud)])
        try:
            out, _ = self.run_timed([self.exe("bench_window"), line] + args, timeout=300)
        finally:
            self.stop(relay)
            self.stop(sim)
        return self.fields(out)

    def window_bus(self):
        """The window's CPU time per poll at the line's pace (19200 baud, paced by bench_relay):
        the bus view (视图 → 总线…, shown, its table following) polling 8 modules of 24
        registers, the same with one module, and the form's own polling of one module at the
        line's pace (the next query at each reply decoded)."""
        seconds = max(5, min(self.seconds, 20))
        polls = int(19200 / WIRE_BITS * seconds)
        s = "10b. The window's bus view at the line's pace (19200 baud, paced line): CPU time per poll"
        bus8, bus1, form = [], [], []
        for _ in range(self.runs):
            f = self.window_bus_run(8, ["bus", "1-8", str(seconds)])
            bus8.append(f["cpu_us"] / max(f["replies"], 1))
            f = self.window_bus_run(1, ["bus", "1", str(seconds)])
            bus1.append(f["cpu_us"] / max(f["replies"], 1))
            f = self.window_bus_run(1, ["fast", str(polls)])
            form.append(f["cpu_us"] / max(f["replies"], 1))
        self.record(s, "bus view, 8 modules: CPU per reply", "µs", bus8)
        self.record(s, "bus view, 1 module: CPU per reply", "µs", bus1)
        self.record(s, "the form polling 1 module at the line's pace: CPU per reply", "µs", form)
        r = self.record(s, "bus view of 8 modules / the form's one module, CPU per reply", "×",
                        [x / y for x, y in zip(bus8, form)])
        self.record(s, "bus view of 8 modules / the bus view of 1 module, CPU per reply", "×",
                    [x / y for x, y in zip(bus8, bus1)])
        self.target("window, bus view of 8 modules: CPU per poll / its one-module CPU per poll", r,
                    "< 1.5×", r < 1.5)

    # ---- 11. the collector and a broker ---------------------------------------------------

    def broker(self):
        """A Mosquitto broker of the bench's own on 127.0.0.1 (a free port, no persistence);
        returns (process, port)."""
        import socket
        with socket.socket() as sock:
            sock.bind(("127.0.0.1", 0))
            port = sock.getsockname()[1]
        conf = os.path.join(self.tmp, f"mosquitto-{port}.conf")
        with open(conf, "w") as f:
            f.write(f"listener {port} 127.0.0.1\nallow_anonymous true\npersistence false\n"
                    "max_queued_messages 0\n")
        p = subprocess.Popen(["/usr/sbin/mosquitto", "-c", conf], stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                return p, port
            except OSError:
                time.sleep(0.05)
        p.kill()
        raise RuntimeError("mosquitto did not start")

    class Counter:
        """mosquitto_sub on a topic, its messages counted (one line each: the topic)."""

        def __init__(self, port, topic):
            self.count = 0
            self.p = subprocess.Popen(["/usr/bin/mosquitto_sub", "-h", "127.0.0.1", "-p", str(port),
                                       "-t", topic, "-F", "%t"], stdout=subprocess.PIPE,
                                      stderr=subprocess.DEVNULL)
            self.thread = threading.Thread(target=self.read, daemon=True)
            self.thread.start()

        def read(self):
            while True:
                chunk = self.p.stdout.read1(1 << 16)
                if not chunk:
                    return
                self.count += chunk.count(b"\n")

        def stop(self):
            self.p.terminate()
            self.p.wait()

    @staticmethod
    def proc_cpu_s(pid):
        with open(f"/proc/{pid}/stat") as f:
            parts = f.read().rsplit(")", 1)[1].split()
        return (int(parts[11]) + int(parts[12])) / os.sysconf("SC_CLK_TCK")

    @staticmethod
    def proc_rss_kib(pid):
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0

    def collectors(self, port, lines, modules=8):
        """lines collectors, each on a simulator of its own (--bus 1-modules), polling as fast as
        the line allows; returns [(collector, simulator)]."""
        started = []
        for k in range(lines):
            sim, dev = self.start_line([self.sim_exe, "--bus",
                                        ",".join(str(a) for a in range(1, modules + 1))])
            conf = os.path.join(self.tmp, f"collect-{k}.conf")
            with open(conf, "w") as f:
                f.write(f"[line]\nport = {dev}\nbaud = 115200\nmodules = 1-{modules}\n"
                        f"count = {REGISTERS}\n"
                        f"interval_ms = 0\ntimeout_ms = 20\nname = line{k}\n"
                        f"[mqtt]\nport = {port}\ntopic = bench\nqueue = 100000\n")
            c = subprocess.Popen([self.collect_exe, "--config", conf, "--config-dir", self.tmp],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=self.env)
            started.append((c, sim))
        return started

    def collect(self):
        """tq4710k-collect against a local Mosquitto: one collector on a line of 8 simulated
        modules polled as fast as the line allows (CPU per published reply); 16 such lines and
        collectors at one broker (messages per second through it, counted by a subscriber); and
        one collector's resident size at 100,000 and at 1,000,000 publications."""
        seconds = max(5, min(self.seconds, 20))
        s = ("11. The collector and a broker: lines of 8 simulated modules x 24 registers on "
             "pseudo-terminals, interval_ms = 0, a local Mosquitto")
        per_reply, rate1, rate16, broker_cpu, cpu16 = [], [], [], [], []
        for _ in range(self.runs):
            for lines in (1, 16):
                broker, port = self.broker()
                counter = self.Counter(port, "bench/+/+/values")
                running = self.collectors(port, lines)
                try:
                    time.sleep(2)  # connected, serial numbers read, polling
                    c0 = [self.proc_cpu_s(c.pid) for c, _ in running]
                    b0, n0, t0 = self.proc_cpu_s(broker.pid), counter.count, time.monotonic()
                    time.sleep(seconds)
                    c1 = [self.proc_cpu_s(c.pid) for c, _ in running]
                    b1, n1, t1 = self.proc_cpu_s(broker.pid), counter.count, time.monotonic()
                finally:
                    for c, sim in running:
                        self.stop(c)
                        self.stop(sim)
                    counter.stop()
                    self.stop(broker)
                n = max(n1 - n0, 1)
                if lines == 1:
                    per_reply.append((c1[0] - c0[0]) * 1e6 / n)
                    rate1.append(n / (t1 - t0))
                else:
                    rate16.append(n / (t1 - t0))
                    broker_cpu.append((b1 - b0) / (t1 - t0))
                    cpu16.append(sum(b - a for a, b in zip(c0, c1)) * 1e6 / n)
        self.record(s, "1 collector: CPU per published reply (8 modules, values of 24 sensors)",
                    "µs", per_reply)
        self.record(s, "1 collector: replies published per second", "1/s", rate1)
        self.record(s, "16 collectors, one broker: value messages per second through it", "1/s",
                    rate16)
        self.record(s, "16 collectors: their CPU per published reply", "µs", cpu16)
        self.record(s, "16 collectors: the broker's CPU (cores busy)", "", broker_cpu)

        # Resident size over a million publications of one collector (its values counted by a
        # subscriber).
        total = int(os.environ.get("BENCH_COLLECT_PUBLICATIONS", "1000000"))
        early = total // 10
        broker, port = self.broker()
        counter = self.Counter(port, "bench/+/+/values")
        (c, sim), = self.collectors(port, 1)
        rss = {}
        try:
            deadline = time.monotonic() + 3600
            while len(rss) < 2 and time.monotonic() < deadline and c.poll() is None:
                if early not in rss and counter.count >= early:
                    rss[early] = self.proc_rss_kib(c.pid)
                if counter.count >= total:
                    rss[total] = self.proc_rss_kib(c.pid)
                time.sleep(0.05)
        finally:
            self.stop(c)
            self.stop(sim)
            counter.stop()
            self.stop(broker)
        if len(rss) < 2:
            raise RuntimeError(f"the collector published {counter.count} of {total} replies")
        self.record(s, f"1 collector: resident size at {early:,} publications", "MiB",
                    [rss[early] / 1024])
        self.record(s, f"1 collector: resident size at {total:,} publications", "MiB",
                    [rss[total] / 1024])
        growth = (rss[total] - rss[early]) / 1024
        self.record(s, f"1 collector: growth from {early:,} to {total:,}", "MiB", [growth])
        self.target(f"collector: resident size flat over {total:,} publications (growth)", growth,
                    "≤ 1 MiB", growth <= 1.0)

    # ---- report --------------------------------------------------------------------------

    def write(self, path, elapsed):
        def cpu_model():
            try:
                with open("/proc/cpuinfo") as f:
                    for line in f:
                        if line.startswith("model name"):
                            return line.split(":", 1)[1].strip()
            except OSError:
                pass
            return platform.processor() or "unknown"

        def num(v):
            return f"{v:.3g}" if abs(v) < 100 else f"{v:.0f}"

        lines = [
            "# Benchmark results",
            "",
            "Written by `scripts/bench`; do not edit by hand.",
            "",
            f"- Date: {datetime.datetime.now(datetime.timezone.utc).strftime('%Y-%m-%d %H:%M UTC')}",
            f"- Machine: {os.cpu_count()} CPUs (nproc {len(os.sched_getaffinity(0))}), {cpu_model()}",
            f"- Kernel: {platform.system()} {platform.release()}",
            f"- Load average (1 min) at the start and at the end: {self.load_start:.1f}, {os.getloadavg()[0]:.1f}",
            f"- Runs per figure: {self.runs} (median, with the smallest and largest run); total time {elapsed:.0f} s",
            "- All runs against tq4710k-sim on a pseudo-terminal (1b: on TCP loopback), replying at once.",
            "- Start-up and memory are compared with a minimal Qt Widgets window of 30 line edits that each hold"
            " a Chinese text, since every text of the tool's window is Chinese and needs a font for Chinese;"
            " the same window with plain digits (no such font loaded) is listed as an extra row.",
        ] + [f"- {n}" for n in self.notes] + [
            "",
            "## Targets",
            "",
            "| target | figure | limit | result |",
            "|---|---|---|---|",
        ]
        for name, value, limit_text, passed in self.targets:
            lines.append(f"| {name} | {num(value)}{'×' if '×' in limit_text else ''} | {limit_text} | "
                         f"{'PASS' if passed else 'MISS'} |")
        section = None
        for sec, name, unit, values in self.figures:
            if sec != section:
                lines += ["", f"## {sec}", "", "| figure | median | min | max | unit |", "|---|---|---|---|---|"]
                section = sec
            lines.append(f"| {name} | {num(statistics.median(values))} | {num(min(values))} | "
                         f"{num(max(values))} | {unit} |")
        lines.append("")
        with open(path, "w") as f:
            f.write("\n".join(lines))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("output")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--seconds", type=int, default=60)
    ap.add_argument("--only",
                    default="rtt,tcp,noise,cyclic,fastest,startup,wire,chart,day,production,climem,journal,"
                            "journalrtt,scan,peer,bus,winestart,buswindow,collect")
    a = ap.parse_args()
    b = Bench(os.path.abspath(a.build), a.runs, a.seconds)
    started = time.monotonic()
    steps = {"rtt": b.round_trip, "tcp": b.tcp_round_trip, "noise": b.noise, "cyclic": b.cyclic, "fastest": b.fastest,
             "startup": b.startup_memory, "wire": b.wire, "chart": b.chart, "day": b.chart_day,
             "production": b.production, "climem": b.cli_memory, "journal": b.journal,
             "journalrtt": b.journal_rtt, "scan": b.scan, "peer": b.peer,
             "bus": b.bus, "winestart": b.wine_start, "buswindow": b.window_bus,
             "collect": b.collect}
    for name in a.only.split(","):
        print(f"bench: {name}", file=sys.stderr, flush=True)
        steps[name]()
    b.write(a.output, time.monotonic() - started)
    with open(a.output) as f:
        print(f.read())


if __name__ == "__main__":
    main()
