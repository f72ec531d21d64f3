#!/usr/bin/python3
"""Idle background agent and one synchronisation, under Wine.

  bench/agent_idle.py --build BUILD [--seconds 300]

BUILD is a Windows build folder with the dist tree, the end-to-end host (its
store tool), the stand-in powershell.exe and bench_agent_idle_floor.exe.
WINEPREFIX and a running wineserver are the caller's, e.g.:

  export WINEPREFIX=$PWD/build/wineprefix-bench; . scripts/env.sh
  xvfb-run -a scripts/wine-session /usr/bin/python3 bench/agent_idle.py --build build/windows

1. The agent (quorvel_app.exe --background-agent, registered against the
   local server, first synchronisation done) and the floor program (only
   sleeps) run side by side for --seconds; every 10 s both are sampled:
   resident memory (VmRSS) and CPU time (utime + stime) of the Windows
   process. The wineserver's own CPU time over the same span is shown apart:
   both programs share it.
2. --sync-once against the local server, five times: wall time of the
   process, the same with no record (start and exit only), the span from the
   first to the last request the server received, and the sum of the same
   four exchanges (heartbeat, encryption, information, one queued event)
   replayed by a Python client on fresh TLS connections; then the same
   requests made by bench_sync_floor.exe (WinHTTP with the agent's options,
   its floor), counted the same way. Each round starts from the state one
   synchronisation left (so that this machine's readings add no event), and
   a hidden window stays open throughout (as the desktop always is).
"""
import argparse
import http.client
import json
import os
import ssl
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "server"))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import run_e2e  # noqa: E402
import wine_support  # noqa: E402
import server as server_cli  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def sample(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    cpu = (int(fields[11]) + int(fields[12])) / TICKS
    rss = 0
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])
    return rss, cpu


def windows_process(popen, exe):
    """The Linux process that runs `exe` under the wine-run wrapper `popen`."""
    name = os.path.basename(exe).lower()
    for pid in run_e2e.descendants(popen.pid):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                cmd = f.read().decode("utf-8", "replace").lower()
        except OSError:
            continue
        if name in cmd and "timeout" not in cmd.split("\0")[0]:
            return pid
    return None


def wineserver_cpu():
    best = None
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                cmd = f.read().split(b"\0")[0]
            if b"wineserver" not in os.path.basename(cmd):
                continue
            with open(f"/proc/{entry}/environ", "rb") as f:
                if f"WINEPREFIX={os.environ['WINEPREFIX']}".encode() not in f.read().split(b"\0"):
                    continue
            best = sample(int(entry))[1]
        except OSError:
            continue
    return best


def replay(origin_port, seen, ca, each):
    context = ssl.create_default_context(cafile=ca)
    total = 0.0
    for r in seen:
        began = time.perf_counter()
        c = http.client.HTTPSConnection("localhost", origin_port, context=context, timeout=30)
        headers = {k: v for k, v in r["headers"] if k.lower() not in ("host", "content-length",
                                                                    "connection")}
        c.request(r["method"], r["path"], body=r["body"].encode() if r["body"] else None,
                  headers=headers)
        c.getresponse().read()
        c.close()
        took = time.perf_counter() - began
        each.setdefault(r["path"], []).append(took)
        total += took
    return total


