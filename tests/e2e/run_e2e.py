#!/usr/bin/python3
"""End-to-end tests of app.so under Wine, against the local HTTPS test server.

  run_e2e.py --host EXE [--shipped EXE] [--store-tool TOOL] --standin POWERSHELL_EXE
             --work DIR [--driver WINDOW_DRIVER] [--registration-origin ORIGIN] [--only CASE,...]

EXE is a host that runs data\\app.so with its arguments: our test host, or the
product's quorvel_app.exe in a copy of the tree whose capacity plug-in is the
test build. --shipped names the quorvel_app.exe of the shipped tree, whose
plug-in must ignore the test build's readings file. TOOL (EXE when not given) understands "store
read|write FILE|delete|reset" and "dir" and carries the product's version
names, so it sees the host's record and directory (the test host does; see
e2e_host.cpp). Every Wine
process runs through scripts/wine-run; WINEPREFIX and a running wineserver are
the caller's. Prints one line per check and exits 1 when any check failed.

Each case starts from a fresh user profile (no record, an empty
application-support folder). The window cases need the product's
quorvel_app.exe, an X display (xdotool) and WINDOW_DRIVER, which finds the
window's fields and buttons by their text (tests/window_e2e/tray_driver.cpp);
registration through the window also needs a build whose
QUORVEL_REGISTRATION_ORIGIN is https://localhost:PORT (ORIGIN), where a server
is then started. Device readings come from QUORVEL_TEST_CAPACITY_FILE, read
only by the capacity plug-in's test build (steady readings unless a case
writes its own).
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
import quorvel_test_server  # noqa: E402
import server as server_cli  # noqa: E402
from wine_support import (FAILURES, WINE_RUN, check, click_middle, controls, drive,  # noqa: E402,F401
                          install_standin, requests, unix_path, wait_for, windows_path,
                          wine_environment, xdotool)

TOKEN = "qvagent.client-1.agent-1.secret"


class Host:
    def __init__(self, exe, tool, env):
        self.exe = exe
        self.tool = tool
        self.env = env

    def run(self, *args, limit=120, exe=None, env=None):
        env = dict(env or self.env, QUORVEL_WINE_TIMEOUT=str(limit))
        exe = exe or (self.tool if args and args[0] in ("store", "dir", "modules") else self.exe)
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


def clear_requests(state):
    path = os.path.join(state, "requests.jsonl")
    if os.path.exists(path):
        os.remove(path)


def sample_event():
    return {"eventId": "app-1-1", "occurredAt": "2025-01-15T09:00:00.000Z", "severity": "warning",
            "title": "Niski poziom baterii", "message": "Bateria: 9%",
            "details": {"kind": "battery", "detection": "observation", "value": 9}}


SINGLE_QUOTES = "'\u2018\u2019\u201a\u201b"  # each ends a PowerShell single-quoted string


def registration_script(exe, folder):
    def q(text):
        return "'" + "".join(c + c if c in SINGLE_QUOTES else c for c in text) + "'"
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

# ---- the window, through the X display ----

def product_window(seconds=60):
    found = []
    wait_for(lambda: found.append(xdotool("search", "--onlyvisible", "--name", "^quorvel$")) or
             found[-1], seconds, step=0.5)
    return (found[-1] or "").split("\n")[0] or None


def buttons(env, driver):
    return {text for cls, _, _, text in controls(env, driver) if cls == "BUTTON"}


def disconnect_through(env, driver):
    """Presses "Odłącz urządzenie", then the confirmation's "Odłącz", found by their text."""
    check(drive(env, driver, "press", "disconnect") == 0, "\"Odłącz urządzenie\" pressed")
    check(wait_for(lambda: "Odłącz" in buttons(env, driver), 10, 0.5), "the confirmation dialog opens")
    check(drive(env, driver, "press", "confirm") == 0, "\"Odłącz\" pressed")


def set_routes(state, routes):
    path = os.path.join(state, "routes.json")
    with open(path + ".tmp", "w", encoding="utf-8") as f:
        json.dump({"routes": routes}, f)
    os.replace(path + ".tmp", path)


