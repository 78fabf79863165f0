#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""What reached a transport, read as a recipient would: the envelope the
transport was given and the copy it delivers, parsed by Python's email
package. Files are those of tests/fixtures/keeping-sendmail: the number of
arguments on a line, each argument and a NUL, then the message.

Messages may also come from an SMTP server of the test's own (SmtpServer),
each kept as N.rcpt (the envelope's recipients, a line each) and N.eml.

As a program: mail_judge.py FILE prints what it found, as JSON;
mail_judge.py --serve DIR runs an SMTP server on 127.0.0.1 until it is
ended, writes its port to DIR/port and keeps what it is given in DIR;
mail_judge.py --fields MESSAGE OUT prints the fields of a message as
print_fields says."""

import email
import email.policy
import email.utils
import json
import os
import sys


def read_capture(path):
    with open(path, "rb") as f:
        data = f.read()
    count, rest = data.split(b"\n", 1)
    args = []
    for _ in range(int(count)):
        word, rest = rest.split(b"\0", 1)
        args.append(word.decode())
    return args, rest


def envelope_and_copy(args, raw):
    """A sendmail given -t takes the recipients of To, Cc and Bcc and
    delivers the message without its Bcc, as sendmail(8) does; otherwise
    the recipients are its words that are no options."""
    message = email.message_from_bytes(raw, policy=email.policy.default)
    recipients = []
    if "-t" in args:
        for field in ("To", "Cc", "Bcc"):
            recipients += [a for _, a in email.utils.getaddresses(message.get_all(field, []))]
        lines = raw.split(b"\n\n", 1)
        head = [h for h in lines[0].split(b"\n")]
        kept, skipping = [], False
        for h in head:
            if h[:1] in (b" ", b"\t"):
                if not skipping:
                    kept.append(h)
                continue
            skipping = h.lower().startswith(b"bcc:")
            if not skipping:
                kept.append(h)
        raw = b"\n".join(kept) + b"\n\n" + (lines[1] if len(lines) > 1 else b"")
    else:
        words, skip = [], False
        for i, a in enumerate(args):
            if skip:
                skip = False
            elif a == "--":
                words += args[i + 1:]
                break
            elif a in ("-f", "-F", "-r"):
                skip = True
            elif not a.startswith("-"):
                words.append(a)
        recipients = words
    return recipients, raw


def judge(path):
    """The envelope, the delivered copy's headers, body and attachments."""
    args, raw = read_capture(path)
    recipients, copy = envelope_and_copy(args, raw)
    return read_copy(recipients, copy)


def judge_kept(path):
    """What judge finds, for a message SmtpServer kept as PATH.eml."""
    with open(path + ".rcpt") as f:
        recipients = f.read().split("\n")[:-1]
    # Stored with its own line ends, as a delivery agent stores it: SMTP
    # ends every line with CR LF.
    with open(path + ".eml", "rb") as f:
        return read_copy(recipients, f.read().replace(b"\r\n", b"\n"))


def read_copy(recipients, copy):
    """What judge finds; raises ValueError for a copy that a reader could
    open only by guessing (a defect the email package found in it)."""
    message = email.message_from_bytes(copy, policy=email.policy.default)
    defects = [repr(d) for part in message.walk() for d in part.defects]
    if defects:
        raise ValueError("the message is not sound MIME: " + ", ".join(defects))
    body = message.get_body(preferencelist=("plain",))
    found = {
        "envelope": sorted(recipients),
        "headers": [(k, str(v)) for k, v in message.items()],
        "subject": str(message.get("Subject", "")),
        "body": body.get_content() if body is not None else None,
        "attachments": [],
        "raw": copy,
    }
    for field in ("To", "Cc"):
        found[field.lower()] = email.utils.getaddresses([str(v) for v in message.get_all(field, [])])
    for part in message.iter_attachments():
        found["attachments"].append({
            "type": part.get_content_type(),
            "name": part.get_filename(),
            "data": part.get_content(),
        })
    return found


class SmtpServer:
    """An SMTP server of the test's own on 127.0.0.1, keeping each
    envelope and message it is given in received, and in DIR when one is
    given."""

    def __init__(self, keep_in=None):
        import socket
        from aiosmtpd.controller import Controller
        self.received = []
        server = self

        class Handler:
            async def handle_DATA(self, smtp, session, envelope):
                server.keep(list(envelope.rcpt_tos), envelope.content)
                return "250 kept"

        self.keep_in = keep_in
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            self.port = probe.getsockname()[1]
        self.controller = Controller(Handler(), hostname="127.0.0.1", port=self.port)
        self.controller.start()

    def keep(self, recipients, content):
        self.received.append((recipients, content))
        if self.keep_in:
            name = os.path.join(self.keep_in, str(len(self.received)))
            with open(name + ".eml", "wb") as f:
                f.write(content)
            # The envelope last: a test waits for it.
            with open(name + ".rcpt.part", "w") as f:
                f.write("".join(r + "\n" for r in recipients))
            os.rename(name + ".rcpt.part", name + ".rcpt")

    def stop(self):
        self.controller.stop()


def serve(folder):
    import signal
    server = SmtpServer(folder)
    with open(os.path.join(folder, "port.part"), "w") as f:
        f.write("%d\n" % server.port)
    os.rename(os.path.join(folder, "port.part"), os.path.join(folder, "port"))
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    try:
        signal.pause()
    finally:
        server.stop()


def escaped(text):
    """As tests/fixtures/client-fields escapes a value: a backslash, a
    control byte or DEL as \\xNN."""
    import re
    return re.sub(r"[\x00-\x1f\x7f\\]", lambda m: "\\x%02X" % ord(m.group()), text)


def print_fields(path, saved):
    """A message as a sendmail was handed it, as client-fields prints a
    program's input: the names of its header lines, its To, Cc and Subject
    as a reader decodes them, each attachment's file name (and each defect
    the email package found); the first attachment is written to saved."""
    with open(path, "rb") as f:
        message = email.message_from_bytes(f.read(), policy=email.policy.default)
    print("headers=" + escaped(" ".join(message.keys())))
    for name in ("To", "Cc", "Subject"):
        if name in message:
            print("%s=%s" % (name.lower(), escaped(str(message[name]))))
    for part in message.walk():
        for defect in part.defects:
            print("defect=" + escaped(repr(defect)))
    written = False
    for part in message.iter_attachments():
        print("attachment=" + escaped(part.get_filename() or ""))
        if not written:
            with open(saved, "wb") as out:
                out.write(part.get_content())
            written = True


if __name__ == "__main__":
    if sys.argv[1] == "--serve":
        sys.exit(serve(sys.argv[2]))
    if sys.argv[1] == "--fields":
        sys.exit(print_fields(sys.argv[2], sys.argv[3]))
    result = judge(sys.argv[1])
    result.pop("raw")
    for a in result["attachments"]:
        a["data"] = len(a["data"])
    json.dump(result, sys.stdout, ensure_ascii=False, indent=1)
