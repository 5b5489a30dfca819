#!/usr/bin/python3
"""A real SMTP server on loopback for the tests (aiosmtpd), started by the test that needs it.

    smtp_double.py DIR [--auth USER:PASSWORD | --auth-file FILE] [--cert PEM --key PEM | --make-certificates]
                       [--implicit-tls] [--output FILE]

Prints "listening <port>" once it accepts connections. Every message it takes is written to
DIR/inbox/<n>.eml as received, and DIR/inbox/<n>.json describes it as Python's email module reads it:
the envelope, the EHLO name, the decoded headers, the text, and each attachment (file name, type, size,
SHA-256, and its bytes in DIR/inbox/<n>-<k>.bin).

DIR/plan.json, when present, is a list of what to do with the next messages, one entry taken per
message: "accept", [code, "text"] to answer the end of the data with that reply instead, or "drop" to
close the connection without answering (the message is then not kept). --auth makes a login required.
With --cert and --key, STARTTLS is offered (required before a login); --implicit-tls speaks TLS from the
first byte instead. --make-certificates makes DIR/ca.pem, a test authority of its own, and a certificate for
127.0.0.1 signed by it (DIR/cert.pem, DIR/key.pem) with the openssl tool, and serves that. --auth-file reads
USER:PASSWORD from a UTF-8 file, --output writes what it prints into FILE (for a caller that cannot take
its output, such as a Windows test program under Wine, which starts this Linux process detached).

It ends when DIR/stop appears or DIR is removed: it stops listening, writes DIR/stopped, and exits at once,
dropping the connections it holds.
"""
import argparse
import asyncio
import email
import email.policy
import hashlib
import json
import os
import ssl
import subprocess
import sys

from aiosmtpd.smtp import SMTP, AuthResult


def write_atomic(path, data):
    temporary = path + ".new"
    with open(temporary, "wb") as f:
        f.write(data)
    os.replace(temporary, path)


def describe(raw):
    message = email.message_from_bytes(raw, policy=email.policy.default)
    headers = {}
    header_defects = []
    for name in ("From", "To", "Cc", "Reply-To", "Subject", "Date", "Message-ID", "MIME-Version"):
        value = message[name]
        if value is None:
            continue
        headers[name] = str(value)
        header_defects += [type(d).__name__ for d in value.defects]
    body = message.get_body(preferencelist=("plain",))
    return message, {
        "headers": headers,
        "raw_headers": [[k, v] for k, v in message.raw_items()],
        "defects": [type(d).__name__ for d in message.defects] + header_defects,
        "content_type": message.get_content_type(),
        "text": body.get_content() if body is not None else None,
        "text_charset": body.get_content_charset() if body is not None else None,
    }


class Handler:
    def __init__(self, folder):
        self.folder = folder
        self.inbox = os.path.join(folder, "inbox")
        os.makedirs(self.inbox, exist_ok=True)
        self.count = 0

    def next_action(self):
        path = os.path.join(self.folder, "plan.json")
        try:
            with open(path) as f:
                plan = json.load(f)
        except (OSError, ValueError):
            return "accept"
        if not plan:
            return "accept"
        action = plan.pop(0)
        write_atomic(path, json.dumps(plan).encode())
        return action

    async def handle_DATA(self, server, session, envelope):
        action = self.next_action()
        if action == "drop":
            server.transport.close()
            return "421 dropped"
        if isinstance(action, list):
            return "%d %s" % (action[0], action[1])
        self.count += 1
        stem = os.path.join(self.inbox, "%04d" % self.count)
        raw = envelope.original_content or envelope.content
        message, summary = describe(raw)
        attachments = []
        for k, part in enumerate(message.iter_attachments()):
            data = part.get_content()
            if isinstance(data, str):
                data = data.encode()
            path = "%s-%d.bin" % (stem, k)
            write_atomic(path, data)
            attachments.append({
                "filename": part.get_filename(),
                "content_type": part.get_content_type(),
                "size": len(data),
                "sha256": hashlib.sha256(data).hexdigest(),
                "path": path,
            })
        summary.update({
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "helo": session.host_name,
            "authenticated": bool(session.authenticated),
            "tls": server.transport.get_extra_info("ssl_object") is not None,
            "attachments": attachments,
        })
        write_atomic(stem + ".eml", raw)
        write_atomic(stem + ".json", json.dumps(summary, ensure_ascii=False).encode())
        return "250 2.0.0 Ok: queued as %04d" % self.count


def make_certificates(folder):
    def run(*args):
        subprocess.run(["openssl", *args], check=True, cwd=folder,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run("req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Quorvex-Test-CA")
    run("req", *ec, "-keyout", "key.pem", "-out", "server.csr", "-subj", "/CN=127.0.0.1")
    with open(os.path.join(folder, "san.ext"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n")
    run("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
        "-out", "cert.pem", "-days", "2", "-extfile", "san.ext")
    return os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")


async def stop_when_asked(server, folder):
    stop = os.path.join(folder, "stop")
    while os.path.isdir(folder) and not os.path.exists(stop):
        await asyncio.sleep(0.05)
    server.close()
    try:
        open(os.path.join(folder, "stopped"), "w").close()
    except OSError:
        pass
    os._exit(0)


def authenticator(user, password):
    def check(server, session, envelope, mechanism, auth_data):
        ok = auth_data.login == user.encode() and auth_data.password == password.encode()
        # Not "handled": the server answers a refusal with its own 535 reply.
        return AuthResult(success=ok, handled=False)

    return check


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("--auth")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--implicit-tls", action="store_true")
    parser.add_argument("--auth-file")
    parser.add_argument("--make-certificates", action="store_true")
    parser.add_argument("--output")
    args = parser.parse_args()
    if args.output:
        output = open(args.output, "w")
        os.dup2(output.fileno(), 1)
        os.dup2(output.fileno(), 2)
    if args.auth_file:
        with open(args.auth_file, encoding="utf-8") as f:
            args.auth = f.read()
    if args.make_certificates:
        args.cert, args.key = make_certificates(args.folder)

    handler = Handler(args.folder)
    context = None
    if args.cert:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)
    options = {"hostname": "smtp.double.test", "decode_data": False, "data_size_limit": 64 * 1024 * 1024}
    if args.auth:
        user, password = args.auth.split(":", 1)
        options.update(authenticator=authenticator(user, password), auth_required=True,
                       auth_require_tls=context is not None and not args.implicit_tls)
    if context is not None and not args.implicit_tls:
        options.update(tls_context=context, require_starttls=True)

    loop = asyncio.get_running_loop()
    server = await loop.create_server(lambda: SMTP(handler, **options), "127.0.0.1", 0,
                                      ssl=context if args.implicit_tls else None)
    print("listening %d" % server.sockets[0].getsockname()[1], flush=True)
    stopping = asyncio.create_task(stop_when_asked(server, args.folder))
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        sys.exit(0)
