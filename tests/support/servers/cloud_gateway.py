#!/usr/bin/env python3
"""Loopback cloud gateway for the cloud sync tests (Python standard library only).

Answers GET .../tenant/health, POST .../sync/attendance, POST .../sync/audit and
POST .../sync/backup the way RECORD_DIR/mode.json says (read at every request, so a test can change
it while the gateway runs), and appends every request to RECORD_DIR/requests.jsonl.
Backup bodies are streamed to RECORD_DIR/backup_<n>.bin (or only counted when
mode "store_backups" is false).

mode.json members (all optional):
  health: "json" (default) | "nonjson" | "big" | <status code> | "hang"
  sync, audit, backup: <status code> (200 default for sync and audit, 201 for
    backup) | "hang" | "big"
  delay_ms: wait before every answer; server_time: the health answer's server_time
  store_backups: true (default) | false
  accepted_ids: the event ids a sync answer names as accepted; without it every
    event of the batch is named, as the real gateway does for good events
  refused: {"<id>": "<reason>"}: events the answer refuses with their reason
  legacy: true: answer as older gateways did, {"accepted": true}, naming nothing
  names_nothing: true: an answer of the contract that names no accepted ids

Answers are built on the contract's golden answer (tests/contract/answer.json):
the same members, in the same order, so this stub speaks what the gateway speaks.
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
GOLDEN_ANSWER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "contract", "answer.json")
with open(GOLDEN_ANSWER) as golden:
    ANSWER_TEMPLATE = json.load(golden)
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


def sync_answer(body, m):
    try:
        ids = [event["id"] for event in json.loads(body)["events"]]
    except (ValueError, KeyError, TypeError):
        ids = []
    refused = m.get("refused", {})
    accepted = [i for i in m.get("accepted_ids", ids) if str(i) not in refused]
    answer = {}
    for member in ANSWER_TEMPLATE:  # the golden answer's members, in its order
        answer[member] = {
            "contract": ANSWER_TEMPLATE["contract"],
            "accepted_ids": accepted,
            "refused": [{"id": int(i), "event_uid": "", "reason": r} for i, r in refused.items() if int(i) in ids],
            "inserted": len(accepted),
            "duplicates": 0,
            "received_at": time.strftime("%Y-%m-%dT%H:%M:%S+00:00", time.gmtime()),
        }[member]
    if m.get("names_nothing"):
        del answer["accepted_ids"]
    return answer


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
            status = m.get("audit", 200) if self.path.endswith("/sync/audit") else m.get("sync", 200)
        record(entry)
        time.sleep(m.get("delay_ms", 0) / 1000.0)
        if status not in (200, 201):
            self.answer(status, b'{"error": "rejected by gateway"}')
        elif self.path.endswith("/sync/backup") or m.get("legacy"):
            self.answer(status, b'{"accepted": true}')
        else:
            self.answer(status, json.dumps(sync_answer(entry["body"], m)).encode())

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
