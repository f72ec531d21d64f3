#!/usr/bin/python3
"""Resident memory of the idle background agent against its floor, under Wine.

  bench/agent_memory.py --build BUILD [--seconds 60] [--program EXE]

BUILD is a Windows build folder with the dist tree, the end-to-end host (its
store tool), the stand-in powershell.exe and bench_agent_memory_floor.exe;
EXE (default BUILD/dist/quorvel/quorvel_app.exe) is the agent measured.
WINEPREFIX and a running wineserver are the caller's, e.g.:

  export WINEPREFIX=$PWD/build/wineprefix-bench; . scripts/env.sh
  xvfb-run -a scripts/wine-session /usr/bin/python3 bench/agent_memory.py --build build/windows

The agent (--background-agent, registered against the local HTTPS test
server) and the floor program (the agent's system DLLs, one HTTPS request to
the same server, then sleep) run side by side, with a second floor that also
creates one hidden window (as the host does in every mode: it brings the
display driver and the system fonts). Once the agent's first synchronisation
has passed, all three are sampled every 5 s for --seconds: resident memory
(VmRSS, and its anonymous and file-backed parts) of the Linux process that
runs each Windows program. Prints one line: the medians and the agent's
ratio to each floor. memory_row() gives the same line to another driver.
"""
import argparse
import os
import shutil
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "server"))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import run_e2e  # noqa: E402
from agent_idle import windows_process  # noqa: E402
import server as server_cli  # noqa: E402

GOAL = 1.3


def resident(pid):
    """(VmRSS, RssAnon, RssFile) of a Linux process, in KiB."""
    values = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, rest = line.partition(":")
            if key in ("VmRSS", "RssAnon", "RssFile"):
                values[key] = int(rest.split()[0])
    return values.get("VmRSS", 0), values.get("RssAnon", 0), values.get("RssFile", 0)


def save_smaps(pids, folder):
    """Copies /proc/<pid>/smaps of each named process into folder/<name>.smaps."""
    os.makedirs(folder, exist_ok=True)
    for name, pid in pids.items():
        with open(f"/proc/{pid}/smaps") as f, open(os.path.join(folder, name + ".smaps"), "w") as out:
            out.write(f.read())


def memory_row(build, seconds=60, program=None, step=5, smaps=None):
    """Runs the agent and the floor side by side; returns the memory row as one line.

    With smaps (a folder), the mappings of the three processes at the last
    sample are kept there (agent, floor, window) for bench/smaps_summary.py."""
    build = os.path.abspath(build)
    program = os.path.abspath(program or os.path.join(build, "dist", "quorvel", "quorvel_app.exe"))
    tool = os.path.join(build, "tests", "e2e", "bin", "quorvel_e2e_host.exe")
    floor = os.path.join(build, "bench", "bench_agent_memory_floor.exe")
    work = os.path.join(build, "bench", "agent_memory")
    os.makedirs(work, exist_ok=True)

    env = {k: v for k, v in os.environ.items() if "proxy" not in k.lower()}
    env["QUORVEL_POWERSHELL_FIXTURE"] = run_e2e.windows_path(
        os.path.join(ROOT, "tests", "fixtures", "report", "inventory-answer.json"))
    host = run_e2e.Host(program, tool, env)
    _, system_root = host.run("dir")
    target = os.path.join(os.environ["WINEPREFIX"], "drive_c", "windows", "system32",
                          "WindowsPowerShell", "v1.0")
    os.makedirs(target, exist_ok=True)
    shutil.copyfile(os.path.join(build, "tests", "powershell", "powershell.exe"),
                    os.path.join(target, "powershell.exe"))

    state = os.path.join(work, "server")
    server = server_cli.start(state)
    origin = f"https://localhost:{server.port}"
    running = []
    try:
        host.run("store", "reset")
        host.seed({"server": origin, "token": run_e2e.TOKEN, "enabled": True,
                   "registrationId": "bench-memory"}, work)
        run_e2e.clear_requests(state)
        agent = host.start("--background-agent", limit=seconds + 300)
        running.append(agent)
        floor_run = host.start(origin + "/floor", exe=floor, limit=seconds + 300)
        running.append(floor_run)
        window_run = host.start("--window", origin + "/floor", exe=floor, limit=seconds + 300)
        running.append(window_run)
        assert run_e2e.wait_for(lambda: any(r["path"] == "/api/agents/information"
                                            for r in run_e2e.requests(state)), 120), \
            "the agent did not synchronise"
        assert run_e2e.wait_for(lambda: sum(r["path"] == "/floor"
                                            for r in run_e2e.requests(state)) == 2, 60), \
            "the floors made no request"
        time.sleep(10)  # past the first synchronisation and the first passes
        apid, fpid = windows_process(agent, program), windows_process(floor_run, floor)
        wpid = windows_process(window_run, floor)
        assert apid and fpid and wpid, "cannot find the Windows processes"
        agent_samples, floor_samples, window_samples = [], [], []
        end = time.monotonic() + seconds
        while True:
            agent_samples.append(resident(apid))
            floor_samples.append(resident(fpid))
            window_samples.append(resident(wpid))
            if time.monotonic() >= end:
                if smaps:
                    save_smaps({"agent": apid, "floor": fpid, "window": wpid}, smaps)
                break
            time.sleep(step)
        host.run("store", "delete")
        run_e2e.wait_for(lambda: agent.poll() is not None, 30)
    finally:
        for p in running:
            run_e2e.stop(p)
        server.stop()
        host.run("store", "reset")

    def median(samples, i):
        return statistics.median(s[i] for s in samples) / 1024

    def parts(samples):
        return (f"{median(samples, 0):.1f} MiB (anonymous {median(samples, 1):.1f}, "
                f"files {median(samples, 2):.1f})")

    a, f, w = median(agent_samples, 0), median(floor_samples, 0), median(window_samples, 0)
    return (f"idle agent resident memory {parts(agent_samples)} vs floor {parts(floor_samples)}: "
            f"{a / f:.2f}x (goal <= {GOAL}x); vs floor with a hidden window "
            f"{parts(window_samples)}: {a / w:.2f}x; medians of {len(agent_samples)} samples "
            f"over {seconds} s")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--build", required=True)
    p.add_argument("--seconds", type=int, default=60)
    p.add_argument("--program", help="the agent's quorvel_app.exe (default: the build's dist tree)")
    p.add_argument("--smaps", help="a folder to keep the three processes' mappings in")
    a = p.parse_args()
    print(memory_row(a.build, a.seconds, a.program, smaps=a.smaps), flush=True)


if __name__ == "__main__":
    main()
