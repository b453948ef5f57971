#!/usr/bin/env python3
"""Load and backup runs against a real quorvantel-gateway on a throw-away PostgreSQL cluster.

usage: load_and_backup.py GATEWAY_BINARY [--sites 50] [--events 10000] [--backup-mb 1024]

Load: every site sends its events in batches of 50 the way a workstation
does (a batch is repeated until accepted); 10 % of the batches are sent
twice; the gateway is killed (SIGKILL) and restarted twice during the run.
Events have the contract's shape: a uid, the employee code, the moment with
the site's offset and its zone. Then PostgreSQL must hold exactly sites x
events rows, none missing, none doubled, each site's rows in its own order.
Prints events per second and the gateway's resident memory.

Backup: one token of about --backup-mb MB (Fernet under the site's backup key,
produced piece by piece) is uploaded; prints the gateway's memory before and
after, and checks the stored token's HMAC and decrypted content with Python's
cryptography primitives (the token is too large for Fernet.decrypt in memory).
Loopback only; the cluster and the gateway are stopped at the end.
"""
import argparse
import base64
import hashlib
import hmac
import http.client
import json
import os
import random
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import uuid

from cryptography.hazmat.primitives import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

PG_BIN = "/usr/lib/postgresql/15/bin/"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def as_postgres(command):
    return ["runuser", "-u", "postgres", "--"] + command if os.getuid() == 0 else command


