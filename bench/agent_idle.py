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
   replayed by a Python client on fresh TLS connections.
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


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--build", required=True)
    p.add_argument("--seconds", type=int, default=300)
    a = p.parse_args()
    build = os.path.abspath(a.build)
    program = os.path.join(build, "dist", "quorvel", "quorvel_app.exe")
    tool = os.path.join(build, "tests", "e2e", "bin", "quorvel_e2e_host.exe")
    floor = os.path.join(build, "bench", "bench_agent_idle_floor.exe")
    work = os.path.join(build, "bench", "agent_idle")
    os.makedirs(work, exist_ok=True)

    env = wine_support.wine_environment()
    host = run_e2e.Host(program, tool, env)
    code, system_root = host.run("dir")
    support = run_e2e.unix_path(system_root)
    wine_support.install_standin(os.path.join(build, "tests", "powershell", "powershell.exe"), env)

    state = os.path.join(work, "server")
    server = server_cli.start(state)
    origin = f"https://localhost:{server.port}"
    record = {"server": origin, "token": run_e2e.TOKEN, "enabled": True,
              "registrationId": "bench-1"}
    try:
        # 2. One synchronisation.
        walls, empties, spans, replays, each = [], [], [], [], {}
        for _ in range(5):
            host.run("store", "reset")
            began = time.perf_counter()
            host.run("--sync-once")
            empties.append(time.perf_counter() - began)
            host.seed(record, work)
            with open(os.path.join(support, "monitoring.json"), "w", encoding="utf-8") as f:
                json.dump({"registrationId": "bench-1", "queue": [run_e2e.sample_event()]}, f)
            run_e2e.clear_requests(state)
            began = time.perf_counter()
            code, _ = host.run("--sync-once")
            walls.append(time.perf_counter() - began)
            seen = run_e2e.requests(state)
            assert code == 0 and len(seen) == 4, f"sync failed ({code}, {len(seen)} requests)"
            spans.append(seen[-1]["time"] - seen[0]["time"])
            ca = os.path.join(server_cli.ca_dir(), "ca.pem")
            replays.append(replay(server.port, seen, ca, each))
        med = statistics.median
        print(f"sync-once wall {med(walls) * 1000:.0f} ms (min {min(walls) * 1000:.0f}), "
              f"no-record run {med(empties) * 1000:.0f} ms, "
              f"difference {(med(walls) - med(empties)) * 1000:.0f} ms; "
              f"first→last request at the server {med(spans) * 1000:.0f} ms; "
              f"replayed round trips ({len(seen)}) sum {med(replays) * 1000:.0f} ms", flush=True)
        print("  replayed: " + ", ".join(f"{path} {med(t) * 1000:.0f} ms" for path, t in each.items()),
              flush=True)

        # 1. Idle agent against the floor.
        host.run("store", "reset")
        host.seed(record, work)
        run_e2e.clear_requests(state)
        agent = host.start("--background-agent", limit=a.seconds + 120)
        sleeper = host.start(exe=floor, limit=a.seconds + 120)
        run_e2e.wait_for(lambda: any(r["path"] == "/api/agents/alerts" or
                                     r["path"] == "/api/agents/information"
                                     for r in run_e2e.requests(state)), 90)
        time.sleep(5)  # past the first synchronisation
        apid, fpid = windows_process(agent, program), windows_process(sleeper, floor)
        assert apid and fpid, "cannot find the Windows processes"
        a0, f0, w0 = sample(apid), sample(fpid), wineserver_cpu()
        rows = []
        end = time.monotonic() + a.seconds
        while time.monotonic() < end:
            time.sleep(10)
            rows.append((sample(apid), sample(fpid)))
        a1, f1, w1 = sample(apid), sample(fpid), wineserver_cpu()
        max_a = max(r[0][0] for r in rows)
        max_f = max(r[1][0] for r in rows)
        print(f"idle {a.seconds} s: agent RSS {a0[0] / 1024:.1f} → {a1[0] / 1024:.1f} MiB "
              f"(max {max_a / 1024:.1f}), CPU {a1[1] - a0[1]:.2f} s; "
              f"floor RSS {f1[0] / 1024:.1f} MiB (max {max_f / 1024:.1f}), CPU {f1[1] - f0[1]:.2f} s; "
              f"wineserver CPU {((w1 or 0) - (w0 or 0)):.2f} s; "
              f"requests during idle: {len(run_e2e.requests(state))}", flush=True)
        host.run("store", "delete")
        run_e2e.wait_for(lambda: agent.poll() is not None, 30)
        sleeper.kill()
        for pid in run_e2e.descendants(sleeper.pid) if sleeper.poll() is None else []:
            os.kill(pid, 9)
        for pid in [fpid]:
            try:
                os.kill(pid, 9)
            except ProcessLookupError:
                pass
    finally:
        server.stop()
        host.run("store", "reset")


if __name__ == "__main__":
    main()
