#!/usr/bin/env python3
"""Loopback cloud gateway for the cloud sync tests (Python standard library only).

Answers GET .../tenant/health, POST .../sync/attendance and POST .../sync/backup
the way RECORD_DIR/mode.json says (read at every request, so a test can change
it while the gateway runs), and appends every request to RECORD_DIR/requests.jsonl.
Backup bodies are streamed to RECORD_DIR/backup_<n>.bin (or only counted when
mode "store_backups" is false).

mode.json members (all optional):
  health: "json" (default) | "nonjson" | "big" | <status code> | "hang"
  sync, backup: <status code> (200 default for sync, 201 for backup) | "hang" | "big"
  delay_ms: wait before every answer; server_time: the health answer's server_time
  store_backups: true (default) | false
  accepted_ids: a list of event ids the sync answer names as accepted (as the
    real gateway does); without it the answer names none, like older gateways

usage: cloud_gateway.py PORT RECORD_DIR [LIFETIME_SECONDS]
Prints "ready <port>" once it accepts connections (PORT 0 picks a free port).
Ends by itself when its standard input closes (the test process ended) or
after LIFETIME_SECONDS (default 600).
"""
import json
import os
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

PORT = int(sys.argv[1])
RECORD_DIR = sys.argv[2]
LIFETIME = float(sys.argv[3]) if len(sys.argv) > 3 else 600.0
LOCK = threading.Lock()
BACKUPS = [0]


def mode():
    try:
        with open(os.path.join(RECORD_DIR, "mode.json")) as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


def record(entry):
    with LOCK:
        with open(os.path.join(RECORD_DIR, "requests.jsonl"), "a") as f:
            f.write(json.dumps(entry) + "\n")


class Gateway(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def answer(self, status, body, content_type="application/json"):
        if status == "hang":
            time.sleep(LIFETIME)
            return
        if status == "big":
            status, body = 500, b"x" * (10 * 1024 * 1024)
        self.send_response(int(status))
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def entry(self):
        return {"method": self.command, "path": self.path, "headers": dict(self.headers.items())}

    def do_GET(self):
        m = mode()
        record(self.entry())
        time.sleep(m.get("delay_ms", 0) / 1000.0)
        if not self.path.endswith("/tenant/health"):
            self.answer(404, b"{}")
            return
        kind = m.get("health", "json")
        if kind == "json":
            answer = {"status": "ok"}
            if "server_time" in m:
                answer["server_time"] = m["server_time"]
            self.answer(200, json.dumps(answer).encode())
        elif kind == "nonjson":
            self.answer(200, b"<html>gateway maintenance</html>", "text/html")
        elif kind == "big":
            self.answer(200, b"[" + b"1," * (5 * 1024 * 1024) + b"1]")
        else:
            self.answer(kind, b"{}")

    def do_POST(self):
        m = mode()
        entry = self.entry()
        length = int(self.headers.get("Content-Length", "0"))
        if self.path.endswith("/sync/backup"):
            BACKUPS[0] += 1
            name = os.path.join(RECORD_DIR, "backup_%d.bin" % BACKUPS[0])
            store = m.get("store_backups", True)
            out = open(name, "wb") if store else None
            left = length
            while left > 0:
                piece = self.rfile.read(min(left, 1 << 20))
                if not piece:
                    break
                left -= len(piece)
                if out:
                    out.write(piece)
            if out:
                out.close()
                entry["body_file"] = name
            entry["body_size"] = length - left
            status = m.get("backup", 201)
        else:
            entry["body"] = self.rfile.read(length).decode("utf-8", "replace")
            status = m.get("sync", 200)
        record(entry)
        time.sleep(m.get("delay_ms", 0) / 1000.0)
        body = b'{"accepted": true}' if status in (200, 201) else b'{"error": "rejected by gateway"}'
        if status in (200, 201) and "accepted_ids" in m and not self.path.endswith("/sync/backup"):
            body = json.dumps({"accepted": True, "accepted_ids": m["accepted_ids"]}).encode()
        self.answer(status, body)

    def log_message(self, *args):
        pass


def end_when_parent_goes():
    try:
        sys.stdin.buffer.read()
    finally:
        os._exit(0)


ThreadingHTTPServer.allow_reuse_address = True
ThreadingHTTPServer.daemon_threads = True
server = ThreadingHTTPServer(("127.0.0.1", PORT), Gateway)
threading.Thread(target=end_when_parent_goes, daemon=True).start()
threading.Timer(LIFETIME, lambda: os._exit(0)).start()
print("ready %d" % server.server_address[1], flush=True)
server.serve_forever()
