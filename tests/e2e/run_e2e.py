#!/usr/bin/python3
"""End-to-end tests of app.so under Wine, against the local HTTPS test server.

  run_e2e.py --host EXE [--store-tool TOOL] --standin POWERSHELL_EXE --work DIR

EXE is a host that runs data\\app.so with its arguments: our test host, or the
product's quorvel_app.exe. TOOL (EXE when not given) understands "store
read|write FILE|delete|reset" and "dir" and carries the product's version
names, so it sees the host's record and directory (the test host does; see
e2e_host.cpp). Every Wine
process runs through scripts/wine-run; WINEPREFIX and a running wineserver are
the caller's. Prints one line per case and exits 1 when any case failed.
"""
import argparse
import base64
import json
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "server"))
import server as server_cli  # noqa: E402

WINE_RUN = os.path.join(ROOT, "scripts", "wine-run")
TOKEN = "qvagent.client-1.agent-1.secret"
FAILURES = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        FAILURES.append(what)
    return condition


def windows_path(unix_path):
    return "Z:" + os.path.abspath(unix_path).replace("/", "\\")


def unix_path(win_path):
    prefix = os.environ.get("WINEPREFIX", os.path.join(ROOT, "build", "wineprefix"))
    drive, rest = win_path[0].lower(), win_path[2:].replace("\\", "/")
    if drive == "z":
        return rest
    return os.path.join(prefix, "drive_" + drive) + rest


class Host:
    def __init__(self, exe, tool, env):
        self.exe = exe
        self.tool = tool
        self.env = env

    def run(self, *args, limit=120):
        env = dict(self.env, QUORVEL_WINE_TIMEOUT=str(limit))
        exe = self.tool if args and args[0] in ("store", "dir") else self.exe
        p = subprocess.run([WINE_RUN, exe, *args], env=env, stdin=subprocess.DEVNULL,
                           capture_output=True)
        return p.returncode, p.stdout.decode("utf-8", "replace")

    def start(self, *args, exe=None, limit=300, env=None):
        env = dict(env or self.env, QUORVEL_WINE_TIMEOUT=str(limit))
        return subprocess.Popen([WINE_RUN, exe or self.exe, *args], env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)

    def seed(self, record, work):
        path = os.path.join(work, "record.json")
        with open(path, "w", encoding="utf-8") as f:
            f.write(json.dumps(record, separators=(",", ":"), ensure_ascii=False))
        code, _ = self.run("store", "write", windows_path(path))
        assert code == 0, "cannot seed the record"

    def record(self):
        code, text = self.run("store", "read")
        return text if code == 0 else None


def wait_for(condition, seconds, step=0.25):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(step)
    return condition()


def requests(state):
    path = os.path.join(state, "requests.jsonl")
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip()]


def clear_requests(state):
    path = os.path.join(state, "requests.jsonl")
    if os.path.exists(path):
        os.remove(path)


def sample_event():
    return {"eventId": "app-1-1", "occurredAt": "2025-01-15T09:00:00.000Z", "severity": "warning",
            "title": "Niski poziom baterii", "message": "Bateria: 9%",
            "details": {"kind": "battery", "detection": "observation", "value": 9}}


