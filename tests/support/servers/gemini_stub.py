#!/usr/bin/env python3
"""Loopback stand-in for the Gemini REST service (Python standard library only).

usage: gemini_stub.py PORT API_KEY BEHAVIOUR_FILE REQUEST_LOG [LIFETIME_S [TLS_PEM]]

Serves POST /v1beta/models/{model}:generateContent and GET /v1beta/models on
127.0.0.1 only. A request without the right x-goog-api-key header gets
401 UNAUTHENTICATED. What each call answers comes from BEHAVIOUR_FILE, read
again at every request so a test can change it between calls:

  {"generate": {"default": B, "<model id>": B, ...}, "list": B}

  B = {"kind": "text", "text": "..."}                  an answer with that text
      {"kind": "error", "code": 404, "status": "NOT_FOUND", "message": "..."}
      {"kind": "raw", "code": 200, "body": "..."}      any body as it is
      {"kind": "huge", "bytes": N}                     a 200 answer of N bytes
      {"kind": "empty"}                                an answer without candidates
      {"kind": "hang"}                                 never answers
      {"kind": "models", "models": [...], "page_size": N}   (list only; paged when N is set)

Every request is appended to REQUEST_LOG as one JSON line: method, path,
whether the key header was right, the model and the request body. The key
itself is never written. The server stops by itself after LIFETIME_S
seconds (default 300) or as soon as the process that started it is gone.
With TLS_PEM (a certificate and its key in one file) it speaks HTTPS.
Prints "ready" once it accepts connections.
"""
import json
import os
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

PORT = int(sys.argv[1])
API_KEY = sys.argv[2]
BEHAVIOUR_FILE = sys.argv[3]
REQUEST_LOG = sys.argv[4]
LIFETIME_S = float(sys.argv[5]) if len(sys.argv) > 5 else 300.0
TLS_PEM = sys.argv[6] if len(sys.argv) > 6 else None
PREFIX = "/v1beta/models"
STOPPING = threading.Event()
LOG_LOCK = threading.Lock()


def behaviour():
    try:
        with open(BEHAVIOUR_FILE, encoding="utf-8") as handle:
            return json.load(handle)
    except (OSError, ValueError):
        return {}


def record(entry):
    with LOG_LOCK, open(REQUEST_LOG, "a", encoding="utf-8") as handle:
        handle.write(json.dumps(entry) + "\n")


class Gemini(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def send_json(self, code, payload):
        body = json.dumps(payload).encode()
        self.send_response(code)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def send_error_json(self, code, status, message):
        self.send_json(code, {"error": {"code": code, "message": message, "status": status}})

    def answer(self, reply, list_call):
        kind = reply.get("kind", "text")
        if kind == "hang":
            STOPPING.wait(LIFETIME_S)
            self.close_connection = True
            return
        if kind == "error":
            self.send_error_json(reply.get("code", 500), reply.get("status", "INTERNAL"), reply.get("message", "stub error"))
        elif kind == "raw":
            body = reply.get("body", "").encode()
            self.send_response(reply.get("code", 200))
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        elif kind == "huge":
            size = int(reply.get("bytes", 10 * 1024 * 1024))
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(size))
            self.end_headers()
            chunk = b" " * 65536
            try:
                while size > 0:
                    self.wfile.write(chunk[:size])
                    size -= len(chunk)
            except (BrokenPipeError, ConnectionResetError):
                pass
        elif kind == "empty":
            self.send_json(200, {"promptFeedback": {"blockReason": "SAFETY"}})
        elif list_call and kind == "models":
            self.send_models(reply)
        else:
            self.send_json(200, {"candidates": [{"content": {"role": "model", "parts": [{"text": reply.get("text", "")}]},
                                                 "finishReason": "STOP"}]})

    def send_models(self, reply):
        models = reply.get("models", [])
        page_size = int(reply.get("page_size", 0)) or len(models) or 1
        token = parse_qs(urlsplit(self.path).query).get("pageToken", ["tok/0+"])[0]
        start = int(token[4:-1]) if token.startswith("tok/") and token.endswith("+") else 0
        payload = {"models": models[start:start + page_size]}
        if start + page_size < len(models):
            payload["nextPageToken"] = "tok/%d+" % (start + page_size)
        self.send_json(200, payload)

    def handle_call(self, method):
        path = urlsplit(self.path).path
        length = int(self.headers.get("Content-Length", "0") or 0)
        raw = self.rfile.read(length) if length > 0 else b""
        key_ok = self.headers.get("x-goog-api-key") == API_KEY
        model = None
        list_call = method == "GET" and path == PREFIX
        if method == "POST" and path.startswith(PREFIX + "/") and path.endswith(":generateContent"):
            model = path[len(PREFIX) + 1:-len(":generateContent")]
        try:
            body = json.loads(raw) if raw else None
        except ValueError:
            body = None
        record({"method": method, "path": self.path, "key_header_ok": key_ok, "model": model, "body": body})
        if not key_ok:
            self.send_error_json(401, "UNAUTHENTICATED", "API key not valid. Please pass a valid API key.")
            return
        plan = behaviour()
        if list_call:
            self.answer(plan.get("list", {"kind": "models", "models": []}), True)
        elif model is not None:
            generate = plan.get("generate", {})
            self.answer(generate.get(model, generate.get("default", {"kind": "text", "text": "{}"})), False)
        else:
            self.send_error_json(404, "NOT_FOUND", "unknown path")

    def do_GET(self):
        self.handle_call("GET")

    def do_POST(self):
        self.handle_call("POST")

    def log_message(self, *args):
        pass


def watchdog(server, parent):
    deadline = time.monotonic() + LIFETIME_S
    while time.monotonic() < deadline and os.getppid() == parent:
        time.sleep(0.5)
    STOPPING.set()
    server.shutdown()


ThreadingHTTPServer.allow_reuse_address = True
ThreadingHTTPServer.daemon_threads = True
server = ThreadingHTTPServer(("127.0.0.1", PORT), Gemini)
if TLS_PEM:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(TLS_PEM)
    server.socket = context.wrap_socket(server.socket, server_side=True)
threading.Thread(target=watchdog, args=(server, os.getppid()), daemon=True).start()
print("ready", flush=True)
server.serve_forever()
