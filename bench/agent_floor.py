#!/usr/bin/python3
"""What the background agent costs against the platform's floor, every figure
side by side in one run, under Wine.

  bench/agent_floor.py --build BUILD [--native NATIVE_BUILD] [--seconds 120]

BUILD is a Windows build folder (the dist tree, the end-to-end host, the
stand-in powershell.exe, the benchmark programs); NATIVE_BUILD optionally a
native Release build whose bench_monitoring_store runs too. WINEPREFIX and a
running wineserver are the caller's, e.g.:

  export WINEPREFIX=$PWD/build/wineprefix-bench; . scripts/env.sh
  xvfb-run -a scripts/wine-session /usr/bin/python3 bench/agent_floor.py --build build/windows

Rows, each measured against its reference in the same minutes:
  memory      idle agent resident memory / the floor program's (the agent's
              system DLLs, one HTTPS request, then sleep), sampled together:
              bench/agent_memory.py's memory_row
  idle CPU    the agent's CPU time plus its share of the wineserver's (the
              wineserver's time over the same span less its rate with only
              a sleeping program running, measured just before), registered,
              queue empty, as a share of one core
  save        saveMonitoring of a full state / write+flush+rename of its bytes
  read        readMonitoring of that state / reading the file
  sync-once   wall time - the same start and exit with no record - the
              server's own handling of each request, beside the same figure
              of bench_sync_floor.exe making the same requests through
              WinHTTP with the agent's options (its floor)
  snapshot    one elevated-process snapshot of the real process list (sleeping
              helpers bring it to about 10 processes)
"""
import argparse
import os
import re
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import agent_idle  # noqa: E402
import agent_memory  # noqa: E402


def run(command):
    return subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True,
                          text=True, check=True).stdout


def figure(text, label):
    m = re.search(re.escape(label) + r"\s+([0-9.]+)", text)
    return float(m.group(1)) if m else None


def store_rows(command):
    out = run(command)
    rows = {"saveMs": figure(out, "saveMonitoring"),
            "plainMs": figure(out, "plain write+flush+rename"),
            "readMs": figure(out, "readMonitoring"),
            "plainReadMs": figure(out, "plain read of the file")}
    rows["save"] = rows["saveMs"] / rows["plainMs"]
    rows["read"] = rows["readMs"] / rows["plainReadMs"] if rows["plainReadMs"] else None
    return rows


def ratio(value):
    return "n/a" if value is None else f"{value:.2f}×"


def ms(value):
    return "n/a" if value is None else f"{value:.2f}"


def sync_floor_text(sync):
    """The same requests from bench_sync_floor.exe, counted the same way."""
    f = sync.get("floor")
    if not f:
        return ""
    return (f"; the floor program {f['side'] * 1000:.0f} ms (wall {f['wall'] * 1000:.0f}, "
            f"start/exit {f['empty'] * 1000:.0f}, server {f['handled'] * 1000:.0f} ms)")


def snapshot_row(bench, build):
    program = os.path.join(build, "bench", "bench_capacity_snapshot.exe")
    helper = os.path.join(build, "capacity_plugin", "capacity_idle.exe")
    out = run([agent_idle.run_e2e.WINE_RUN, program])
    listed = int(re.search(r"real process list.*\((\d+) processes", out).group(1))
    helpers = [bench.host.start("120000", exe=helper, limit=150)
               for _ in range(max(0, 10 - listed))]
    try:
        time.sleep(3)
        out = run([agent_idle.run_e2e.WINE_RUN, program])
    finally:
        for h in helpers:
            for pid in agent_idle.run_e2e.descendants(h.pid):
                try:
                    os.kill(pid, 9)
                except ProcessLookupError:
                    pass
            h.kill()
    m = re.search(r"real process list\s+([0-9.]+) us per call\s+\((\d+) processes", out)
    return float(m.group(1)) / 1000, int(m.group(2))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--build", required=True)
    p.add_argument("--native")
    p.add_argument("--seconds", type=int, default=120)
    a = p.parse_args()
    build = os.path.abspath(a.build)
    bench = agent_idle.Bench(build)
    try:
        snapshot_ms, processes = snapshot_row(bench, build)
        wine_store = store_rows([agent_idle.run_e2e.WINE_RUN,
                                 os.path.join(build, "bench", "bench_monitoring_store.exe"),
                                 agent_idle.run_e2e.windows_path(bench.work), "15"])
        native_store = None
        if a.native:
            folder = os.path.join(os.path.abspath(a.native), "bench", "store")
            native_store = store_rows([os.path.join(os.path.abspath(a.native), "bench",
                                                    "bench_monitoring_store"), folder, "15"])
        sync = bench.sync_once()
        idle = bench.idle(a.seconds)
    finally:
        bench.close()
    memory = agent_memory.memory_row(build, a.seconds)

    share = max(0.0, idle["wineserverCpu"] - idle["wineserverBaseline"])
    cpu = (idle["agentCpu"] + share) / idle["seconds"] * 100
    rows = [
        ("idle agent memory vs floor", memory, "≤ 1.3×"),
        ("idle agent CPU (own + wineserver)", f"{cpu:.2f} % of a core (agent "
         f"{idle['agentCpu']:.2f} s, its wineserver share {share:.2f} s of "
         f"{idle['wineserverCpu']:.2f} s in {idle['seconds']} s)", "≤ 0.3 %"),
        ("saveMonitoring vs write+flush+rename", f"{ratio(wine_store['save'])} Wine "
         f"({ms(wine_store['saveMs'])} vs {ms(wine_store['plainMs'])} ms)" +
         (f", {ratio(native_store['save'])} native" if native_store else ""), "≤ 1.2×"),
        ("readMonitoring vs reading the file", f"{ratio(wine_store['read'])} Wine "
         f"({ms(wine_store['readMs'])} vs {ms(wine_store['plainReadMs'])} ms)" +
         (f", {ratio(native_store['read'])} native ({ms(native_store['readMs'])} vs "
          f"{ms(native_store['plainReadMs'])} ms)" if native_store else ""), "≤ 3×"),
        ("--sync-once agent-side time", f"{sync['agentSide'] * 1000:.0f} ms (wall "
         f"{sync['wall'] * 1000:.0f}, start/exit {sync['empty'] * 1000:.0f}, server "
         f"{sync['handled'] * 1000:.0f} ms)" + sync_floor_text(sync), "≤ 50 ms"),
        ("elevated-process snapshot", f"{snapshot_ms:.2f} ms ({processes} processes)", "≤ 1 ms"),
    ]
    width = max(len(r[0]) for r in rows)
    for name, measured, goal in rows:
        print(f"{name:<{width}}  {measured}  [goal {goal}]")


if __name__ == "__main__":
    main()