def registration_script(exe, folder):
    q = lambda text: "'" + text.replace("'", "''") + "'"  # noqa: E731
    return ("$ErrorActionPreference = 'Stop'\n"
            f"$action = New-ScheduledTaskAction -Execute {q(exe)} -Argument '--background-agent' "
            f"-WorkingDirectory {q(folder)}\n"
            "$trigger = New-ScheduledTaskTrigger -Once -At (Get-Date).AddMinutes(1) "
            "-RepetitionInterval (New-TimeSpan -Minutes 15)\n"
            "$logon = New-ScheduledTaskTrigger -AtLogOn -User "
            "([System.Security.Principal.WindowsIdentity]::GetCurrent().Name)\n"
            "$settings = New-ScheduledTaskSettingsSet -StartWhenAvailable -AllowStartIfOnBatteries "
            "-DontStopIfGoingOnBatteries -MultipleInstances IgnoreNew -ExecutionTimeLimit "
            "([TimeSpan]::Zero) -RestartCount 3 -RestartInterval (New-TimeSpan -Minutes 1)\n"
            "Register-ScheduledTask -TaskName 'quorvelApp-DeviceSync' -Action $action -Trigger "
            "@($trigger, $logon) -Settings $settings -Description 'Synchronizacja informacji "
            "urządzenia z quorvel' -Force | Out-Null\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--store-tool")
    parser.add_argument("--standin", required=True)
    parser.add_argument("--work", required=True)
    a = parser.parse_args()

    shutil.rmtree(a.work, ignore_errors=True)
    os.makedirs(a.work)
    env = dict(os.environ)
    for proxy in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy"):
        env.pop(proxy, None)
    # The inventory script's answer for every PowerShell run.
    env["QUORVEL_POWERSHELL_FIXTURE"] = windows_path(
        os.path.join(ROOT, "tests", "fixtures", "report", "inventory-answer.json"))
    env.pop("QUORVEL_POWERSHELL_RECORD", None)
    host = Host(a.host, a.store_tool or a.host, env)

    # The stand-in in the place of the system's powershell.exe.
    code, system_root = host.run("dir")
    prefix = env.get("WINEPREFIX", os.path.join(ROOT, "build", "wineprefix"))
    target = os.path.join(prefix, "drive_c", "windows", "system32", "WindowsPowerShell", "v1.0")
    os.makedirs(target, exist_ok=True)
    shutil.copyfile(a.standin, os.path.join(target, "powershell.exe"))
    support = unix_path(system_root)

    state = os.path.join(a.work, "server")
    server = server_cli.start(state)
    origin = f"https://localhost:{server.port}"
    agent = None
    try:
        # 1. One synchronisation: heartbeat, configuration, report, events.
        host.run("store", "reset")
        host.seed({"server": origin, "token": TOKEN, "enabled": True,
                   "registrationId": "app-e2e-1"}, a.work)
        with open(os.path.join(support, "monitoring.json"), "w", encoding="utf-8") as f:
            json.dump({"registrationId": "app-e2e-1", "queue": [sample_event()]}, f)
        clear_requests(state)
        code, _ = host.run("--sync-once", limit=180)
        check(code == 0, f"--sync-once exits 0 (got {code})")
        seen = requests(state)
        check([r["path"] for r in seen] == ["/api/agents/heartbeat", "/api/agents/encryption",
                                            "/api/agents/information", "/api/agents/alerts"],
              "requests: heartbeat, encryption, information, alerts in order: "
              + ", ".join(r["path"] for r in seen))
        uploads = [r for r in seen if r["path"] in ("/api/agents/information", "/api/agents/alerts")]
        check(all(r.get("decrypted") for r in uploads) and len(uploads) == 2,
              "the server decrypts the report and the event")
        if len(uploads) == 2:
            decrypted = json.dumps(uploads[1]["decrypted"], ensure_ascii=False)
            check("Niski poziom baterii" in decrypted, "the event arrives as queued")
        record = json.loads(host.record() or "{}")
        check("lastSuccess" in record and "pending" not in record and "lastError" not in record,
              "the record shows the accepted report")
        with open(os.path.join(support, "monitoring.json"), encoding="utf-8") as f:
            check(json.load(f).get("queue") == [], "the event left the queue")

        # 2. A stored server that is not an HTTPS origin.
        bad = {"server": "http://localhost:1", "token": TOKEN, "enabled": True}
        host.seed(bad, a.work)
        before = host.record()
        code, _ = host.run("--sync-once", limit=180)
        check(code == 1, f"--sync-once with an http server exits 1 (got {code})")
        check(host.record() == before, "the record is untouched")

        # 3. A running agent, and a second one that ends at once.
        host.seed({"server": origin, "token": TOKEN, "enabled": True}, a.work)
        clear_requests(state)
        agent = host.start("--background-agent", limit=400)
        check(wait_for(lambda: any(r["path"] == "/api/agents/heartbeat" for r in requests(state)), 90),
              "the agent synchronises at once")
        began = time.monotonic()
        code, _ = host.run("--background-agent", limit=60)
        took = time.monotonic() - began
        check(code == 0 and took < 20, f"a second agent exits 0 at once (code {code}, {took:.1f} s)")
        check(agent.poll() is None, "the first agent goes on")

        # 4. The interactive start registers the task (the script goes to the
        # stand-in) and starts an agent from a folder whose name has a "'".
        folder = os.path.join(a.work, "quorvel it's")
        shutil.copytree(os.path.dirname(os.path.abspath(a.host)), folder)
        exe = os.path.join(folder, os.path.basename(a.host))
        seen_file = os.path.join(a.work, "powershell.json")
        interactive = host.start(exe=exe, limit=60,
                                 env=dict(env, QUORVEL_POWERSHELL_RECORD=windows_path(seen_file)))
        got = wait_for(lambda: os.path.exists(seen_file) and os.path.getsize(seen_file) > 0, 45)
        time.sleep(1)
        interactive.terminate()
        interactive.wait(20)
        if check(got, "the interactive start runs powershell.exe"):
            with open(seen_file, encoding="utf-8") as f:
                ran = json.load(f)
            args = ran.get("arguments", [])
            check(args[:5] == ["-NoProfile", "-NonInteractive", "-WindowStyle", "Hidden",
                               "-EncodedCommand"] and len(args) == 6, "six arguments")
            script = base64.b64decode(args[-1]).decode("utf-16-le") if len(args) == 6 else ""
            wexe = windows_path(exe)
            expected = registration_script(wexe, wexe.rsplit("\\", 1)[0])
            check(script.lower() == expected.lower() and script.count("\n") == 6,
                  "the registration script is the six lines with the path quoted")
            check("quorvel it''s" in script, "the \"'\" in the path is doubled")
        check(agent.poll() is None, "the agent started by the interactive process left the first alone")

        # 5. Deleting the record ends the running agent with 0.
        host.run("store", "delete")
        ended = wait_for(lambda: agent.poll() is not None, 60)
        check(ended and agent.returncode == 0,
              f"deleting the record ends the agent with 0 (got {agent.returncode})")
    finally:
        if agent and agent.poll() is None:
            agent.terminate()
        server.stop()
        host.run("store", "reset")

    print(f"{len(FAILURES)} failed" if FAILURES else "all passed")
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
