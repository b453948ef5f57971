#!/usr/bin/env python3
"""Fernet with the workstation's backup key, for the gateway tests and bench.

usage: fernet_tool.py encrypt|decrypt TENANT API_KEY IN OUT
The key is the workstation's: SHA-256 of the salt prefix, the API key, '-' and
the tenant id, in URL-safe Base64.
"""
import base64
import hashlib
import sys

from cryptography.fernet import Fernet


def key_for(tenant, api_key):
    seed = ("QUORVANTEL-EDGE-BACKUP-" + api_key + "-" + tenant).encode()
    return base64.urlsafe_b64encode(hashlib.sha256(seed).digest())


def main():
    action, tenant, api_key, source, target = sys.argv[1:6]
    fernet = Fernet(key_for(tenant, api_key))
    with open(source, "rb") as f:
        data = f.read()
    result = fernet.encrypt(data) if action == "encrypt" else fernet.decrypt(data)
    with open(target, "wb") as f:
        f.write(result)


main()
