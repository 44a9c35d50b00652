#!/usr/bin/env python3
"""A throwaway RFC 3161 time-stamping authority, over HTTP on 127.0.0.1,
for signing as a release does with GREETING_AUTHENTICODE_TIMESTAMP_URL,
without a network: each query is answered by `openssl ts -reply`, signed
with the time-stamping key of KEYS (make_keys.sh).

    tsa_server.py KEYS WORK

Listens on a port the system chooses and prints its URL on a line of its
own once it listens; serves until it is stopped. WORK (emptied first) keeps
the configuration, the serial number and what openssl said.
"""
import http.server
import os
import shutil
import subprocess
import sys

CONFIG = """[tsa]
default_tsa = greeting
[greeting]
serial = {work}/serial
signer_cert = {keys}/tsa.pem
certs = {keys}/tsa-ca.pem
signer_key = {keys}/tsa.key
signer_digest = sha256
default_policy = 1.3.6.1.4.1.1.1
digests = sha256, sha384, sha512
ess_cert_id_alg = sha256
accuracy = secs:1
"""


def main():
    keys, work = (os.path.realpath(arg) for arg in sys.argv[1:3])
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    config = os.path.join(work, "tsa.cnf")
    with open(config, "w", encoding="utf-8") as f:
        f.write(CONFIG.format(keys=keys, work=work))
    with open(os.path.join(work, "serial"), "w", encoding="utf-8") as f:
        f.write("01\n")
    log = open(os.path.join(work, "openssl.log"), "ab")  # open while it serves

    class Authority(http.server.BaseHTTPRequestHandler):
        def do_POST(self):
            query = self.rfile.read(int(self.headers.get("Content-Length", 0)))
            reply = subprocess.run(
                ["openssl", "ts", "-reply", "-config", config, "-queryfile", "/dev/stdin",
                 "-out", "/dev/stdout"], input=query, stdout=subprocess.PIPE, stderr=log,
                check=False)
            self.send_response(200 if reply.returncode == 0 else 500)
            self.send_header("Content-Type", "application/timestamp-reply")
            self.send_header("Content-Length", str(len(reply.stdout)))
            self.end_headers()
            self.wfile.write(reply.stdout)

        def log_message(self, *args):
            sys.stderr.write("tsa_server.py: " + args[0] % args[1:] + "\n")

    server = http.server.HTTPServer(("127.0.0.1", 0), Authority)
    print(f"http://127.0.0.1:{server.server_address[1]}/", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
