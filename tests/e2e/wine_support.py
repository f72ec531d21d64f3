"""Helpers shared by the end-to-end drivers: checks, Wine paths and runs,
waiting, the test server's request log, and the window's controls found by
their text through the window driver (tests/window_e2e/tray_driver.cpp)."""
import json
import os
import shutil
import subprocess
import time

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
WINE_RUN = os.path.join(ROOT, "scripts", "wine-run")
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
    win_path = win_path.strip()
    drive, rest = win_path[0].lower(), win_path[2:].replace("\\", "/")
    if drive == "z":
        return rest
    return os.path.join(prefix, "drive_" + drive) + rest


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


# ---- Windows programs, and the window through the X display ----

def wine_environment():
    """The environment of the Wine runs: no proxy (every server is local), and
    the inventory script's answer for every PowerShell run."""
    env = {k: v for k, v in os.environ.items() if "proxy" not in k.lower()}
    env["QUORVEL_POWERSHELL_FIXTURE"] = windows_path(
        os.path.join(ROOT, "tests", "fixtures", "report", "inventory-answer.json"))
    return env


def install_standin(standin, env):
    """Puts the stand-in in the place of the system's powershell.exe in the Wine prefix."""
    prefix = env.get("WINEPREFIX", os.path.join(ROOT, "build", "wineprefix"))
    target = os.path.join(prefix, "drive_c", "windows", "system32", "WindowsPowerShell", "v1.0")
    os.makedirs(target, exist_ok=True)
    shutil.copyfile(standin, os.path.join(target, "powershell.exe"))


def wine(env, *args, limit=60):
    """Runs a Windows program through scripts/wine-run: (exit code, its output)."""
    p = subprocess.run([WINE_RUN, *args], env=dict(env, QUORVEL_WINE_TIMEOUT=str(limit)),
                       stdin=subprocess.DEVNULL, capture_output=True)
    return p.returncode, p.stdout.decode("utf-8", "replace")


def start(env, *args, limit=150):
    """Starts a Windows program through scripts/wine-run, its output discarded."""
    return subprocess.Popen([WINE_RUN, *args], env=dict(env, QUORVEL_WINE_TIMEOUT=str(limit)),
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)


def xdotool(*args):
    """xdotool on the display Wine draws to: its output, empty when it failed."""
    p = subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=20)
    return p.stdout.strip() if p.returncode == 0 else ""


def drive(env, driver, *mode, tag="window"):
    """Runs the window driver in `mode`, printing its lines; its FAIL lines
    are failures of this run. Returns its exit code (its failed checks)."""
    code, out = wine(env, driver, *mode, limit=90)
    for line in out.splitlines():
        line = line.rstrip("\r")
        if line.startswith("FAIL"):
            FAILURES.append(tag + ": " + line[5:])
        print(f"   {tag} {line}", flush=True)
    return code


def controls(env, driver):
    """The main window's fields and buttons, which the renderer makes child
    windows named by their text: [(class, visible, (left, top, right, bottom),
    text)], in screen pixels."""
    _, out = wine(env, driver, "controls", limit=60)
    found = []
    for line in out.splitlines():
        parts = line.rstrip("\r").split(" ", 7)
        if len(parts) >= 7 and parts[0] == "control":
            found.append((parts[1].upper(), parts[2] == "1", tuple(int(v) for v in parts[3:7]),
                          parts[7] if len(parts) > 7 else ""))
    return found


def click_middle(rect):
    """A click in the middle of a control's screen rectangle."""
    left, top, right, bottom = rect
    xdotool("mousemove", str((left + right) // 2), str((top + bottom) // 2), "click", "1")
