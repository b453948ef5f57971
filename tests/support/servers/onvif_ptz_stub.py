#!/usr/bin/env python3
"""Loopback ONVIF PTZ service for the PTZ tests (Python standard library only).

Accepts SOAP 1.2 POSTs on /onvif/ptz_services and checks each request's
WS-Security UsernameToken: the PasswordDigest against PASSWORD, the Created
time within 5 minutes of now and a nonce never seen before. Every request is
recorded as one JSON line in LOG_FILE: its command, speeds, time-out, whether
it was accepted and why not. Accepted requests get 200, refused ones 401.

usage: onvif_ptz_stub.py PORT PASSWORD LOG_FILE [--hang] [--lifetime SECONDS]
  --hang      read each request and never answer (a camera that hangs)
  --lifetime  exit by itself after this many seconds (default 120)
Listens on 127.0.0.1 only. Prints "ready" once it accepts connections.
"""
import base64
import datetime
import hashlib
import json
import re
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

PORT = int(sys.argv[1])
PASSWORD = sys.argv[2].encode()
LOG_FILE = sys.argv[3]
HANG = "--hang" in sys.argv
LIFETIME = float(sys.argv[sys.argv.index("--lifetime") + 1]) if "--lifetime" in sys.argv else 120.0
MAX_BODY = 64 * 1024
FRESH_SECONDS = 300

seen_nonces = set()
lock = threading.Lock()


def field(pattern, text):
    found = re.search(pattern, text, re.S)
    return found.group(1) if found else None


def check_security(text):
    if 'mustUnderstand="1"' not in text:
        return "no mustUnderstand security header"
    if "#PasswordDigest" not in (field(r"<wsse:Password([^>]*)>", text) or ""):
        return "password not sent as a digest"
    user = field(r"<wsse:Username>(.*?)</wsse:Username>", text)
    digest = field(r"<wsse:Password[^>]*>(.*?)</wsse:Password>", text)
    nonce = field(r"<wsse:Nonce[^>]*>(.*?)</wsse:Nonce>", text)
    created = field(r"<wsu:Created>(.*?)</wsu:Created>", text)
    if not (user and digest and nonce and created):
        return "incomplete UsernameToken"
    try:
        nonce_bytes = base64.b64decode(nonce, validate=True)
    except ValueError:
        return "nonce is not base64"
    if len(nonce_bytes) != 16:
        return "nonce is not 16 bytes"
    if not re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.000Z", created):
        return "bad Created format"
    stamp = datetime.datetime.strptime(created, "%Y-%m-%dT%H:%M:%S.000Z").replace(tzinfo=datetime.timezone.utc)
    if abs((datetime.datetime.now(datetime.timezone.utc) - stamp).total_seconds()) > FRESH_SECONDS:
        return "stale Created"
    expected = base64.b64encode(hashlib.sha1(nonce_bytes + created.encode() + PASSWORD).digest()).decode()
    if digest != expected:
        return "wrong digest"
    if PASSWORD.decode(errors="ignore") in text:
        return "password sent in clear"
    with lock:
        if nonce in seen_nonces:
            return "nonce replayed"
        seen_nonces.add(nonce)
    return None


def describe(text):
    entry = {"user": field(r"<wsse:Username>(.*?)</wsse:Username>", text)}
    if "<ContinuousMove" in text:
        entry["command"] = "ContinuousMove"
        entry["x"] = field(r'<PanTilt x="([^"]*)"', text)
        entry["y"] = field(r'<PanTilt x="[^"]*" y="([^"]*)"', text)
        entry["timeout"] = field(r"<Timeout>(.*?)</Timeout>", text)
        entry["profile"] = field(r"<ProfileToken>(.*?)</ProfileToken>", text)
    elif "<Stop" in text:
        entry["command"] = "Stop"
        entry["pan_tilt"] = field(r"<PanTilt>(.*?)</PanTilt>", text)
        entry["zoom"] = field(r"<Zoom>(.*?)</Zoom>", text)
        entry["profile"] = field(r"<ProfileToken>(.*?)</ProfileToken>", text)
    else:
        entry["command"] = "unknown"
    return entry


class Ptz(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        if self.path != "/onvif/ptz_services" or length <= 0 or length > MAX_BODY:
            self.send_error(404 if self.path != "/onvif/ptz_services" else 400)
            return
        text = self.rfile.read(length).decode("utf-8", errors="replace")
        entry = describe(text)
        entry["content_type"] = self.headers.get("Content-Type")
        if HANG:
            entry["accepted"] = None
            self.record(entry)
            time.sleep(LIFETIME)
            return
        problem = check_security(text)
        entry["accepted"] = problem is None
        if problem:
            entry["problem"] = problem
        self.record(entry)
        body = b'<?xml version="1.0" encoding="utf-8"?><s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope"><s:Body/></s:Envelope>'
        self.send_response(200 if problem is None else 401)
        self.send_header("Content-Type", "application/soap+xml; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def record(self, entry):
        with lock, open(LOG_FILE, "a") as log:
            log.write(json.dumps(entry) + "\n")

    def log_message(self, *args):
        pass


ThreadingHTTPServer.allow_reuse_address = True
ThreadingHTTPServer.daemon_threads = True
server = ThreadingHTTPServer(("127.0.0.1", PORT), Ptz)
threading.Timer(LIFETIME, server.shutdown).start()
print("ready", flush=True)
server.serve_forever()
