"""A local HTTPS stand-in for the monitoring server, for tests and demos.

It answers each request from a routes table (reloaded from the routes file on
every request, so a test changes answers by rewriting that file), records every
request as one JSON line, and can hold a company key pair to decrypt the
agent's envelopes with an independent JWE implementation.

Routes file: {"routes": {"POST /api/agents/enroll": ANSWER or [ANSWER, ...], "/path": ANSWER},
              "default": ANSWER}
A key "METHOD /path" wins over "/path"; a list is served in turn (the last one repeats).
Without a matching route the built-in server behaviour answers (see _builtin).

ANSWER members (all optional):
  status       int (200)
  headers      [[name, value], ...] or {name: value}, sent in this order
  body         text sent as UTF-8;  bodyHex: raw bytes;  json: a value sent compact as UTF-8
  repeat       int n: the body is sent n times over (large answers without a large routes file)
  noLength     true: no Content-Length; the body ends when the connection closes
  redirect     a Location; status defaults to 302
  stallSeconds seconds to wait after the head and the first `bodyFirst` bytes of the body
  bodyFirst    how many body bytes go out before the stall (0)
  closeAfter   "head": close after the head; int n: close after n body bytes
  decrypt      true: decrypt the envelopes of the request body with the company key and
               record them; when decryption fails the answer is 400 {"detail": ...}
"""
import base64
import hashlib
import http.server
import json
import os
import socket
import ssl
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "jwe"))
import quorvel_jwe  # noqa: E402


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "quorvel-test"
    # The head and the body of an answer go out as separate writes: with
    # Nagle's algorithm the body would wait for the client's delayed ACK.
    disable_nagle_algorithm = True

    def log_message(self, *args):  # quiet
        pass

    def _answer(self):
        owner = self.server.owner
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        began = time.perf_counter()
        record = {
            "time": time.time(),
            "method": self.command,
            "path": self.path,
            "headers": [[k, v] for k, v in self.headers.items()],
            "body": body.decode("utf-8", "replace"),
        }
        try:
            json.loads(body.decode("utf-8"))
            record["bodyIsUtf8Json"] = True
        except Exception:
            record["bodyIsUtf8Json"] = False
        answer = owner.answer_for(self.command, self.path)
        if answer is None:
            answer = owner.builtin(self.command, self.path, body, record)
        elif answer.get("decrypt"):
            answer = dict(answer)
            failure = owner.decrypt_into(body, record)
            if failure:
                answer = {"status": 400, "json": {"detail": failure}}
        # The server's own share of the exchange, for the benchmarks.
        record["handledSeconds"] = time.perf_counter() - began
        owner.record(record)
        self._send(answer)

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = _answer

    def _send(self, a):
        status = a.get("status", 302 if "redirect" in a else 200)
        if "bodyHex" in a:
            payload = bytes.fromhex(a["bodyHex"])
        elif "json" in a:
            payload = json.dumps(a["json"], ensure_ascii=False, separators=(",", ":")).encode()
        else:
            payload = a.get("body", "").encode("utf-8")
        payload *= int(a.get("repeat", 1))
        self.send_response_only(status)
        names = set()
        headers = a.get("headers", [])
        for name, value in headers.items() if isinstance(headers, dict) else headers:
            self.send_header(name, value)
            names.add(name.lower())
        if "redirect" in a:
            self.send_header("Location", a["redirect"])
        if "json" in a and "content-type" not in names:
            self.send_header("Content-Type", "application/json")
        if a.get("noLength"):
            self.send_header("Connection", "close")
            self.close_connection = True
        elif "content-length" not in names:
            self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        self.wfile.flush()
        close = a.get("closeAfter")
        if close == "head":
            self._drop()
            return
        first = int(a.get("bodyFirst", 0))
        if "stallSeconds" in a:
            self.wfile.write(payload[:first])
            self.wfile.flush()
            end = time.time() + float(a["stallSeconds"])
            while time.time() < end and not self.server.owner.stopping.is_set():
                time.sleep(0.05)
            payload = payload[first:]
        if isinstance(close, int):
            self.wfile.write(payload[:close])
            self.wfile.flush()
            self._drop()
            return
        self.wfile.write(payload)
        self.wfile.flush()

    def _drop(self):
        self.close_connection = True
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def handle(self):
        try:
            super().handle()
        except (ssl.SSLError, ConnectionError, OSError):
            pass  # failed handshakes and dropped clients are part of the tests


