#!/usr/bin/env python3
"""Loopback HTTP MJPEG camera for the stream tests (Python standard library only).

Serves the JPEG files of a folder, in name order and looping, as one
multipart/x-mixed-replace stream at a fixed rate to any number of clients.

usage: mjpeg_server.py FRAMES_DIR PORT [FPS]   ->  http://127.0.0.1:PORT/cam.mjpg
Prints "ready" once it accepts connections.
"""
import glob
import os
import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

FRAMES = [open(name, "rb").read() for name in sorted(glob.glob(os.path.join(sys.argv[1], "*.jpg")))]
PORT = int(sys.argv[2])
FPS = float(sys.argv[3]) if len(sys.argv) > 3 else 25.0
BOUNDARY = b"qvframe"


class Camera(BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path != "/cam.mjpg":
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Type", "multipart/x-mixed-replace; boundary=" + BOUNDARY.decode())
        self.end_headers()
        start = time.monotonic()
        sent = 0
        try:
            while True:
                image = FRAMES[sent % len(FRAMES)]
                self.wfile.write(b"--" + BOUNDARY + b"\r\nContent-Type: image/jpeg\r\nContent-Length: "
                                 + str(len(image)).encode() + b"\r\n\r\n" + image + b"\r\n")
                sent += 1
                time.sleep(max(0.0, start + sent / FPS - time.monotonic()))
        except (BrokenPipeError, ConnectionResetError):
            pass

    def log_message(self, *args):
        pass


ThreadingHTTPServer.allow_reuse_address = True
ThreadingHTTPServer.daemon_threads = True
server = ThreadingHTTPServer(("127.0.0.1", PORT), Camera)
print("ready", flush=True)
server.serve_forever()
