#!/usr/bin/python3
"""The demo's monitoring server: the local HTTPS test server with a demo
company key, printing each request it receives and what it decrypted.

  demo_server.py --state DIR --port N

DIR keeps the demo company key (company.pem, made on the first start) and the
request log; the port file appears once the server listens. Runs until SIGTERM.
"""
import argparse
import json
import os
import signal
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "server"))
import server as server_cli  # noqa: E402


def short(value, limit=600):
    text = json.dumps(value, ensure_ascii=False)
    return text if len(text) <= limit else text[:limit] + f"… ({len(text)} characters)"


def describe(entry):
    lines = [f"server: {entry['method']} {entry['path']}"]
    for name, envelope in (entry.get("decrypted") or {}).items():
        lines.append(f"server:   decrypted {name}: {short(envelope.get('payload'))}")
    if entry.get("decryptError"):
        lines.append(f"server:   cannot decrypt: {entry['decryptError']}")
    return "\n".join(lines)


def follow(log, done):
    offset = 0
    while not done.is_set():
        if os.path.exists(log):
            with open(log, encoding="utf-8") as f:
                f.seek(offset)
                for line in f:
                    if not line.endswith("\n"):
                        break
                    offset += len(line.encode("utf-8"))
                    print(describe(json.loads(line)), flush=True)
        time.sleep(0.2)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--state", required=True)
    p.add_argument("--port", type=int, required=True)
    a = p.parse_args()
    log = os.path.join(a.state, "requests.jsonl")
    if os.path.exists(log):
        os.remove(log)
    server = server_cli.start(a.state, port=a.port)
    print(f"server: listening on {server.origin} (company key {a.state}/company.pem)", flush=True)
    done = threading.Event()
    for sig in (signal.SIGTERM, signal.SIGINT):
        signal.signal(sig, lambda *_: done.set())
    follow(log, done)
    server.stop()


if __name__ == "__main__":
    main()