class Cluster:
    def __init__(self, folder):
        self.folder = folder
        self.port = free_port()
        os.makedirs(folder)
        if os.getuid() == 0:
            shutil.chown(folder, "postgres", "postgres")
        self.data = os.path.join(folder, "data")
        subprocess.run(as_postgres([PG_BIN + "initdb", "-D", self.data, "-A", "trust", "-U", "postgres", "--no-sync"]),
                       check=True, stdout=subprocess.DEVNULL)
        opts = "-k %s -p %d -h 127.0.0.1 -c max_connections=200" % (folder, self.port)
        subprocess.run(as_postgres([PG_BIN + "pg_ctl", "-D", self.data, "-o", opts, "-l", folder + "/log", "-w", "start"]),
                       check=True, stdout=subprocess.DEVNULL)

    def conninfo(self):
        return "host=127.0.0.1 port=%d user=postgres dbname=postgres connect_timeout=3" % self.port

    def query(self, sql):
        return subprocess.run(["psql", "-h", "127.0.0.1", "-p", str(self.port), "-U", "postgres", "-At", "-c", sql],
                              check=True, capture_output=True, text=True).stdout.strip()

    def stop(self):
        subprocess.run(as_postgres([PG_BIN + "pg_ctl", "-D", self.data, "-m", "fast", "-w", "stop"]),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class Gateway:
    def __init__(self, binary, conninfo, backup_dir):
        self.binary, self.conninfo, self.backup_dir = binary, conninfo, backup_dir
        self.port = free_port()
        self.process = None

    def start(self):
        env = dict(os.environ, QV_GATEWAY_DB=self.conninfo)
        self.process = subprocess.Popen([self.binary, "serve", "--port", str(self.port), "--backup-dir", self.backup_dir],
                                        env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.process.stdout.readline()
        assert line.startswith("listening:"), line

    def kill(self):
        self.process.send_signal(signal.SIGKILL)
        self.process.wait()

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=20)

    def rss_mb(self):
        with open("/proc/%d/status" % self.process.pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024.0
        return 0.0


def make_event(i, site):
    person = i % 300 + 1
    minute, second = (i // 60) % 60, i % 60
    return {"id": i, "event_uid": str(uuid.uuid5(uuid.NAMESPACE_URL, "%s/%d" % (site, i))),
            "event_type": "clock_in", "entity_id": i,
            "payload": {"employee_id": person, "employee_code": "EMP-%04d" % person, "date": "2026-03-02",
                        "first_seen": "09:%02d:%02d" % (minute, second), "status": "On Time", "camera_name": "Gate",
                        "zone_name": "", "occurred_at": "2026-03-02T09:%02d:%02d.000+01:00" % (minute, second),
                        "time_zone": "Europe/Berlin"},
            "retry_count": 0, "created_at": "2026-03-02 08:%02d:%02d" % (minute, second)}


def post(port, path, headers, body, timeout=30):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    try:
        connection.request("POST", path, body=body, headers=headers)
        answer = connection.getresponse()
        return answer.status, answer.read()
    finally:
        connection.close()


def load_run(args, cluster, gateway, sites):
    batches_per_site = args.events // 50
    progress = [0] * len(sites)
    errors = {"refused": 0, "unavailable": 0, "connection": 0}
    lock = threading.Lock()

    def site_worker(index, tenant, key):
        headers = {"X-Tenant-ID": tenant, "Authorization": "Bearer " + key, "Content-Type": "application/json"}
        rng = random.Random(index)
        for n in range(batches_per_site):
            events = [make_event(n * 50 + k + 1, tenant) for k in range(50)]
            body = json.dumps({"tenant_id": tenant, "client_timestamp": "2026-03-02T08:00:00+00:00",
                               "batch_size": 50, "events": events})
            sends = 2 if rng.random() < 0.10 else 1
            while sends > 0:
                try:
                    status, answer = post(gateway.port, "/api/v1/sync/attendance", headers, body)
                except (OSError, http.client.HTTPException):  # a killed gateway may cut an answer short
                    with lock:
                        errors["connection"] += 1
                    time.sleep(0.2)
                    continue
                reply = json.loads(answer) if status == 200 else {}
                if len(reply.get("accepted_ids", [])) == 50 and not reply.get("refused"):
                    sends -= 1
                    continue
                with lock:
                    errors["unavailable" if status == 503 else "refused"] += 1
                time.sleep(0.2)
            progress[index] = n + 1

    threads = [threading.Thread(target=site_worker, args=(i, t, k)) for i, (t, k) in enumerate(sites)]
    started = time.time()
    for t in threads:
        t.start()
    total_batches = batches_per_site * len(sites)
    peak_rss = 0.0
    for kill_at in (0.33, 0.66):
        while sum(progress) < kill_at * total_batches:
            peak_rss = max(peak_rss, gateway.rss_mb())
            time.sleep(0.2)
        gateway.kill()
        print("  gateway killed at %d of %d batches; restarting" % (sum(progress), total_batches), flush=True)
        gateway.start()
    while any(t.is_alive() for t in threads):
        peak_rss = max(peak_rss, gateway.rss_mb())
        time.sleep(0.2)
    elapsed = time.time() - started
    expected = args.events * len(sites)
    rows = int(cluster.query("SELECT count(*) FROM events"))
    distinct = int(cluster.query("SELECT count(DISTINCT (tenant_id, event_id, event_uid)) FROM events"))
    missing = int(cluster.query("SELECT count(*) FROM (SELECT tenant_id, generate_series(1, %d) AS id FROM tenants) w "
                                "WHERE NOT EXISTS (SELECT 1 FROM events e WHERE e.tenant_id = w.tenant_id "
                                "AND e.event_id = w.id)" % args.events))
    disorder = int(cluster.query("SELECT count(*) FROM (SELECT event_id, lag(event_id) OVER (PARTITION BY tenant_id "
                                 "ORDER BY seq) AS p FROM events) o WHERE p IS NOT NULL AND p >= event_id"))
    print("load: %d sites x %d events, %d batches (+10%% repeated), 2 gateway kills" % (len(sites), args.events, total_batches))
    print("  rows %d (expected %d), distinct %d, missing %d, out of order %d" % (rows, expected, distinct, missing, disorder))
    print("  %.1f s, %.0f events/s; gateway resident memory peak %.1f MB, at the end %.1f MB"
          % (elapsed, expected / elapsed, peak_rss, gateway.rss_mb()))
    print("  retries: %s" % errors)
    return rows == expected and distinct == expected and missing == 0 and disorder == 0


class TokenBody:
    """A Fernet token produced piece by piece (version, time, IV, AES-128-CBC, HMAC-SHA256, URL-safe Base64)."""

    def __init__(self, key, plain_size, seed):
        raw = base64.urlsafe_b64decode(key)
        self.signing, self.encryption = raw[:16], raw[16:]
        self.plain_size = plain_size
        self.seed = seed
        self.plain_hash = hashlib.sha256()
        padded = (plain_size // 16 + 1) * 16
        raw_len = 1 + 8 + 16 + padded + 32
        self.length = (raw_len + 2) // 3 * 4

    def pieces(self):
        iv = os.urandom(16)
        header = b"\x80" + int(time.time()).to_bytes(8, "big") + iv
        encryptor = Cipher(algorithms.AES(self.encryption), modes.CBC(iv)).encryptor()
        padder = padding.PKCS7(128).padder()
        mac = hmac.new(self.signing, header, hashlib.sha256)
        carry = header
        produced = 0
        block = hashlib.sha256(self.seed).digest() * (1 << 15)  # 1 MiB of deterministic content
        while produced < self.plain_size:
            piece = block[: min(len(block), self.plain_size - produced)]
            produced += len(piece)
            self.plain_hash.update(piece)
            data = encryptor.update(padder.update(piece))
            mac.update(data)
            carry += data
            cut = len(carry) // 3 * 3
            yield base64.urlsafe_b64encode(carry[:cut])
            carry = carry[cut:]
        data = encryptor.update(padder.finalize()) + encryptor.finalize()
        mac.update(data)
        carry += data + mac.digest()
        yield base64.urlsafe_b64encode(carry)


def verify_token(path, key, expected_hash):
    """Checks the stored token's HMAC and decrypts it in pieces; True when it is the uploaded content."""
    raw_key = base64.urlsafe_b64decode(key)
    mac = hmac.new(raw_key[:16], digestmod=hashlib.sha256)
    plain = hashlib.sha256()
    with open(path, "rb") as f:
        first = base64.urlsafe_b64decode(f.read(4 * 10))  # 30 bytes: header (25) and 5 of the cipher text
        header, rest = first[:25], first[25:]
        if header[0] != 0x80:
            return False
        mac.update(header)
        decryptor = Cipher(algorithms.AES(raw_key[16:]), modes.CBC(header[9:25])).decryptor()
        unpadder = padding.PKCS7(128).unpadder()
        pending = rest
        while True:
            chunk = f.read(4 << 20)
            if chunk:
                pending += base64.urlsafe_b64decode(chunk)
            body, pending = (pending[:-32], pending[-32:]) if not chunk else (pending[:-64], pending[-64:])
            mac.update(body)
            plain.update(unpadder.update(decryptor.update(body)))
            if not chunk:
                break
        plain.update(unpadder.update(decryptor.finalize()) + unpadder.finalize())
        return hmac.compare_digest(mac.digest(), pending) and plain.hexdigest() == expected_hash


def backup_run(args, gateway, tenant, key):
    seed = ("QUORVANTEL-EDGE-BACKUP-" + key + "-" + tenant).encode()
    fernet_key = base64.urlsafe_b64encode(hashlib.sha256(seed).digest())
    body = TokenBody(fernet_key, args.backup_mb * 1024 * 1024 * 3 // 4, b"workstation database")
    before = gateway.rss_mb()
    peak = [before]
    done = threading.Event()

    def watch():
        while not done.is_set():
            peak[0] = max(peak[0], gateway.rss_mb())
            time.sleep(0.05)

    watcher = threading.Thread(target=watch)
    watcher.start()
    connection = http.client.HTTPConnection("127.0.0.1", gateway.port, timeout=300)
    started = time.time()
    connection.putrequest("POST", "/api/v1/sync/backup")
    for name, value in (("X-Tenant-ID", tenant), ("Authorization", "Bearer " + key),
                        ("Content-Type", "application/octet-stream"), ("Content-Length", str(body.length)),
                        ("X-Snapshot-Name", "quorvantel_20260302_080000.enc")):
        connection.putheader(name, value)
    connection.endheaders()
    for piece in body.pieces():
        connection.send(piece)
    answer = connection.getresponse()
    status, text = answer.status, answer.read()
    elapsed = time.time() - started
    done.set()
    watcher.join()
    stored = [os.path.join(root, f) for root, _, files in os.walk(gateway.backup_dir) for f in files]
    print("backup: token of %.0f MB, answer %d %s in %.1f s" % (body.length / 1e6, status, text.decode()[:80], elapsed))
    print("  gateway resident memory before %.1f MB, peak during upload %.1f MB (growth %.1f MB)"
          % (before, peak[0], peak[0] - before))
    ok = status == 201 and len(stored) == 1 and os.path.getsize(stored[0]) == body.length
    verified = ok and verify_token(stored[0], fernet_key, body.plain_hash.hexdigest())
    print("  stored %s; HMAC and decrypted content match: %s" % (stored, verified))
    return verified and peak[0] - before < 100


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("gateway")
    parser.add_argument("--sites", type=int, default=50)
    parser.add_argument("--events", type=int, default=10000)
    parser.add_argument("--backup-mb", type=int, default=1024)
    args = parser.parse_args()
    folder = tempfile.mkdtemp(prefix="qv-gateway-bench-")
    os.chmod(folder, 0o755)
    cluster = Cluster(os.path.join(folder, "pg"))
    gateway = Gateway(os.path.abspath(args.gateway), cluster.conninfo(), os.path.join(folder, "backups"))
    ok = False
    try:
        env = dict(os.environ, QV_GATEWAY_DB=cluster.conninfo())
        sites = []
        for i in range(args.sites):
            out = subprocess.run([gateway.binary, "add-site", "SITE-%02d" % i], env=env, check=True,
                                 capture_output=True, text=True).stdout
            values = dict(line.split(": ", 1) for line in out.splitlines())
            sites.append((values["tenant"], values["api key"]))
        gateway.start()
        ok = load_run(args, cluster, gateway, sites)
        if args.backup_mb > 0:
            ok = backup_run(args, gateway, *sites[0]) and ok
    finally:
        gateway.stop()
        cluster.stop()
        shutil.rmtree(folder, ignore_errors=True)
    print("PASS" if ok else "FAIL")
    sys.exit(0 if ok else 1)


main()
