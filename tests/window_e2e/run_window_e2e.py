#!/usr/bin/python3
"""End-to-end checks through the window of quorvel_app.exe under Wine + Xvfb.

  run_window_e2e.py --program EXE --store-tool TOOL --standin POWERSHELL_EXE
                    --driver TRAY_DRIVER --port PORT --work DIR

EXE's data\\app.so registers at https://localhost:PORT, where this script runs
the local HTTPS test server. A code is typed into the registration screen
through the X display; the effects are read from the server's request log, the
stored record (TOOL "store read"), the stand-in powershell.exe's record and the
process list; screenshots of both forms go to DIR/screenshots. The tray is
driven by TRAY_DRIVER through its window messages. Needs DISPLAY, WINEPREFIX
and a running wineserver (scripts/wine-session). Exits 1 when a check failed.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "server"))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import server as server_cli  # noqa: E402
from wine_support import (FAILURES, check, click_middle, controls, drive,  # noqa: E402,F401
                          install_standin, requests, start, unix_path, wait_for, windows_path,
                          wine, wine_environment, xdotool)

CODE_TYPED = "qv-abcd efgh-jklm"
LOAD_FAILURE = "Nie udało się odczytać rejestracji urządzenia."


def agents(tree):
    """Linux ids of the background agents started from `tree` (no one else's)."""
    marks = (tree.lower(), windows_path(tree).lower())
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                line = f.read().replace(b"\0", b" ").decode("utf-8", "replace").lower()
        except OSError:
            continue
        if "--background-agent" in line and any(m + os.sep + "quorvel_app.exe" in line or
                                                m + "\\quorvel_app.exe" in line for m in marks) \
                and "wine-run" not in line:
            found.append(int(entry))
    return found


def main_window():
    """(x, y, width, height) of the visible main window, or None."""
    for wid in xdotool("search", "--onlyvisible", "--name", "^quorvel$").split():
        geometry = dict(line.split("=", 1) for line in
                        xdotool("getwindowgeometry", "--shell", wid).splitlines() if "=" in line)
        try:
            w, h = int(geometry["WIDTH"]), int(geometry["HEIGHT"])
            if w > 300 and h > 300:
                return int(geometry["X"]), int(geometry["Y"]), w, h
        except (KeyError, ValueError):
            continue
    return None


def screenshot(path):
    subprocess.run(["import", "-window", "root", path], timeout=30, check=False)
    return os.path.exists(path)


class Run:
    def __init__(self, a, env, state):
        self.a, self.env, self.state = a, env, state
        self.tree = os.path.dirname(os.path.abspath(a.program))
        self.shots = os.path.join(a.work, "screenshots")
        os.makedirs(self.shots)
        self.windows = []

    def record(self):
        code, text = wine(self.env, self.a.store_tool, "store", "read")
        try:
            return json.loads(text) if code == 0 and text.strip() else None
        except ValueError:
            return None

    def open_window(self):
        p = start(self.env, self.a.program)
        self.windows.append(p)
        window = None
        if wait_for(lambda: main_window() is not None, 40):
            time.sleep(2)  # the first load
            window = main_window()
        return p, window

    def driver(self, *mode):
        return drive(self.env, self.a.driver, *mode, tag="tray")

    def controls(self):
        """The screen's fields and buttons: [(class, visible, (l, t, r, b), text)]."""
        return controls(self.env, self.a.driver)

    def message(self):
        """The text of the screen's message box ("" when none)."""
        _, out = wine(self.env, self.a.driver, "message", limit=60)
        for line in out.splitlines():
            if line.startswith("message "):
                return line.rstrip("\r")[len("message "):]
        return ""

    def buttons(self):
        return {text for cls, _, _, text in self.controls() if cls == "BUTTON"}

    def press(self, which):
        code = self.driver("press", which)
        return code == 0

    def broken_record(self):
        print("-- a record that cannot be decoded", flush=True)
        path = os.path.join(self.a.work, "broken-record.json")
        with open(path, "w") as f:
            f.write('{"server": "https://localhost:1", "token":')
        code, _ = wine(self.env, self.a.store_tool, "store", "write", windows_path(path))
        check(code == 0, "an undecodable record is stored")
        p, window = self.open_window()
        if not check(window is not None, "the window appears all the same"):
            return
        shown = []
        check(wait_for(lambda: shown.append(self.message()) or shown[-1] == LOAD_FAILURE, 30, 1),
              f"the screen shows its load-failure text (got {shown[-1:]})")
        check("Zarejestruj urządzenie" in self.buttons(),
              "the registration form shows, as nothing could be read")
        check(screenshot(os.path.join(self.shots, "undecodable-record.png")),
              "screenshot of the load failure saved")
        check(not agents(self.tree), "no background agent was started")
        check(self.driver("exit") == 0, "the tray's exit ends the window process with 0")
        check(wait_for(lambda: p.poll() is not None, 20), "the window process is gone")
        wine(self.env, self.a.store_tool, "store", "reset")

    def registration(self):
        print("-- registration through the window", flush=True)
        seen_file = os.path.join(self.a.work, "powershell.json")
        self.env["QUORVEL_POWERSHELL_RECORD"] = windows_path(seen_file)
        check(self.record() is None, "no record before the start")
        p, window = self.open_window()
        if not check(window is not None, "the registration screen opens"):
            return None
        check(screenshot(os.path.join(self.shots, "registration-form.png")),
              "screenshot of the registration form saved")
        fields = [c for c in self.controls() if c[0] == "EDIT" and c[1]]
        if not check(len(fields) == 1, "the form has one visible code field"):
            return None
        check("Zarejestruj urządzenie" in self.buttons(), "the form has \"Zarejestruj urządzenie\"")
        click_middle(fields[0][2])
        time.sleep(0.5)
        xdotool("type", "--delay", "40", CODE_TYPED)
        time.sleep(0.3)
        xdotool("key", "Return")
        began = time.monotonic()
        registered = wait_for(lambda: (self.record() or {}).get("token"), 60, step=1)
        record = self.record() or {}
        check(registered, f"the record is stored ({time.monotonic() - began:.1f} s)")
        check(record.get("server") == f"https://localhost:{self.a.port}" and
              record.get("token", "").startswith("qvagent.") and record.get("enabled") is True,
              "the record holds the test server, its token and enabled")
        seen = requests(self.state)
        enrol = [r for r in seen if r["path"] == "/api/agents/enroll"]
        check(len(enrol) == 1 and "QVABCDEFGHJKLM" in enrol[0].get("body", ""),
              "one enrolment with the canonical code of the typed one")
        check(wait_for(lambda: os.path.exists(seen_file) and os.path.getsize(seen_file) > 0, 30),
              "the stand-in PowerShell registration ran")
        check(wait_for(lambda: agents(self.tree), 30), "the background agent runs")
        check(wait_for(lambda: any(r["path"] == "/api/agents/information" and r.get("decrypted")
                                   for r in requests(self.state)), 60),
              "the device information was sent and accepted")
        check(wait_for(lambda: {"Odłącz urządzenie", "Synchronizuj teraz"} <= self.buttons(), 20, 1),
              "the screen shows the registered form")
        time.sleep(1)  # the message reaches the screen
        check(screenshot(os.path.join(self.shots, "registered-form.png")),
              "screenshot of the registered form saved")
        return p

    def tray(self, first):
        print("-- tray", flush=True)
        code = self.driver("cycle")
        check(code == 0, "tray cycle on the first window")
        check(wait_for(lambda: first.poll() is not None, 20) and first.returncode == 0,
              f"the window process ended with 0 (got {first.returncode})")
        time.sleep(1)
        check(bool(agents(self.tree)), "the background agent keeps running")
        p, window = self.open_window()
        check(window is not None, "a later start opens a new window")
        check(self.driver("check") == 0, "the new window has its tray icon")
        return p, window

    def disconnect(self):
        print("-- disconnect", flush=True)
        check(self.press("disconnect"), "\"Odłącz urządzenie\" pressed")
        check(wait_for(lambda: "Odłącz" in self.buttons(), 10, 0.5), "the confirmation dialog opens")
        screenshot(os.path.join(self.shots, "confirmation.png"))
        check(self.press("confirm"), "\"Odłącz\" pressed")
        check(wait_for(lambda: self.record() is None, 30, step=1), "the record is removed")
        check(wait_for(lambda: not agents(self.tree), 30), "the background agent ends")
        check(wait_for(lambda: "Zarejestruj urządzenie" in self.buttons(), 20, 1) and
              "Odłącz urządzenie" not in self.buttons(), "the screen shows the registration form again")
        time.sleep(1)
        check(screenshot(os.path.join(self.shots, "registration-form-again.png")),
              "screenshot of the registration form again saved")

    def cleanup(self):
        for p in self.windows:
            if p.poll() is None:
                self.driver("exit")
                break
        for p in self.windows:
            if p.poll() is None:
                p.kill()
                p.wait(20)
        for pid in agents(self.tree):
            try:
                os.kill(pid, 9)
            except OSError:
                pass
        wine(self.env, self.a.store_tool, "store", "reset")


def main():
    parser = argparse.ArgumentParser()
    for name in ("--program", "--store-tool", "--standin", "--driver", "--work"):
        parser.add_argument(name, required=True)
    parser.add_argument("--port", type=int, required=True)
    a = parser.parse_args()
    if not os.environ.get("DISPLAY") or not os.environ.get("WINEPREFIX"):
        print("needs DISPLAY and WINEPREFIX (run inside scripts/wine-session under xvfb-run)")
        return 1

    shutil.rmtree(a.work, ignore_errors=True)
    os.makedirs(a.work)
    env = wine_environment()
    env.pop("QUORVEL_TEST_CAPACITY_FILE", None)

    # The stand-in in the place of the system's powershell.exe, and a fresh profile.
    install_standin(a.standin, env)
    wine(env, a.store_tool, "store", "reset")
    code, system_root = wine(env, a.store_tool, "dir")
    if code == 0 and system_root.strip():
        support = unix_path(system_root)
        shutil.rmtree(support, ignore_errors=True)
        os.makedirs(support, exist_ok=True)

    state = os.path.join(a.work, "server")
    server = server_cli.start(state, port=a.port)
    run = Run(a, env, state)
    began = time.monotonic()
    try:
        run.broken_record()
        first = run.registration()
        if first is not None:
            second, window = run.tray(first)
            if window is not None:
                run.disconnect()
    except Exception as e:
        check(False, f"{type(e).__name__}: {e}")
    finally:
        run.cleanup()
        server.stop()
    print(f"screenshots in {run.shots} ({time.monotonic() - began:.1f} s)")
    print(f"{len(FAILURES)} failed" if FAILURES else "all passed")
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