def descendants(pid):
    """The processes below `pid` (Linux ids), deepest last."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(ppid, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def stop(p):
    """Ends a process started through wine-run and the Windows process below it."""
    if p.poll() is None:
        for pid in reversed(descendants(p.pid)):
            try:
                os.kill(pid, 9)
            except ProcessLookupError:
                pass
        p.kill()
    p.wait(20)


def alert_events(seen):
    """The events the server decrypted from alert uploads, in arrival order."""
    events = []
    for r in seen:
        if r["path"] == "/api/agents/alerts" and r.get("decrypted"):
            events.append((r["decrypted"].get("encrypted") or {}).get("payload"))
    return events


def information_reports(seen):
    return [(r["decrypted"].get("encrypted") or {}).get("payload") for r in seen
            if r["path"] == "/api/agents/information" and r.get("decrypted")]


def queued(index, tag):
    event = sample_event()
    event["eventId"] = f"app-{tag}-{index}"
    event["message"] = f"Bateria: {index}%"
    return event


class Suite:
    def __init__(self, a, host, env, support, state, origin, untrusted_origin):
        self.a, self.host, self.env, self.support = a, host, env, support
        self.state, self.origin, self.untrusted_origin = state, origin, untrusted_origin
        self.running = []

    # A fresh user profile: no record, no monitoring state, no locks.
    def fresh(self, record=None, queue=None, registration="app-e2e-1"):
        for p in self.running:
            stop(p)
        self.running = []
        self.host.run("store", "reset")
        for name in os.listdir(self.support):
            path = os.path.join(self.support, name)
            shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
        set_routes(self.state, {})
        clear_requests(self.state)
        if record is not None:
            self.host.seed(record, self.a.work)
        if queue is not None:
            self.write_monitoring({"registrationId": registration, "queue": queue})

    def write_monitoring(self, state):
        with open(os.path.join(self.support, "monitoring.json"), "w", encoding="utf-8") as f:
            json.dump(state, f, ensure_ascii=False)

    def monitoring(self):
        try:
            with open(os.path.join(self.support, "monitoring.json"), encoding="utf-8") as f:
                return json.load(f)
        except (OSError, ValueError):
            return None

    def record(self):
        text = self.host.record()
        try:
            return json.loads(text) if text else None
        except ValueError:
            return None

    def healthy(self, registration="app-e2e-1"):
        return {"server": self.origin, "token": TOKEN, "enabled": True,
                "registrationId": registration}

    def start(self, *args, **kw):
        p = self.host.start(*args, **kw)
        self.running.append(p)
        return p

    def sync_once(self, env=None, limit=180):
        if env is None:
            return self.host.run("--sync-once", limit=limit)[0]
        saved = self.host.env
        self.host.env = env
        try:
            return self.host.run("--sync-once", limit=limit)[0]
        finally:
            self.host.env = saved

    # ---- the cases ----

    def first_synchronisation(self):
        self.fresh(self.healthy(), [sample_event()])
        code = self.sync_once()
        check(code == 0, f"--sync-once exits 0 (got {code})")
        seen = requests(self.state)
        check([r["path"] for r in seen] == ["/api/agents/heartbeat", "/api/agents/encryption",
                                            "/api/agents/information", "/api/agents/alerts"],
              "requests: heartbeat, encryption, information, alerts in order: "
              + ", ".join(r["path"] for r in seen))
        uploads = [r for r in seen if r["path"] in ("/api/agents/information", "/api/agents/alerts")]
        check(len(uploads) == 2 and all(r.get("decrypted") for r in uploads),
              "the server decrypts the report and the event")
        if uploads and uploads[0].get("decrypted"):
            check(set(uploads[0]["decrypted"]) == {"encrypted", "encryptedSummary"},
                  "the report comes with both envelopes")
        check([e.get("title") for e in alert_events(seen)] == ["Niski poziom baterii"],
              "the event arrives as queued")
        record = self.record() or {}
        check("lastSuccess" in record and "pending" not in record and "lastError" not in record,
              "the record shows the accepted report")
        check((self.monitoring() or {}).get("queue") == [], "the event left the queue")

    def one_shot_without_work(self):
        self.fresh()
        code = self.sync_once()
        check(code == 0 and requests(self.state) == [],
              f"--sync-once with no record exits 0 without a request (code {code})")

        path = os.path.join(self.a.work, "broken.json")
        with open(path, "w") as f:
            f.write('{"server": "https://localhost:1", "token":')
        self.host.run("store", "write", windows_path(path))
        code = self.sync_once()
        check(code == 1 and requests(self.state) == [],
              f"--sync-once with a broken record exits 1 (got {code})")

        self.fresh({"server": "http://localhost:1", "token": TOKEN, "enabled": True})
        before = self.host.record()
        code = self.sync_once()
        check(code == 1, f"--sync-once with an http server exits 1 (got {code})")
        check(self.host.record() == before, "the record is untouched")

    def background_agent(self):
        self.fresh(self.healthy())
        agent = self.start("--background-agent", limit=400)
        began = time.monotonic()
        check(wait_for(lambda: any(r["path"] == "/api/agents/alerts" or
                                   r["path"] == "/api/agents/information"
                                   for r in requests(self.state)), 90),
              f"the agent synchronises at once ({time.monotonic() - began:.1f} s)")
        second_began = time.monotonic()
        code, _ = self.host.run("--background-agent", limit=60)
        took = time.monotonic() - second_began
        check(code == 0 and took < 20, f"a second agent exits 0 at once (code {code}, {took:.1f} s)")
        check(agent.poll() is None, "the first agent goes on")

        # The interactive start registers the task (the script goes to the
        # stand-in) and starts an agent from a folder whose name has every
        # kind of single quote PowerShell knows.
        folder = os.path.join(self.a.work, "quorvel it's O\u2019Brien \u2018x\u201a\u201b")
        shutil.rmtree(folder, ignore_errors=True)
        shutil.copytree(os.path.dirname(os.path.abspath(self.a.host)), folder)
        exe = os.path.join(folder, os.path.basename(self.a.host))
        seen_file = os.path.join(self.a.work, "powershell.json")
        if os.path.exists(seen_file):
            os.remove(seen_file)
        interactive = self.start(exe=exe, limit=60,
                                 env=dict(self.env, QUORVEL_POWERSHELL_RECORD=windows_path(seen_file)))
        # The stand-in keeps only its last call, and the window also runs the
        # inventory: catch the call that registers the task.
        calls = []

        def registration_seen():
            try:
                with open(seen_file, encoding="utf-8") as f:
                    ran = json.load(f)
                script = base64.b64decode(ran["arguments"][-1]).decode("utf-16-le")
            except (OSError, ValueError, KeyError, IndexError):
                return False
            if "Register-ScheduledTask" in script:
                calls.append(ran)
                return True
            return False
        got = wait_for(registration_seen, 45, step=0.05)
        stop(interactive)
        if check(got, "the interactive start runs powershell.exe"):
            ran = calls[-1]
            args = ran.get("arguments", [])
            check(args[:5] == ["-NoProfile", "-NonInteractive", "-WindowStyle", "Hidden",
                               "-EncodedCommand"] and len(args) == 6, "six arguments")
            script = base64.b64decode(args[-1]).decode("utf-16-le") if len(args) == 6 else ""
            wexe = windows_path(exe)
            expected = registration_script(wexe, wexe.rsplit("\\", 1)[0])
            check(script.lower() == expected.lower() and script.count("\n") == 6,
                  "the registration script is the six lines with the path quoted")
            check("quorvel it''s O\u2019\u2019Brien \u2018\u2018x\u201a\u201a\u201b\u201b" in script,
                  "every single quote in the path is doubled")
        check(agent.poll() is None, "the agent started by the interactive process left the first alone")

        # The agent reads the record at every pass (~2 s): deleting it ends
        # the agent with 0 within a pass or two.
        time.sleep(3)
        self.host.run("store", "delete")
        deleted = time.monotonic()
        ended = wait_for(lambda: agent.poll() is not None, 60, step=0.1)
        took = time.monotonic() - deleted
        check(ended and agent.returncode == 0 and took < 6,
              f"deleting the record ends the agent with 0 at its next pass "
              f"(got {agent.returncode} after {took:.1f} s)")

    def agent_modules(self):
        # The agent never builds the interface: its DLLs stay unloaded (themes
        # and OLE automation come with any window and with WinHTTP).
        self.fresh(self.healthy())
        agent = self.start("--background-agent", limit=300)
        check(wait_for(lambda: any(r["path"] == "/api/agents/information"
                                   for r in requests(self.state)), 90),
              "the agent synchronises")
        time.sleep(3)  # a pass with its elevated-process check
        code, listing = self.host.run("modules", os.path.basename(self.a.host))
        loaded = set(listing.split())
        check(code == 0 and "winhttp.dll" in loaded and "app.so" in loaded,
              f"the agent's modules are listed (code {code}, {len(loaded)} modules)")
        ui = sorted(loaded & {"gdiplus.dll", "comctl32.dll", "oleacc.dll", "windowscodecs.dll"})
        check(ui == [], "the agent loads none of the interface's DLLs: " + (", ".join(ui) or "none"))
        self.host.run("store", "delete")
        wait_for(lambda: agent.poll() is not None, 30)

    def device_changes(self):
        capacity = os.path.join(self.a.work, "capacity.json")
        inventory = os.path.join(self.a.work, "inventory-updated.json")
        answer = os.path.join(self.a.work, "inventory-updated-answer.json")
        with open(os.path.join(ROOT, "tests", "fixtures", "report", "inventory.json"),
                  encoding="utf-8") as f:
            changed = json.load(f)
        changed["software"][0]["version"] = "24.00"
        with open(inventory, "w", encoding="utf-8") as f:
            json.dump(changed, f, ensure_ascii=False)
        with open(answer, "w") as f:
            json.dump({"stdoutFile": os.path.basename(inventory)}, f)

        def readings(battery, free):
            with open(capacity, "w") as f:
                json.dump({"memory": {"totalPhys": 16 << 30, "availPhys": 8 << 30},
                           "power": {"acLineStatus": 0, "batteryFlag": 0,
                                     "batteryLifePercent": battery, "systemStatusFlag": 0},
                           "disks": [{"root": "C:\\", "totalBytes": 500 << 30,
                                      "freeBytes": free << 30}]}, f)

        env = dict(self.env, QUORVEL_TEST_CAPACITY_FILE=windows_path(capacity))
        self.fresh(self.healthy())
        readings(80, 250)
        code = self.sync_once(env)
        first = requests(self.state)
        check(code == 0 and alert_events(first) == [],
              f"a first report sets the baseline without events (code {code})")
        reports = information_reports(first)
        if check(len(reports) == 1, "the first report arrives"):
            power = reports[0].get("power") or {}
            check(power.get("batteryPercent") == 80, "the report carries the test battery reading")

        readings(8, 10)
        env["QUORVEL_POWERSHELL_FIXTURE"] = windows_path(answer)
        code = self.sync_once(env)
        seen = requests(self.state)
        events = alert_events(seen)
        kinds = [(e.get("details") or {}).get("kind") for e in events]
        check(code == 0 and kinds == ["battery", "disk:C:\\", "application_updated"],
              f"battery, disk and application changes arrive in order: {kinds}")
        titles = [e.get("title") for e in events]
        check(titles[:2] == ["Bateria — poziom krytyczny", "Wolne miejsce na C:\\ — poziom krytyczny"]
              and "Archiwizator 7: 23.01 → 24.00" in [e.get("message") for e in events],
              "the events say what changed")
        ids = [e.get("eventId") for e in events]
        check(len(ids) == len(set(ids)) == 3, "each event arrives once")
        check((self.monitoring() or {}).get("queue") == [], "the queue is empty")
        code = self.sync_once(env)
        check(code == 0 and len(alert_events(requests(self.state))) == 3,
              "an unchanged device adds no event")

    def shipped_plugin_reads_only_windows(self):
        if not self.a.shipped:
            print("skip: no shipped tree (--shipped)")
            return
        capacity = os.path.join(self.a.work, "capacity-invented.json")
        invented = {"memory": {"totalPhys": (7 << 30) + 4096, "availPhys": (1 << 30) + 4096},
                    "power": {"acLineStatus": 0, "batteryFlag": 0, "batteryLifePercent": 42,
                              "systemStatusFlag": 0},
                    "disks": [{"root": "Q:\\", "totalBytes": 123456789, "freeBytes": 12345678}]}
        with open(capacity, "w") as f:
            json.dump(invented, f)
        env = dict(self.env, QUORVEL_TEST_CAPACITY_FILE=windows_path(capacity))

        def report_of(exe):
            self.fresh(self.healthy())
            code, _ = self.host.run("--sync-once", exe=exe, env=env, limit=180)
            reports = information_reports(requests(self.state))
            return code, reports[0] if len(reports) == 1 else None

        code, report = report_of(self.a.host)
        check(code == 0 and report is not None and
              report.get("freeMemoryBytes") == invented["memory"]["availPhys"],
              f"the test build reports the file's readings (code {code})")
        code, report = report_of(self.a.shipped)
        if check(code == 0 and report is not None, f"the shipped tree reports (code {code})"):
            disks = [d.get("name") for d in report.get("disks") or []]
            check(report.get("freeMemoryBytes") != invented["memory"]["availPhys"] and
                  (report.get("power") or {}).get("batteryPercent") != 42 and "Q:\\" not in disks,
                  f"the shipped plug-in ignores QUORVEL_TEST_CAPACITY_FILE and reads Windows "
                  f"(free memory {report.get('freeMemoryBytes')}, disks {disks})")

    def faults(self):
        port = quorvel_test_server.free_port()
        cases = [
            ("the server down", {"server": f"https://localhost:{port}"}, {}),
            ("an unconfirmed upload", {}, {"POST /api/agents/information":
                                           {"decrypt": True, "json": {"accepted": False}}}),
            ("a refused company key change", "key", {}),
            ("a 25-second stall", {}, {"POST /api/agents/heartbeat":
                                       {"stallSeconds": 40, "json": {"ok": True}}}),
            ("a 302", {}, {"POST /api/agents/heartbeat": {"redirect": self.origin + "/elsewhere"}}),
            ("an untrusted certificate", {"server": self.untrusted_origin}, {}),
        ]
        for n, (name, change, routes) in enumerate(cases):
            tag = f"fault{n}"
            events = [queued(i, tag) for i in range(3)]
            record = self.healthy(tag)
            self.fresh(record, events, registration=tag)
            if change == "key":
                # A first healthy run pins the company key; the next answer names another.
                check(self.sync_once() == 0, f"{name}: the key is pinned by a healthy run")
                events = [queued(i, tag + "b") for i in range(3)]
                self.write_monitoring({"registrationId": tag, "queue": events})
                with open(os.path.join(self.state, "configuration.json")) as f:
                    other = json.load(f)
                other["keyId"] = str(other.get("keyId")) + "-rotated"
                routes = {"GET /api/agents/encryption": {"json": other}}
                record = self.record()
                clear_requests(self.state)
            elif change:
                self.host.seed(dict(record, **change), self.a.work)
            set_routes(self.state, routes)
            began = time.monotonic()
            code = self.sync_once()
            took = time.monotonic() - began
            faulty = requests(self.state)
            after = self.record() or {}
            if name == "an unconfirmed upload":
                # Not an error: the report waits for the next run, nothing recorded.
                check(code == 1 and "lastError" not in after,
                      f"{name}: the run ends unconfirmed (code {code})")
            else:
                check(code == 1 and "lastError" in after,
                      f"{name}: the run fails and says so (code {code}, {took:.1f} s)")
            if name == "a 25-second stall":
                check(20 <= took < 60, f"{name}: the exchange gives up after its deadline")
            if change == "key":
                check(after.get("encryption") == record.get("encryption"),
                      f"{name}: the pinned key is kept")
            check((self.monitoring() or {}).get("queue") and
                  len(self.monitoring()["queue"]) == len(events), f"{name}: the events stay queued")
            pending = after.get("pending")
            wire = after.get("pendingWire")
            if change != "key":
                check(pending is not None, f"{name}: the report waits as pending")
            # Healthy again.
            set_routes(self.state, {})
            self.host.seed(dict(after, server=self.origin), self.a.work)
            clear_requests(self.state)
            code = self.sync_once()
            seen = requests(self.state)
            reports = information_reports(seen)
            check(code == 0 and len(reports) == 1, f"{name}: the next healthy run succeeds "
                  f"(code {code}, {len(reports)} report(s))")
            if pending is not None and reports:
                check(reports[0] == pending, f"{name}: the pending report is the one sent")
            if wire is not None:
                sent = [json.loads(r["body"]) for r in seen if r["path"] == "/api/agents/information"]
                check(sent[:1] == [wire], f"{name}: the unconfirmed upload is repeated identically")
            if name == "an unconfirmed upload":
                check(wire is not None and faulty and
                      json.loads([r for r in faulty if r["path"] == "/api/agents/information"][0]
                                 ["body"]) == wire, f"{name}: the first upload was the same bytes")
            ids = [e.get("eventId") for e in alert_events(seen)]
            check(ids == [e["eventId"] for e in events],
                  f"{name}: every event once, in order: {ids}")
            final = self.record() or {}
            check("pending" not in final and "lastError" not in final
                  and (self.monitoring() or {}).get("queue") == [],
                  f"{name}: nothing is left waiting")

    def deep_configuration(self):
        """A company configuration with a member nested 100 000 levels deep is
        undecodable: the run ends failing, the locks are free, and the next
        healthy run delivers what waited."""
        self.fresh(self.healthy("deep"), [queued(0, "deep")], registration="deep")
        check(self.sync_once() == 0, "deep: a healthy run pins the company key")
        events = [queued(i, "deep-b") for i in range(3)]
        self.write_monitoring({"registrationId": "deep", "queue": events})
        pinned = self.record() or {}
        with open(os.path.join(self.state, "configuration.json"), encoding="utf-8") as f:
            configuration = json.dumps(json.load(f), separators=(",", ":"))
        depth = 100000
        deep = configuration[:-1] + ',"x":' + "[" * depth + "]" * depth + "}"
        set_routes(self.state, {"GET /api/agents/encryption": {
            "headers": {"Content-Type": "application/json"}, "body": deep}})
        clear_requests(self.state)

        began = time.monotonic()
        code = self.sync_once()
        took = time.monotonic() - began
        check(code == 1 and took < 60, f"deep: --sync-once exits 1 (code {code}, {took:.1f} s)")
        text = self.host.record() or ""
        after = self.record() or {}
        check(after.get("encryption") == pinned.get("encryption") and len(text) < 100000,
              "deep: the record keeps the pinned configuration, nothing of the answer")
        check(after.get("lastError") == "Błąd odczytu lub połączenia.",
              f"deep: the run records the generic failure: {after.get('lastError')}")
        same = {k: v for k, v in after.items() if k not in ("pending", "lastError", "lastHeartbeat")}
        check(same == {k: v for k, v in pinned.items() if k != "lastHeartbeat"},
              "deep: the record is otherwise unchanged")
        pending = after.get("pending")
        check(pending is not None, "deep: the report waits as pending")
        check(len((self.monitoring() or {}).get("queue") or []) == 3, "deep: the events stay queued")

        # An agent against the same answer keeps running and releases sync.lock
        # after its failing run: a one-shot run gets it.
        clear_requests(self.state)
        agent = self.start("--background-agent", limit=400)
        check(wait_for(lambda: any(r["path"] == "/api/agents/encryption"
                                   for r in requests(self.state)), 60),
              "deep: the agent asks for the configuration")
        time.sleep(5)
        check(agent.poll() is None, "deep: the agent keeps running")
        began = time.monotonic()
        code = self.sync_once()
        took = time.monotonic() - began
        check(code == 1 and took < 60,
              f"deep: a one-shot run beside the agent gets sync.lock (code {code}, {took:.1f} s)")

        # Healthy again: the agent delivers the waiting report and the events.
        set_routes(self.state, {})
        check(wait_for(lambda: (self.monitoring() or {}).get("queue") == [] and
                       "pending" not in (self.record() or {"pending": 1}), 90),
              "deep: the agent delivers once the server is healthy")
        seen = requests(self.state)
        reports = information_reports(seen)
        check(pending is not None and pending in reports, "deep: the pending report is the one sent")
        # Elevated processes of the runs above may add events of their own.
        ids = [e.get("eventId") for e in alert_events(seen) if e.get("eventId", "").startswith("app-")]
        check(ids == [e["eventId"] for e in events], f"deep: every event once, in order: {ids}")
        check("lastError" not in (self.record() or {}), "deep: the failure text is gone")

        # The agent ends at its next pass and so releases agent.lock: a new
        # agent then runs rather than ending at once.
        self.host.run("store", "delete")
        check(wait_for(lambda: agent.poll() is not None, 30, step=0.1) and agent.returncode == 0,
              f"deep: the agent ends with 0 (got {agent.returncode})")
        self.host.seed(self.healthy("deep"), self.a.work)
        clear_requests(self.state)
        again = self.start("--background-agent", limit=120)
        check(wait_for(lambda: any(r["path"] == "/api/agents/heartbeat"
                                   for r in requests(self.state)), 60) and again.poll() is None,
              "deep: a new agent takes agent.lock and synchronises")
        self.host.run("store", "delete")
        wait_for(lambda: again.poll() is not None, 30, step=0.1)

    def killed_during_flush(self):
        events = [queued(i, "kill") for i in range(40)]
        self.fresh(self.healthy("kill"), events, registration="kill")
        set_routes(self.state, {"POST /api/agents/alerts":
                                {"decrypt": True, "stallSeconds": 0.25, "json": {"accepted": True}}})
        agent = self.start("--background-agent", limit=300)
        arrived = wait_for(lambda: len(alert_events(requests(self.state))) >= 6, 90, step=0.05)
        for pid in reversed(descendants(agent.pid)):
            try:
                os.kill(pid, 9)
            except ProcessLookupError:
                pass
        agent.kill()
        agent.wait(20)
        time.sleep(1)
        before = len(alert_events(requests(self.state)))
        state = self.monitoring()
        check(arrived and state is not None and isinstance(state.get("queue"), list)
              and 0 < len(state["queue"]) < 40,
              f"killed during the flush ({before} sent): monitoring.json is readable with the rest queued")
        set_routes(self.state, {})
        agent = self.start("--background-agent", limit=300)
        emptied = wait_for(lambda: (self.monitoring() or {}).get("queue") == [], 90)
        self.host.run("store", "delete")
        wait_for(lambda: agent.poll() is not None, 30)
        ids = [e.get("eventId") for e in alert_events(requests(self.state))]
        expected = [e["eventId"] for e in events]
        dedup = [i for n, i in enumerate(ids) if n == 0 or ids[n - 1] != i]
        check(emptied and dedup == expected and len(ids) - len(expected) <= 1,
              f"a new agent sends the rest: none lost, {len(ids) - len(expected)} sent twice"
              + ("" if len(ids) - len(expected) <= 1 else f" ({before} before the kill; sent: "
                 + ", ".join(i.rsplit("-", 1)[-1] for i in ids) + ")"))

    # ---- the window (the product's host only) ----

    def has_window(self):
        if os.path.basename(self.a.host).lower() != "quorvel_app.exe" or not os.environ.get("DISPLAY") \
                or not self.a.driver:
            print("skip the window cases: they need the product's quorvel_app.exe, a display and "
                  "the window driver")
            return False
        return True

    def window_disconnect(self):
        if not self.has_window():
            return
        self.fresh(self.healthy())
        check(self.sync_once() == 0, "a registered device")
        agent = self.start("--background-agent", limit=300)
        check(wait_for(lambda: any(r["path"] == "/api/agents/heartbeat"
                                   for r in requests(self.state)), 60), "the agent runs")
        self.start(limit=120)
        window = product_window()
        if not check(window is not None, "the window appears"):
            return
        time.sleep(3)
        disconnect_through(self.env, self.a.driver)
        gone = wait_for(lambda: self.host.record() is None, 30)
        check(gone, "\"Odłącz urządzenie\" removes the record")
        ended = wait_for(lambda: agent.poll() is not None, 30, step=0.1)
        check(ended and agent.returncode == 0,
              f"the agent ends with 0 at its next pass (got {agent.returncode})")

    def window_registration(self):
        origin = self.a.registration_origin or ""
        if not origin.startswith("https://localhost:"):
            print(f"skip registration through the window: the build's registration origin is "
                  f"{origin or 'unknown'}, not a local server (set QUORVEL_REGISTRATION_ORIGIN)")
            return
        if not self.has_window():
            return
        state = os.path.join(self.a.work, "registration")
        server = server_cli.start(state, port=int(origin.rsplit(":", 1)[1]),
                                  company_key=os.path.join(self.state, "company.pem"))
        try:
            self.fresh()
            clear_requests(state)
            seen_file = os.path.join(self.a.work, "powershell-registration.json")
            self.start(limit=180, env=dict(self.env,
                                           QUORVEL_POWERSHELL_RECORD=windows_path(seen_file)))
            window = product_window()
            if not check(window is not None, "the registration window appears"):
                return
            time.sleep(2)
            fields = [c for c in controls(self.env, self.a.driver) if c[0] == "EDIT" and c[1]]
            if not check(len(fields) == 1, "the form has one visible code field"):
                return
            click_middle(fields[0][2])
            time.sleep(0.5)
            xdotool("type", "--delay", "40", "QV-E2E2-3456-789A")
            xdotool("key", "Return")
            synced = wait_for(lambda: any(r["path"] == "/api/agents/alerts" or
                                          r["path"] == "/api/agents/information"
                                          for r in requests(state)), 90)
            seen = requests(state)
            paths = [r["path"] for r in seen]
            check(synced and paths[:4] == ["/api/agents/enroll", "/api/agents/heartbeat",
                                          "/api/agents/encryption", "/api/agents/information"],
                  "the code typed in the window registers and synchronises: " + ", ".join(paths[:5]))
            body = json.loads(seen[0]["body"]) if seen else {}
            check(body.get("code") == "QVE2E23456789A", f"the code is sent canonical: {body}")
            reports = [r for r in seen if r["path"] == "/api/agents/information"]
            check(bool(reports) and set(reports[0].get("decrypted") or {}) ==
                  {"encrypted", "encryptedSummary"}, "the report arrives with both envelopes")
            check(os.path.exists(seen_file), "the stand-in PowerShell ran the registration script")
            # The agent the window started: its first pass synchronises at once.
            check(wait_for(lambda: [r["path"] for r in requests(state)].count(
                "/api/agents/heartbeat") >= 2, 30), "the window starts the background agent")
            disconnect_through(self.env, self.a.driver)
            check(wait_for(lambda: self.host.record() is None, 30),
                  "\"Odłącz urządzenie\" disconnects")
        finally:
            server.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--shipped", default="")
    parser.add_argument("--store-tool")
    parser.add_argument("--standin", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--driver", help="the window driver (tray_driver.exe) for the window cases")
    parser.add_argument("--only", help="comma-separated case names")
    parser.add_argument("--registration-origin", help="the build's QUORVEL_REGISTRATION_ORIGIN")
    a = parser.parse_args()

    shutil.rmtree(a.work, ignore_errors=True)
    os.makedirs(a.work)
    env = wine_environment()
    env.pop("QUORVEL_POWERSHELL_RECORD", None)
    # Steady readings for every case, so that the machine's own disk or memory
    # (a nearly full disk is a critical level) adds no event to what a case counts.
    steady = os.path.join(a.work, "capacity-steady.json")
    with open(steady, "w") as f:
        json.dump({"memory": {"totalPhys": 16 << 30, "availPhys": 8 << 30},
                   "power": {"acLineStatus": 0, "batteryFlag": 0, "batteryLifePercent": 80,
                             "systemStatusFlag": 0},
                   "disks": [{"root": "C:\\", "totalBytes": 500 << 30, "freeBytes": 250 << 30}]}, f)
    env["QUORVEL_TEST_CAPACITY_FILE"] = windows_path(steady)
    host = Host(a.host, a.store_tool or a.host, env)

    code, system_root = host.run("dir")
    install_standin(a.standin, env)
    support = unix_path(system_root)
    os.makedirs(support, exist_ok=True)

    state = os.path.join(a.work, "server")
    server = server_cli.start(state)
    untrusted = server_cli.start(os.path.join(a.work, "untrusted"), untrusted=True,
                                 company_key=os.path.join(state, "company.pem"))
    suite = Suite(a, host, env, support, state, f"https://localhost:{server.port}",
                  f"https://localhost:{untrusted.port}")
    cases = ["first_synchronisation", "one_shot_without_work", "background_agent",
             "agent_modules", "device_changes", "shipped_plugin_reads_only_windows", "faults",
             "deep_configuration", "killed_during_flush", "window_disconnect",
             "window_registration"]
    if a.only:
        cases = [c for c in cases if c in a.only.split(",")]
    try:
        for name in cases:
            began = time.monotonic()
            print(f"-- {name}", flush=True)
            try:
                getattr(suite, name)()
            except Exception as e:  # one broken case does not hide the others
                check(False, f"{name}: {type(e).__name__}: {e}")
            print(f"   ({time.monotonic() - began:.1f} s)", flush=True)
    finally:
        for p in suite.running:
            stop(p)
        server.stop()
        untrusted.stop()
        host.run("store", "reset")

    print(f"{len(FAILURES)} failed" if FAILURES else "all passed")
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
