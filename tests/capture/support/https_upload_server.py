#!/usr/bin/env python3
"""A throw-away HTTPS service for the upload tests.

Usage: https_upload_server.py FOLDER [PORT] [--quiet]

FOLDER holds server.pem and server.key, the service's certificate and key,
and optionally client-ca.pem, the authority of the client certificates it
accepts. The service listens on 127.0.0.1 at PORT (a free port when none is
given) and prints "PORT <number>" once it is ready.

Request n (counting from 0, and on from the requests recorded in FOLDER when
the service starts again) is answered by entry n of FOLDER/answers.json, or
by its last entry when there are fewer: an object with "status", "reason",
"body", "delay" (seconds to wait before answering), "location" (a Location
header, when given) and "stream" (a number of bytes: the body is that many
"x" instead, sent as it is made, never held whole), or with "drop" true:
the service then reads half of the body and closes the connection without
an answer. Before answering, the request is recorded as
FOLDER/requests/NNN.body (the bytes received), NNN.headers ("Name: value"
lines), NNN.client (subject CN of the client certificate, empty when none),
NNN.dropped (only for a dropped request) and last NNN.target (the request
target); with --quiet nothing is recorded (for benchmarks).

Connections are kept open between requests (HTTP/1.1), and every connection
accepted, that is every TLS handshake completed, adds one byte to
FOLDER/connections.
"""
import http.server
import json
import os
import socket
import ssl
import sys
import threading
import time

arguments = [argument for argument in sys.argv[1:] if argument != "--quiet"]
quiet = len(arguments) < len(sys.argv) - 1
folder = arguments[0]
requests_folder = os.path.join(folder, "requests")
os.makedirs(requests_folder, exist_ok=True)
counter_lock = threading.Lock()
counter = [len([name for name in os.listdir(requests_folder) if name.endswith(".target")])]


def write(name, data):
    with open(os.path.join(requests_folder, name), "wb") as file:
        file.write(data)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # The status line and the body go out in two writes: without this the
    # body would wait for the client's delayed acknowledgement of the first.
    disable_nagle_algorithm = True

    def do_POST(self):
        with counter_lock:
            number = counter[0]
            counter[0] += 1
        with open(os.path.join(folder, "answers.json"), encoding="utf-8") as file:
            answers = json.load(file)
        answer = answers[min(number, len(answers) - 1)]
        length = int(self.headers.get("Content-Length", "0"))
        dropped = answer.get("drop", False)
        body = self.rfile.read(length // 2 if dropped else length)
        if not quiet:
            self.record(number, body, dropped)
        if dropped:
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return

        time.sleep(answer.get("delay", 0))
        streamed = answer.get("stream", 0)
        data = answer.get("body", "").encode("utf-8")
        self.send_response(answer.get("status", 200), answer.get("reason"))
        self.send_header("Content-Type", "text/plain; charset=utf-8")
        self.send_header("Content-Length", str(streamed or len(data)))
        if "location" in answer:
            self.send_header("Location", answer["location"])
        self.end_headers()
        if streamed:
            self.stream(streamed)
        else:
            self.wfile.write(data)

    def stream(self, length):
        chunk = b"x" * 65536
        try:
            while length > 0:
                self.wfile.write(chunk[:length])
                length -= len(chunk)
        except OSError:  # the client ended the transfer
            self.close_connection = True

    def record(self, number, body, dropped):
        stem = "%03d" % number
        write(stem + ".body", body)
        write(stem + ".headers",
              "".join("%s: %s\n" % item for item in self.headers.items()).encode())
        client = ""
        certificate = self.connection.getpeercert()
        if certificate:
            for pair in certificate.get("subject", ()):
                for key, value in pair:
                    if key == "commonName":
                        client = value
        write(stem + ".client", client.encode())
        if dropped:
            write(stem + ".dropped", b"")
        write(stem + ".target", self.path.encode())

    def log_message(self, format, *args):
        pass


context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(os.path.join(folder, "server.pem"), os.path.join(folder, "server.key"))
client_ca = os.path.join(folder, "client-ca.pem")
if os.path.exists(client_ca):
    context.verify_mode = ssl.CERT_OPTIONAL
    context.load_verify_locations(client_ca)

class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def get_request(self):
        accepted = super().get_request()  # after the TLS handshake
        with open(os.path.join(folder, "connections"), "ab") as file:
            file.write(b"+")
        return accepted


port = int(arguments[1]) if len(arguments) > 1 else 0
server = Server(("127.0.0.1", port), Handler)
server.socket = context.wrap_socket(server.socket, server_side=True)
print("PORT %d" % server.server_address[1], flush=True)
server.serve_forever()
