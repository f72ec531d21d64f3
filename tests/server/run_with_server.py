#!/usr/bin/python3
"""Starts a trusted and an untrusted test server, runs a command, stops them.

  run_with_server.py [--state DIR] [--gtest-name NAME] -- COMMAND...

The command sees QUORVEL_TEST_SERVER (state folder of the trusted server: port,
routes.json, requests.jsonl, configuration.json, company.pem),
QUORVEL_TEST_UNTRUSTED_PORT and QUORVEL_TEST_REFUSED_PORT. With --gtest-name, a
GTEST_OUTPUT that names a folder ("xml:DIR/") gets the report file NAME.xml there.
"""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import server as server_cli  # noqa: E402
from quorvel_test_server import free_port  # noqa: E402


def main(argv):
    if "--" not in argv:
        print(__doc__, file=sys.stderr)
        return 2
    split = argv.index("--")
    options, command = argv[1:split], argv[split + 1:]
    state = options[options.index("--state") + 1] if "--state" in options else None
    owned = state is None
    state = state or tempfile.mkdtemp(prefix="quorvel-server-")
    trusted = server_cli.start(os.path.join(state, "trusted"))
    untrusted = server_cli.start(os.path.join(state, "untrusted"), untrusted=True)
    env = dict(os.environ)
    for proxy in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy"):
        env.pop(proxy, None)
    if "--gtest-name" in options and env.get("GTEST_OUTPUT", "").endswith("/"):
        name = options[options.index("--gtest-name") + 1]
        env["GTEST_OUTPUT"] = env["GTEST_OUTPUT"] + name + ".xml"
    env["QUORVEL_TEST_SERVER"] = os.path.join(state, "trusted")
    env["QUORVEL_TEST_UNTRUSTED_PORT"] = str(untrusted.port)
    env["QUORVEL_TEST_REFUSED_PORT"] = str(free_port())
    try:
        return subprocess.call(command, env=env)
    finally:
        trusted.stop()
        untrusted.stop()
        if owned:
            shutil.rmtree(state, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