class _Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        pass


class TestServer:
    def __init__(self, cert, key, log_file, routes_file=None, company_key_pem=None,
                 host="127.0.0.1", port=0, client_id="client-1", agent_id="agent-1"):
        self.cert, self.key = cert, key
        self.log_file, self.routes_file = log_file, routes_file
        self.company_key_pem = company_key_pem
        self.client_id, self.agent_id = client_id, agent_id
        self.host, self.port = host, port
        self.stopping = threading.Event()
        self._lock = threading.Lock()
        self._served = {}
        self._httpd = None

    # ---- life ----
    def start(self):
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(self.cert, self.key)
        self._httpd = _Server((self.host, self.port), _Handler)
        self._httpd.owner = self
        self._httpd.socket = ctx.wrap_socket(self._httpd.socket, server_side=True,
                                             do_handshake_on_connect=False)
        self.port = self._httpd.server_address[1]
        threading.Thread(target=self._httpd.serve_forever, daemon=True).start()
        return self.port

    def stop(self):
        self.stopping.set()
        if self._httpd:
            self._httpd.shutdown()
            self._httpd.server_close()

    @property
    def origin(self):
        return f"https://localhost:{self.port}"

    # ---- configuration ----
    def company_configuration(self):
        der = quorvel_jwe.public_der(self.company_key_pem)
        return quorvel_jwe.company_configuration(der, self.client_id, self.agent_id)

    def token(self):
        return f"qvagent.{self.client_id}.{self.agent_id}.secret"

    def set_routes(self, routes):
        tmp = self.routes_file + ".tmp"
        with open(tmp, "w") as f:
            json.dump(routes, f)
        os.replace(tmp, self.routes_file)

    def _routes(self):
        if not self.routes_file or not os.path.exists(self.routes_file):
            return {}
        try:
            with open(self.routes_file, encoding="utf-8") as f:
                return json.load(f)
        except (OSError, ValueError):
            return {}

    def answer_for(self, method, path):
        table = self._routes()
        routes = table.get("routes", {})
        bare = path.split("?", 1)[0]
        for key in (f"{method} {bare}", bare):
            if key in routes:
                entry = routes[key]
                if isinstance(entry, list):
                    with self._lock:
                        index = self._served.get(key, 0)
                        self._served[key] = index + 1
                    return entry[min(index, len(entry) - 1)]
                return entry
        return table.get("default")

    # ---- behaviour ----
    def decrypt_into(self, body, record):
        """Decrypts the envelopes of `body` into record["decrypted"]; a failure text or None."""
        if not self.company_key_pem:
            return "no company key"
        try:
            record["decrypted"] = quorvel_jwe.decrypt_upload(json.loads(body), self.company_key_pem)
            if not record["decrypted"]:
                raise ValueError("no envelope in the body")
            return None
        except Exception as e:
            record["decryptError"] = f"{type(e).__name__}: {e}"
            return "Nie udało się odszyfrować danych."

    def builtin(self, method, path, body, record):
        """What the monitoring server answers when no route says otherwise."""
        bare = path.split("?", 1)[0]
        if method == "POST" and bare == "/api/agents/enroll":
            return {"json": {"serverUrl": self.origin, "token": self.token()}}
        if method == "POST" and bare == "/api/agents/heartbeat":
            return {"json": {"ok": True}}
        if method == "GET" and bare == "/api/agents/encryption" and self.company_key_pem:
            return {"json": self.company_configuration()}
        if method == "POST" and bare in ("/api/agents/information", "/api/agents/alerts"):
            failure = self.decrypt_into(body, record)
            if failure:
                return {"status": 400, "json": {"detail": failure}}
            return {"json": {"accepted": True}}
        return {"status": 404, "json": {"detail": "Not Found"}}

    def record(self, entry):
        with self._lock, open(self.log_file, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry, ensure_ascii=False) + "\n")


def read_log(log_file):
    if not os.path.exists(log_file):
        return []
    with open(log_file, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip()]


def free_port():
    """A local port that nothing listens on (for refused-connection tests)."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]