class Bench:
    """The product, the local server and the stand-ins, ready to measure."""

    def __init__(self, build, floor=None):
        build = os.path.abspath(build)
        self.build = build
        self.program = os.path.join(build, "dist", "quorvel", "quorvel_app.exe")
        tool = os.path.join(build, "tests", "e2e", "bin", "quorvel_e2e_host.exe")
        self.floor = floor or os.path.join(build, "bench", "bench_agent_idle_floor.exe")
        self.sync_floor = os.path.join(build, "bench", "bench_sync_floor.exe")
        self.work = os.path.join(build, "bench", "agent_idle")
        os.makedirs(self.work, exist_ok=True)
        env = wine_support.wine_environment()
        self.host = run_e2e.Host(self.program, tool, env)
        code, system_root = self.host.run("dir")
        self.support = run_e2e.unix_path(system_root)
        wine_support.install_standin(os.path.join(build, "tests", "powershell", "powershell.exe"), env)
        self.state = os.path.join(self.work, "server")
        self.server = server_cli.start(self.state)
        self.origin = f"https://localhost:{self.server.port}"
        self.record = {"server": self.origin, "token": run_e2e.TOKEN, "enabled": True,
                       "registrationId": "bench-1"}

    def close(self):
        self.server.stop()
        self.host.run("store", "reset")

    def settled_state(self):
        """The monitoring state after one synchronisation, queue emptied: the
        readings of this machine (a nearly full disk, say) are then known, so
        that a measured run sends the one queued event and no other."""
        host = self.host
        host.run("store", "reset")
        host.seed(self.record, self.work)
        path = os.path.join(self.support, "monitoring.json")
        with open(path, "w", encoding="utf-8") as f:
            json.dump({"registrationId": "bench-1"}, f)
        code, _ = host.run("--sync-once")
        assert code == 0, f"the settling synchronisation failed ({code})"
        with open(path, encoding="utf-8") as f:
            state = json.load(f)
        state.pop("queue", None)
        return state

    def sync_once(self, rounds=5):
        """Medians of `rounds` --sync-once runs with one queued event."""
        # A window kept open for the whole run: otherwise the first window of
        # a run starts the prefix's desktop process, which also lingers for
        # a second after the last window closes, holding the run's output
        # open (the real system's desktop is always there).
        keeper = self.host.start("--window", exe=os.path.join(self.build, "bench",
                                                              "bench_agent_memory_floor.exe"),
                                 limit=600)
        time.sleep(2)
        try:
            return self._sync_rounds(rounds)
        finally:
            for pid in run_e2e.descendants(keeper.pid) if keeper.poll() is None else []:
                try:
                    os.kill(pid, 9)
                except ProcessLookupError:
                    pass
            keeper.kill()

    def _sync_rounds(self, rounds):
        host, state = self.host, self.state
        walls, empties, spans, replays, handled, each = [], [], [], [], [], {}
        firsts, floors = [], []
        for _ in range(rounds):
            # Settled again each round: a filling disk changes its level.
            settled = self.settled_state()
            host.run("store", "reset")
            began = time.perf_counter()
            host.run("--sync-once")
            empties.append(time.perf_counter() - began)
            host.seed(self.record, self.work)
            with open(os.path.join(self.support, "monitoring.json"), "w", encoding="utf-8") as f:
                json.dump(dict(settled, queue=[run_e2e.sample_event()]), f)
            run_e2e.clear_requests(state)
            launched = time.time()
            began = time.perf_counter()
            code, _ = host.run("--sync-once")
            walls.append(time.perf_counter() - began)
            seen = run_e2e.requests(state)
            assert code == 0 and len(seen) == 4, f"sync failed ({code}, {len(seen)} requests)"
            firsts.append(seen[0]["time"] - launched)
            spans.append(seen[-1]["time"] - seen[0]["time"])
            handled.append(sum(r.get("handledSeconds", 0) for r in seen))
            ca = os.path.join(server_cli.ca_dir(), "ca.pem")
            replays.append(replay(self.server.port, seen, ca, each))
            if os.path.exists(self.sync_floor):
                floors.append(self.floor_round(seen))
        med = statistics.median
        out = {"wall": med(walls), "fastest": min(walls), "empty": med(empties),
               "span": med(spans), "replayed": med(replays), "handled": med(handled),
               "requests": len(seen), "each": {k: med(v) for k, v in each.items()},
               "first": med(firsts),
               # What the agent itself spends: wall time less start and exit
               # and less the server's own handling of each request.
               "agentSide": med(w - e - h for w, e, h in zip(walls, empties, handled))}
        if floors:
            out["floor"] = {k: med(f[k] for f in floors) for k in floors[0]}
        return out

    def floor_round(self, seen):
        """The same requests made by bench_sync_floor.exe: its wall time, its
        start and exit without requests, the server's handling of them and
        when the server saw the first one, counted as for the agent."""
        path = os.path.join(self.work, "floor-requests.txt")
        with open(path, "wb") as f:
            for r in seen:
                body = r["body"].encode("utf-8")
                f.write(f"{r['method']} {self.origin}{r['path']} {len(body)}\n".encode())
                for k, v in r["headers"]:
                    if k.lower() not in ("host", "content-length", "connection", "user-agent"):
                        f.write(f"{k}: {v}\n".encode())
                f.write(b"\n" + body + b"\n")
        began = time.perf_counter()
        self.host.run(exe=self.sync_floor)
        empty = time.perf_counter() - began
        run_e2e.clear_requests(self.state)
        launched = time.time()
        began = time.perf_counter()
        code, _ = self.host.run(run_e2e.windows_path(path), exe=self.sync_floor)
        wall = time.perf_counter() - began
        replayed = run_e2e.requests(self.state)
        assert code == 0 and len(replayed) == len(seen), f"floor failed ({code}, {len(replayed)})"
        handled = sum(r.get("handledSeconds", 0) for r in replayed)
        return {"wall": wall, "empty": empty, "handled": handled,
                "first": replayed[0]["time"] - launched, "side": wall - empty - handled}

    def idle(self, seconds):
        """The registered agent with an empty queue and the floor, side by side."""
        host, state = self.host, self.state
        host.run("store", "reset")
        host.seed(self.record, self.work)
        with open(os.path.join(self.support, "monitoring.json"), "w", encoding="utf-8") as f:
            json.dump({"registrationId": "bench-1"}, f)
        run_e2e.clear_requests(state)
        sleeper = host.start(exe=self.floor, limit=seconds + 240)
        # What the wineserver spends without the agent (the prefix's own
        # processes and the floor), to tell the agent's share apart.
        time.sleep(5)
        quiet = min(30, seconds)
        q0 = wineserver_cpu()
        time.sleep(quiet)
        baseline = ((wineserver_cpu() or 0) - (q0 or 0)) / quiet
        agent = host.start("--background-agent", limit=seconds + 120)
        try:
            run_e2e.wait_for(lambda: any(r["path"] == "/api/agents/information"
                                         for r in run_e2e.requests(state)), 90)
            time.sleep(5)  # past the first synchronisation
            apid = windows_process(agent, self.program)
            fpid = windows_process(sleeper, self.floor)
            assert apid and fpid, "cannot find the Windows processes"
            a0, f0, w0 = sample(apid), sample(fpid), wineserver_cpu()
            rows = []
            end = time.monotonic() + seconds
            while time.monotonic() < end:
                time.sleep(10)
                rows.append((sample(apid), sample(fpid)))
            a1, f1, w1 = sample(apid), sample(fpid), wineserver_cpu()
            return {"seconds": seconds, "agentRss": (a0[0], a1[0], max(r[0][0] for r in rows)),
                    "floorRss": (f0[0], f1[0], max(r[1][0] for r in rows)),
                    "agentCpu": a1[1] - a0[1], "floorCpu": f1[1] - f0[1],
                    "wineserverCpu": (w1 or 0) - (w0 or 0),
                    "wineserverBaseline": baseline * seconds,
                    "requests": len(run_e2e.requests(state))}
        finally:
            host.run("store", "delete")
            run_e2e.wait_for(lambda: agent.poll() is not None, 30)
            for pid in run_e2e.descendants(sleeper.pid) if sleeper.poll() is None else []:
                try:
                    os.kill(pid, 9)
                except ProcessLookupError:
                    pass
            sleeper.kill()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--build", required=True)
    p.add_argument("--seconds", type=int, default=300)
    a = p.parse_args()
    bench = Bench(a.build)
    try:
        s = bench.sync_once()
        print(f"sync-once wall {s['wall'] * 1000:.0f} ms (min {s['fastest'] * 1000:.0f}), "
              f"no-record run {s['empty'] * 1000:.0f} ms, "
              f"difference {(s['wall'] - s['empty']) * 1000:.0f} ms; "
              f"first→last request at the server {s['span'] * 1000:.0f} ms; "
              f"replayed round trips ({s['requests']}) sum {s['replayed'] * 1000:.0f} ms; "
              f"the server's own handling {s['handled'] * 1000:.0f} ms", flush=True)
        print("  replayed: " + ", ".join(f"{path} {t * 1000:.0f} ms"
                                         for path, t in s["each"].items()), flush=True)
        print(f"  agent-side {s['agentSide'] * 1000:.0f} ms, first request at the server "
              f"{s['first'] * 1000:.0f} ms after the start", flush=True)
        if "floor" in s:
            f = s["floor"]
            print(f"  floor program: wall {f['wall'] * 1000:.0f} ms, start/exit "
                  f"{f['empty'] * 1000:.0f} ms, server {f['handled'] * 1000:.0f} ms, its side "
                  f"{f['side'] * 1000:.0f} ms, first request {f['first'] * 1000:.0f} ms after "
                  f"the start", flush=True)
        i = bench.idle(a.seconds)
        print(f"idle {a.seconds} s: agent RSS {i['agentRss'][0] / 1024:.1f} → "
              f"{i['agentRss'][1] / 1024:.1f} MiB (max {i['agentRss'][2] / 1024:.1f}), "
              f"CPU {i['agentCpu']:.2f} s; floor RSS {i['floorRss'][1] / 1024:.1f} MiB "
              f"(max {i['floorRss'][2] / 1024:.1f}), CPU {i['floorCpu']:.2f} s; "
              f"wineserver CPU {i['wineserverCpu']:.2f} s "
              f"({i['wineserverBaseline']:.2f} s without the agent); "
              f"requests during idle: {i['requests']}", flush=True)
    finally:
        bench.close()


if __name__ == "__main__":
    main()
