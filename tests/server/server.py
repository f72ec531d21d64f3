#!/usr/bin/python3
"""Runs the local HTTPS test server until stopped (SIGTERM or SIGINT).

  server.py --state DIR [--untrusted] [--port N] [--company-key PEM]
            [--client-id ID] [--agent-id ID]

DIR receives port (the port number once listening), routes.json (rewrite it to change
answers), requests.jsonl (one line per request), company.pem and configuration.json
(the company key; generated when --company-key is not given).
Certificates come from `scripts/test-ca path`.
"""
import argparse
import json
import os
import signal
import subprocess
import sys
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "jwe"))
import quorvel_jwe  # noqa: E402
from quorvel_test_server import TestServer  # noqa: E402


def ca_dir():
    return subprocess.check_output([os.path.join(ROOT, "scripts", "test-ca"), "path"],
                                   text=True).strip()


def start(state, untrusted=False, port=0, company_key=None, client_id="client-1",
          agent_id="agent-1"):
    os.makedirs(state, exist_ok=True)
    pem_path = os.path.join(state, "company.pem")
    if company_key:
        pem = open(company_key).read()
    elif os.path.exists(pem_path):
        pem = open(pem_path).read()
    else:
        pem, _ = quorvel_jwe.generate_key()
    with open(pem_path, "w") as f:
        f.write(pem)
    certs = ca_dir()
    name = "untrusted" if untrusted else "localhost"
    server = TestServer(os.path.join(certs, name + ".pem"), os.path.join(certs, name + ".key"),
                        log_file=os.path.join(state, "requests.jsonl"),
                        routes_file=os.path.join(state, "routes.json"), company_key_pem=pem,
                        port=port, client_id=client_id, agent_id=agent_id)
    server.start()
    with open(os.path.join(state, "configuration.json"), "w") as f:
        json.dump(server.company_configuration(), f)
    with open(os.path.join(state, "port.tmp"), "w") as f:
        f.write(str(server.port))
    os.replace(os.path.join(state, "port.tmp"), os.path.join(state, "port"))
    return server


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--state", required=True)
    p.add_argument("--untrusted", action="store_true")
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--company-key")
    p.add_argument("--client-id", default="client-1")
    p.add_argument("--agent-id", default="agent-1")
    a = p.parse_args()
    server = start(a.state, a.untrusted, a.port, a.company_key, a.client_id, a.agent_id)
    done = threading.Event()
    for sig in (signal.SIGTERM, signal.SIGINT):
        signal.signal(sig, lambda *_: done.set())
    print(f"listening on {server.origin}", flush=True)
    done.wait()
    server.stop()


if __name__ == "__main__":
    main()
