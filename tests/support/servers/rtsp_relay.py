#!/usr/bin/env python3
"""Loopback RTSP camera for the stream tests (Python standard library only).

ffmpeg loops a clip and sends it as RTP to a local UDP port; this script
answers the RTSP requests of a pulling client and forwards every RTP/RTCP
packet to the playing clients, interleaved on their RTSP TCP connection.

usage: rtsp_relay.py CLIP PORT [PATH]   ->  rtsp://127.0.0.1:PORT/PATH
Prints "ready" once it accepts connections. SIGTERM ends ffmpeg and exits.
"""
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

CLIP, PORT = sys.argv[1], int(sys.argv[2])
PATH = sys.argv[3] if len(sys.argv) > 3 else "live"

rtp_in = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
rtp_in.bind(("127.0.0.1", 0))
rtp_port = rtp_in.getsockname()[1]
workdir = tempfile.mkdtemp(prefix="qv_rtsp_")
sdp_path = os.path.join(workdir, "stream.sdp")
encoder = subprocess.Popen(
    ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-re", "-stream_loop", "-1", "-i", CLIP,
     "-an", "-c:v", "copy", "-f", "rtp", "-sdp_file", sdp_path,
     "rtp://127.0.0.1:%d?rtcpport=%d" % (rtp_port, rtp_port)],
    stdin=subprocess.DEVNULL)


def shutdown(*_):
    encoder.terminate()
    try:
        encoder.wait(3)
    except subprocess.TimeoutExpired:
        encoder.kill()
    shutil.rmtree(workdir, ignore_errors=True)
    os._exit(0)


signal.signal(signal.SIGTERM, shutdown)
signal.signal(signal.SIGINT, shutdown)

deadline = time.monotonic() + 10
while not (os.path.exists(sdp_path) and os.path.getsize(sdp_path) > 0):
    if time.monotonic() > deadline or encoder.poll() is not None:
        print("ffmpeg did not start", flush=True)
        shutdown()
    time.sleep(0.02)


def session_description():
    out = []
    for line in open(sdp_path).read().splitlines():
        if not line or line.startswith("SDP:"):
            continue
        if line.startswith("m="):
            fields = line.split()
            fields[1] = "0"  # the client does not pick a port: everything goes over TCP
            out += [" ".join(fields), "a=control:track0"]
        else:
            out.append(line)
    return "\r\n".join(out) + "\r\n"


SDP = session_description()
playing = set()
playing_lock = threading.Lock()


def forward_packets():
    while True:
        packet = rtp_in.recv(65536)
        channel = 1 if len(packet) > 1 and 200 <= packet[1] <= 204 else 0  # RTCP on channel 1
        framed = b"$" + bytes([channel]) + len(packet).to_bytes(2, "big") + packet
        with playing_lock:
            for client in list(playing):
                try:
                    client.sendall(framed)
                except OSError:
                    playing.discard(client)


def respond(client, cseq, status="200 OK", headers="", body=""):
    text = "RTSP/1.0 %s\r\nCSeq: %s\r\n%s" % (status, cseq, headers)
    if body:
        text += "Content-Length: %d\r\n" % len(body.encode())
    text += "\r\n" + body
    with playing_lock:
        client.sendall(text.encode())


def read_request(client, pending):
    """One RTSP request as (method, url, headers), skipping interleaved packets."""
    while True:
        if pending.startswith(b"$"):
            if len(pending) >= 4:
                size = int.from_bytes(pending[2:4], "big")
                if len(pending) >= 4 + size:
                    pending = pending[4 + size:]
                    continue
        elif b"\r\n\r\n" in pending:
            head, pending = pending.split(b"\r\n\r\n", 1)
            lines = head.decode(errors="replace").split("\r\n")
            method, url = lines[0].split()[:2]
            headers = {}
            for line in lines[1:]:
                if ":" in line:
                    key, value = line.split(":", 1)
                    headers[key.strip().lower()] = value.strip()
            length = int(headers.get("content-length", "0"))
            while len(pending) < length:
                more = client.recv(65536)
                if not more:
                    return None, pending
                pending += more
            return (method, url, headers), pending[length:]
        more = client.recv(65536)
        if not more:
            return None, pending
        pending += more


def serve(client):
    pending = b""
    session = "51a7e"
    try:
        while True:
            request, pending = read_request(client, pending)
            if request is None:
                return
            method, url, headers = request
            cseq = headers.get("cseq", "0")
            if method == "OPTIONS":
                respond(client, cseq, headers="Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN, GET_PARAMETER\r\n")
            elif method == "DESCRIBE":
                if url.rstrip("/").split("/")[-1] != PATH:
                    respond(client, cseq, status="404 Not Found")
                    continue
                respond(client, cseq, headers="Content-Base: %s/\r\nContent-Type: application/sdp\r\n" % url.rstrip("/"),
                        body=SDP)
            elif method == "SETUP":
                if "TCP" not in headers.get("transport", "") and "interleaved" not in headers.get("transport", ""):
                    respond(client, cseq, status="461 Unsupported Transport")
                    continue
                respond(client, cseq,
                        headers="Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\nSession: %s;timeout=60\r\n" % session)
            elif method == "PLAY":
                respond(client, cseq, headers="Session: %s\r\nRange: npt=0.000-\r\n" % session)
                with playing_lock:
                    playing.add(client)
            elif method == "TEARDOWN":
                respond(client, cseq, headers="Session: %s\r\n" % session)
                return
            else:
                respond(client, cseq, headers="Session: %s\r\n" % session)
    except (OSError, ValueError):
        pass
    finally:
        with playing_lock:
            playing.discard(client)
        client.close()


threading.Thread(target=forward_packets, daemon=True).start()
listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)  # a restarted camera takes its port back at once
listener.bind(("127.0.0.1", PORT))
listener.listen(16)
print("ready", flush=True)
while True:
    connection, _ = listener.accept()
    threading.Thread(target=serve, args=(connection,), daemon=True).start()
