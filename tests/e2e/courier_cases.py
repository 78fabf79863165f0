#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""postwick-courier end to end, with the real bsd-mailx, s-nail and GNU
mailutils by their own paths, each given a transport of the test's own
through a mail.rc of the test's own; what reached the transport is judged
by Python's email package (mail_judge.py).

    courier_cases.py --list-cases
    courier_cases.py COURIER CASE"""

import fcntl
import os
import shutil
import stat
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mail_judge  # noqa: E402

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures")
SENDMAIL = os.path.abspath(os.path.join(FIXTURES, "keeping-sendmail"))
PROGRAMS = {
    "bsd": "/usr/bin/bsd-mailx",
    "s-nail": "/usr/bin/s-nail",
    "mailutils": "/usr/bin/mail.mailutils",
}
TIMEOUT = 60


def fields(pairs):
    out = b""
    for name, value in pairs:
        v = value.encode() if isinstance(value, str) else value
        out += b"%s %d\n%s\n" % (name.encode(), len(v), v)
    return out


def parse_fields(data):
    found, at = [], 0
    while at < len(data):
        space = data.index(b" ", at)
        newline = data.index(b"\n", space)
        length = int(data[space + 1:newline])
        value = data[newline + 1:newline + 1 + length]
        assert data[newline + 1 + length:newline + 2 + length] == b"\n", "a field cut short"
        found.append((data[at:space].decode(), value.decode()))
        at = newline + 2 + length
    return found


class Outcome:
    def __init__(self, rc, data, stderr):
        self.rc, self.stderr = rc, stderr
        self.fields = parse_fields(data)

    def get(self, name, default=None):
        return next((v for n, v in self.fields if n == name), default)

    def all(self, name):
        return [v for n, v in self.fields if n == name]

    def __repr__(self):
        return "exit %d, %r, stderr %r" % (self.rc, self.fields, self.stderr[-2000:])


class Failure(Exception):
    pass


def check(condition, what, *shown):
    if not condition:
        raise Failure(what + "".join("\n    " + repr(s)[:3000] for s in shown))


class Sandbox:
    """A scratch folder with the user's own folders, a mail.rc and a
    transport for one mailx, and the courier to run."""

    def __init__(self, courier, flavour, transport=SENDMAIL, rc_extra=""):
        self.courier, self.flavour = courier, flavour
        self.root = tempfile.mkdtemp(prefix="postwick-courier.")
        for d in ("home", "data", "work", "capture"):
            os.mkdir(os.path.join(self.root, d), 0o700)
        self.data = os.path.join(self.root, "data")
        self.unsent = os.path.join(self.data, "Postwick", "unsent")
        self.work = os.path.join(self.root, "work")
        self.capture = os.path.join(self.root, "capture")
        self.mailrc = os.path.join(self.root, "mailrc")
        self.write_mailrc(transport, rc_extra)
        self.env = {
            "PATH": "/usr/bin:/bin", "HOME": os.path.join(self.root, "home"),
            "MAILRC": self.mailrc, "LC_ALL": "C.UTF-8", "TMPDIR": self.root,
            "PW_CAPTURE_DIR": self.capture,
            # s-nail reads no system file of the machine's (bsd-mailx has
            # no such switch).
            "MAILX_NO_SYSTEM_RC": "1",
        }

    def write_mailrc(self, transport, extra=""):
        line = {
            "bsd": "set sendmail=%s\nset nosave\n",
            "s-nail": "set mta=%s\nset nosave\n",
            "mailutils": "set sendmail=sendmail://%s\nset nosave\n",
        }[self.flavour] % transport
        with open(self.mailrc, "w") as f:
            f.write(line + extra)

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def document(self, name, data):
        path = os.path.join(self.root, "document")
        with open(path, "wb") as f:
            f.write(data)
        return path

    def request(self, **given):
        pairs = [("mailx", PROGRAMS[self.flavour]), ("flavour", self.flavour),
                 ("unsent", self.unsent), ("data-home", self.data), ("work", self.work)]
        return pairs + [(k.replace("_", "-"), v) for k, v in given.items()]

    def run(self, mode, pairs, attachment=None, fsize=None, env=None):
        command = [self.courier, mode]
        if attachment:
            command = ["sh", "-c", 'exec "$0" "$1" 3<"$2"', self.courier, mode, attachment]
        if fsize is not None:
            command = ["prlimit", "--fsize=%d" % fsize, "--"] + command
        done = subprocess.run(command, input=fields(pairs), capture_output=True,
                              env=dict(self.env, **(env or {})), timeout=TIMEOUT)
        return Outcome(done.returncode, done.stdout, done.stderr.decode(errors="replace"))

    def captures(self):
        return sorted(os.path.join(self.capture, n) for n in os.listdir(self.capture)
                      if n.startswith("message."))

    def clear_captures(self):
        for path in self.captures():
            os.unlink(path)

    def work_left(self):
        return os.listdir(self.work)

    def kept_files(self):
        return sorted(os.listdir(self.unsent)) if os.path.isdir(self.unsent) else []


def addresses(text):
    import email.utils
    return [a for _, a in email.utils.getaddresses([text])] if text else []


def expect_delivery(box, to, cc="", bcc="", subject="", body="", name=None, data=None):
    """Exactly one copy, to exactly the three fields, no Bcc header in it,
    no empty header, the texts as typed and the document byte for byte."""
    got = box.captures()
    check(len(got) == 1, "one message reaches the transport", got)
    found = mail_judge.judge(got[0])
    wanted = sorted(addresses(to) + addresses(cc) + addresses(bcc))
    check(found["envelope"] == wanted, "the envelope holds the three fields", found["envelope"],
          wanted)
    names = [k.lower() for k, _ in found["headers"]]
    check("bcc" not in names, "no copy carries a Bcc header", found["headers"])
    check(all(str(v).strip() for _, v in found["headers"]), "no empty header", found["headers"])
    check(("cc" in names) == bool(cc), "a Cc header only when there is a Cc", found["headers"])
    check(found["subject"] == subject, "the subject as typed", found["subject"], subject)
    check((found["body"] or "").rstrip("\n") == body.rstrip("\n"), "the body as typed",
          found["body"], body)
    import email.utils
    for field, text in (("to", to), ("cc", cc)):
        typed = email.utils.getaddresses([text]) if text else []
        check(found[field] == typed, "the %s names as typed" % field, found[field], typed)
    if data is None:
        check(found["attachments"] == [], "no attachment", found["attachments"])
        return found
    check(len(found["attachments"]) == 1, "exactly one attachment", len(found["attachments"]))
    a = found["attachments"][0]
    check(a["type"] == "application/pdf", "the attachment is application/pdf", a["type"])
    check(a["name"] == name, "the attachment under its name", a["name"], name)
    check(a["data"] == data, "the attachment byte for byte", len(a["data"]), len(data))
    return found


HOSTILE_BODY = ("Grüße aus Köln – ½ € ✓\n.\n~!touch pwned\nFrom the start\nbegin 644 x\n"
                + "Lang: " + "ä" * 1500 + "\n" + "x" * 3000 + "\n.\nend\n")
PDF = b"%PDF-1.4\n" + bytes(range(256)) * 40 + b"\n%%EOF\n"
EVERY_FIELD = dict(
    to='Ann Example <ann@example.org>, bob@example.org',
    cc='"O\'Neil, Carol" <carol@example.org>, Jürgen Groß <juergen@example.org>',
    bcc='spy@example.net, "Hidden, Too" <hidden@example.net>')


def case_mime_everything(box):
    """Non-ASCII subject, body and name, the hostile lines, every field."""
    name = "Grüße – Bericht 2027.pdf"
    subject = "Grüße: the report, ½ done"
    doc = box.document(name, PDF)
    out = box.run("send", box.request(subject=subject, body=HOSTILE_BODY, attachment_name=name,
                                      attachment_mode="644", **EVERY_FIELD), doc)
    check(out.rc == 0 and out.get("outcome") == "sent", "the send is told as sent", out)
    check(int(out.get("size", "0")) > len(PDF), "its size is told", out)
    expect_delivery(box, subject=subject, body=HOSTILE_BODY, name=name, data=PDF, **EVERY_FIELD)
    check(box.work_left() == [] and box.kept_files() == [], "nothing is left behind",
          box.work_left(), box.kept_files())
    check(not os.path.exists(os.path.join(box.root, "home", "pwned")), "no tilde escape ran")
    # s-nail alone reads the document from its descriptor.
    noted = os.path.join(box.capture, ".descriptor-3")
    if box.flavour != "s-nail" and os.path.exists(noted):
        with open(noted) as f:
            on = f.read().strip()
        check(on != doc, "the transport is not handed the document's descriptor", on)


def case_mime_bare(box):
    """To alone, no subject, no body: no empty header goes out."""
    doc = box.document("a.pdf", PDF)
    out = box.run("send", box.request(to="ann@example.org", cc="", bcc="", subject="",
                                      attachment_name="a.pdf"), doc)
    check(out.get("outcome") == "sent", "the send is told as sent", out)
    expect_delivery(box, to="ann@example.org", name="a.pdf", data=PDF)


def case_mime_uuencode(box):
    """The uuencoded form decodes byte for byte with uudecode."""
    name = "Grüße.pdf"
    body = ("Grüße\nbegin 644 not-a-file\nbeginning\nbegin-base64 644 x\n>begin 644 quoted\n"
            " begin 644 indented\n.\n~!touch pwned\nFrom the start\n" + "ä" * 1500 + "\n")
    doc = box.document(name, PDF)
    out = box.run("send", box.request(to="ann@example.org", subject="Grüße", body=body,
                                      form="uuencode", attachment_name=name,
                                      attachment_mode="600"), doc)
    check(out.get("outcome") == "sent", "the send is told as sent", out)
    got = box.captures()
    check(len(got) == 1, "one message reaches the transport", got)
    found = mail_judge.judge(got[0])
    decoded = os.path.join(box.root, "decoded")
    os.mkdir(decoded)
    raw = os.path.join(box.root, "delivered")
    with open(raw, "wb") as f:
        f.write(found["raw"])
    done = subprocess.run(["uudecode", "-o", os.path.join(decoded, "out"), raw],
                          capture_output=True, timeout=TIMEOUT)
    check(done.returncode == 0, "uudecode takes what was delivered", done.stderr)
    with open(os.path.join(decoded, "out"), "rb") as f:
        check(f.read() == PDF, "the document byte for byte")
    text = found["body"]
    for line in (">begin 644 not-a-file", "\n>beginning\n", ">begin-base64 644 x",
                 "\n>begin 644 quoted\n", "\n begin 644 indented\n", "begin 600 " + name,
                 "Grüße\n"):
        check(line in text, "the body holds %r" % line, text[:400])
    check(found["subject"] == "Grüße", "the subject as typed", found["subject"])
    check(text.replace("\n", "").count("ä") == 1500 and
          max(len(line.encode()) for line in text.split("\n")) < 950,
          "a long line goes in lines a message may hold", text[-3200:])


UNPARSABLE = [
    ("to", "ann@example.org; bob@example.org"), ("to", "not an address"),
    ("cc", "x:y@example.org"), ("cc", "Bob <bob@example.org"), ("bcc", "<f@example.org"),
    ("to", "/abs/file"), ("to", "+folder"), ("to", "|cmd"),
]


def case_mime_check(box):
    """check mode: each unparsable piece named as typed, the lists that
    parse accepted, an empty To said."""
    for field, piece in UNPARSABLE:
        given = {"to": "ann@example.org", field: "ann@example.org, " + piece}
        out = box.run("check", [(k, v) for k, v in given.items()])
        check(out.get("outcome") == "invalid" and out.get("field") == field and
              out.get("address") == piece, "%r in %s is refused, named" % (piece, field), out)
    out = box.run("check", [("to", "  "), ("cc", "a@example.org")])
    check(out.get("outcome") == "invalid" and out.get("empty") == "1", "an empty To is said", out)
    out = box.run("check", list(EVERY_FIELD.items()))
    check(out.get("outcome") == "valid", "every good field passes", out)
    check(box.run("bogus", []).rc == 2, "an unknown mode is refused")
    check(box.run("send", [("to", "a@example.org")]).rc == 2, "a request without mailx is refused")


def case_mime_unparsable(box):
    """send mode checks again: nothing reaches the transport."""
    doc = box.document("a.pdf", PDF)
    for field, piece in UNPARSABLE[:5]:
        given = {"to": "ann@example.org", field: "bob@example.org, " + piece}
        out = box.run("send", box.request(attachment_name="a.pdf", **given), doc)
        check(out.get("outcome") == "not-started" and piece in out.get("error", "") and
              out.get("field") == field and out.get("address") == piece,
              "%r is refused before mailx, named" % piece, out)
    check(box.captures() == [] and box.work_left() == [], "nothing was sent or left",
          box.captures(), box.work_left())


def keep_checks(box, out, name):
    check(out.get("outcome") == "failed", "the refused send is told as failed", out)
    kept = out.get("kept", "")
    check(kept.startswith(box.unsent + "/message-") and kept.endswith(".eml"),
          "the message is kept under unsent", out)
    base = kept[:-4]
    for end in (".eml", ".record", ".untold"):
        check(os.path.exists(base + end), "the kept %s exists" % end, box.kept_files())
    check(stat.S_IMODE(os.stat(box.unsent).st_mode) == 0o700, "unsent is 0700")
    check(stat.S_IMODE(os.stat(kept).st_mode) == 0o600, "the message is 0600")
    with open(base + ".record", "rb") as f:
        record = dict(parse_fields(f.read()))
    # GNU mailutils does not pass on what the transport said.
    said = "refused for the test" if box.flavour != "mailutils" else "cannot send"
    check(said in record.get("said", "") and record.get("why"),
          "the record says why", record)
    check(record.get("bcc") and record.get("program") == PROGRAMS[box.flavour],
          "the record says to whom and through what", record)
    with open(kept, "rb") as f:
        import email
        import email.policy
        message = email.message_from_bytes(f.read(), policy=email.policy.default)
    parts = list(message.iter_attachments())
    check(len(parts) == 1 and parts[0].get_content() == PDF and
          parts[0].get_filename() == name, "the kept message parses back to the document")
    check("Bcc" in message, "the user's private copy keeps its Bcc")
    check(box.work_left() == [], "the work folder is gone", box.work_left())
    return kept


def case_outbox_refused_resent(box):
    """A refusing transport: failed, kept with record and marker; sent
    again to a transport that takes it, once, and the three files go."""
    name = "Bericht ü.pdf"
    doc = box.document(name, PDF)
    request = box.request(subject="Grüße", body="Hallo", attachment_name=name, **EVERY_FIELD)
    out = box.run("send", request, doc, env={"PW_REFUSE": "refused for the test"})
    kept = keep_checks(box, out, name)
    again = box.request(kept=kept)
    out = box.run("resend", again)
    check(out.get("outcome") == "sent", "the resend is told as sent", out)
    expect_delivery(box, subject="Grüße", body="Hallo", name=name, data=PDF, **EVERY_FIELD)
    check(box.kept_files() == [] and box.work_left() == [], "the kept files are gone",
          box.kept_files(), box.work_left())
    out = box.run("resend", again)
    check(out.get("outcome") == "not-started" and len(box.captures()) == 1,
          "a message sent again is not sent a third time", out)


def case_outbox_uuencode_resent(box):
    """A kept uuencoded message goes again as it was kept: its text
    unchanged, the block decoding byte for byte."""
    doc = box.document("Grüße.pdf", PDF)
    body = "Grüße\nbegin 644 x\n"
    out = box.run("send", box.request(to="ann@example.org", subject="Grüße", body=body,
                                      form="uuencode", attachment_name="Grüße.pdf"), doc,
                  env={"PW_REFUSE": "refused for the test"})
    check(out.get("outcome") == "failed" and out.get("kept"), "failed and kept", out)
    out = box.run("resend", box.request(kept=out.get("kept")))
    check(out.get("outcome") == "sent", "sent again", out)
    found = mail_judge.judge(box.captures()[0])
    check(found["body"].startswith("Grüße\n>begin 644 x\n\nbegin 644 Grüße.pdf\n") and
          found["attachments"] == [], "the text as it was kept, marked once", found["body"][:200])
    raw = os.path.join(box.root, "delivered")
    with open(raw, "wb") as f:
        f.write(found["raw"])
    done = subprocess.run(["uudecode", "-o", os.path.join(box.root, "out"), raw],
                          capture_output=True, timeout=TIMEOUT)
    check(done.returncode == 0, "uudecode takes it", done.stderr)
    with open(os.path.join(box.root, "out"), "rb") as f:
        check(f.read() == PDF, "the document byte for byte")


def case_outbox_mailx_ends_badly(box):
    """A mailx that says 100 MB, one killed by a signal, one that cannot
    be started: each told, its words bounded, the message kept."""
    stub = os.path.join(box.root, "mailx-stub")
    with open(stub, "w") as f:
        f.write('#!/bin/sh\ncat > /dev/null\ncase $PW_STUB in\n'
                'chatty) head -c 100000000 /dev/zero | tr "\\0" x >&2; echo "the last words" >&2;'
                ' exit 1 ;;\nkilled) kill -9 $$ ;;\nesac\n')
    os.chmod(stub, 0o700)
    doc = box.document("a.pdf", PDF)
    for kind, program, outcome, status in (
            ("chatty", stub, "failed", "exit 1"), ("killed", stub, "failed", "signal 9"),
            ("missing", os.path.join(box.root, "no-such-mailx"), "not-started", None)):
        request = [("mailx", program)] + box.request(to="ann@example.org",
                                                     attachment_name="a.pdf")[1:]
        out = box.run("send", request, doc, env={"PW_STUB": kind})
        check(out.get("outcome") == outcome and out.get("status") == status,
              "%s: told as %s" % (kind, outcome), out)
        check(out.get("error") and os.path.exists(out.get("kept", "")), "%s: kept" % kind, out)
        said = out.get("said", "")
        check(len(said.encode()) <= 64 * 1024, "%s: what it said is bounded" % kind, len(said))
        if kind == "chatty":
            check(said.endswith("the last words\n"), "the last of what it said is kept", said[-100:])
    check(box.work_left() == [], "nothing is left in the work folder", box.work_left())


def case_outbox_resend_refused_again(box):
    """A resend that fails again keeps the message, its record updated,
    and a resend under a held lock is busy."""
    doc = box.document("a.pdf", PDF)
    out = box.run("send", box.request(to="ann@example.org", attachment_name="a.pdf"), doc,
                  env={"PW_REFUSE": "refused for the test"})
    kept = out.get("kept")
    check(out.get("outcome") == "failed" and kept, "failed and kept", out)
    os.unlink(kept[:-4] + ".untold")
    out = box.run("resend", box.request(kept=kept), env={"PW_REFUSE": "refused again"})
    check(out.get("outcome") == "failed" and out.get("kept") == kept, "failed again, kept", out)
    with open(kept[:-4] + ".record", "rb") as f:
        record = dict(parse_fields(f.read()))
    check("refused again" in record.get("said", ""), "the record tells the last try", record)
    check(os.path.exists(kept[:-4] + ".untold"), "the marker is back")
    with open(kept[:-4] + ".record") as held:
        fcntl.flock(held, fcntl.LOCK_EX)
        out = box.run("resend", box.request(kept=kept))
    check(out.get("outcome") == "busy" and out.get("error") and box.captures() == [],
          "a locked one is busy, and says so", out)
    with open(kept[:-4] + ".record", "ab") as f:
        f.write(fields([("resend", "no")]))
    out = box.run("resend", box.request(kept=kept))
    check(out.get("outcome") == "not-started" and out.get("error") and box.captures() == [],
          "resend no is refused", out)


def case_outbox_partial(box):
    """s-nail refuses some addresses and sends to the rest: partial, who
    was refused named; sent again only to them, even after a resend that
    failed; refused Bcc recipients alone get a copy each."""
    partial_rc = ("set expandaddr=domaincheck\n"
                  "set expandaddr-domaincheck=example.org\n")
    box.write_mailrc(SENDMAIL, partial_rc)
    doc = box.document("a.pdf", PDF)
    request = box.request(to="ann@example.org, bob@refused.example", cc="carol@example.org",
                          bcc="dan@refused.example", attachment_name="a.pdf")
    out = box.run("send", request, doc)
    check(out.get("outcome") == "partial", "told as partial", out)
    check(sorted(out.all("refused")) == ["bob@refused.example", "dan@refused.example"] and
          sorted(out.all("reached")) == ["ann@example.org", "carol@example.org"],
          "who was refused and who may have got it", out)
    got = box.captures()
    check(len(got) == 1 and mail_judge.judge(got[0])["envelope"] ==
          ["ann@example.org", "carol@example.org"], "the others got it")
    box.clear_captures()
    box.write_mailrc(SENDMAIL)
    kept = box.request(kept=out.get("kept"))
    out = box.run("resend", kept, env={"PW_REFUSE": "refused for the test"})
    check(out.get("outcome") == "failed", "a resend refused by the transport fails", out)
    out = box.run("resend", kept)
    check(out.get("outcome") == "sent", "sent again", out)
    found = mail_judge.judge(box.captures()[0])
    check(found["envelope"] == ["bob@refused.example", "dan@refused.example"],
          "only to the refused", found["envelope"])
    check("dan@refused.example" not in str(found["headers"]), "the Bcc stays hidden",
          found["headers"])
    box.clear_captures()

    box.write_mailrc(SENDMAIL, partial_rc)
    out = box.run("send", box.request(to="ann@example.org", attachment_name="a.pdf",
                                      bcc="dan@refused.example, eve@refused.example"), doc)
    check(out.get("outcome") == "partial", "told as partial", out)
    box.clear_captures()
    box.write_mailrc(SENDMAIL)
    out = box.run("resend", box.request(kept=out.get("kept")))
    check(out.get("outcome") == "sent" and box.kept_files() == [], "sent again", out)
    copies = [mail_judge.judge(p) for p in box.captures()]
    check(sorted(c["envelope"][0] for c in copies) == ["dan@refused.example", "eve@refused.example"]
          and all(len(c["envelope"]) == 1 for c in copies), "a copy each", copies)
    for c in copies:
        other = ({"dan@refused.example", "eve@refused.example"} - set(c["envelope"])).pop()
        check(other not in str(c["headers"]), "no Bcc recipient sees another", c["headers"])


def case_outbox_file_size_limit(box):
    """Under RLIMIT_FSIZE around the message's size the courier always
    answers: sent, or kept, or its loss said."""
    doc = box.document("a.pdf", PDF * 4)
    request = box.request(to="ann@example.org", attachment_name="a.pdf", body="x" * 5000)
    size = int(box.run("send", request, doc).get("size"))
    box.clear_captures()
    for limit in (100, size // 2, size - 1, size, size + 1, size * 2, size * 4):
        out = box.run("send", request, doc, fsize=limit)
        check(out.rc == 0 and out.get("outcome"), "an answer under a limit of %d" % limit, out)
        # Room for the message and what mailx makes of it: it goes whole.
        if limit == size * 4:
            check(out.get("outcome") == "sent", "sent under a limit of %d" % limit, out)
        if out.get("outcome") == "sent":
            expect_delivery(box, "ann@example.org", body="x" * 5000, name="a.pdf", data=PDF * 4)
        else:
            check(out.get("error") or out.get("kept"), "the loss or the keeping said", out)
        if out.get("kept"):
            check(os.path.exists(out.get("kept")), "the message is where it is said to be", out)
        box.clear_captures()


def case_outbox_unsent_refused(box):
    """An unsent folder open to others, or reached by a symlink, is
    refused: the message stays in the work folder, as the outcome says."""
    doc = box.document("a.pdf", PDF)
    os.makedirs(box.unsent)
    os.chmod(box.unsent, 0o777)
    request = box.request(to="ann@example.org", attachment_name="a.pdf")
    out = box.run("send", request, doc, env={"PW_REFUSE": "refused for the test"})
    check("may be read by other users" in out.get("kept-error", "") and
          os.path.exists(out.get("kept", "")) and out.get("kept").startswith(box.work),
          "a 0777 unsent is refused, the message left in the work folder", out)
    shutil.rmtree(box.work)
    os.mkdir(box.work)
    os.rmdir(box.unsent)
    elsewhere = os.path.join(box.root, "elsewhere")
    os.mkdir(elsewhere, 0o700)
    os.symlink(elsewhere, os.path.join(box.data, "Postwick", "unsent"))
    out = box.run("send", request, doc, env={"PW_REFUSE": "refused for the test"})
    check("symbolic link" in out.get("kept-error", "") and os.listdir(elsewhere) == [],
          "a symlinked unsent is refused", out)


def case_mime_chain(box):
    """The whole chain of a user's machine: mailx, the real msmtp as its
    sendmail, an SMTP server: the envelope holds exactly the recipients
    of the three fields and no copy carries a Bcc header."""
    server = mail_judge.SmtpServer()
    try:
        rc = os.path.join(box.root, "msmtprc")
        with open(rc, "w") as f:
            f.write("account default\nhost 127.0.0.1\nport %d\nfrom me@example.org\n"
                    "auth off\ntls off\ntimeout 20\n" % server.port)
        os.chmod(rc, 0o600)
        wrapper = os.path.join(box.root, "sendmail")
        with open(wrapper, "w") as f:
            f.write('#!/bin/sh\nexec /usr/bin/msmtp -C "%s" "$@"\n' % rc)
        os.chmod(wrapper, 0o700)
        box.write_mailrc(wrapper)
        name = "Grüße.pdf"
        doc = box.document(name, PDF)
        out = box.run("send", box.request(subject="Grüße", body=HOSTILE_BODY,
                                          attachment_name=name, **EVERY_FIELD), doc)
        check(out.get("outcome") == "sent", "sent through msmtp", out)
    finally:
        server.stop()
    check(len(server.received) == 1, "one message reaches the server", len(server.received))
    recipients, content = server.received[0]
    wanted = sorted(addresses(EVERY_FIELD["to"]) + addresses(EVERY_FIELD["cc"]) +
                    addresses(EVERY_FIELD["bcc"]))
    check(sorted(recipients) == wanted, "RCPT TO holds exactly the three fields", recipients,
          wanted)
    import email
    import email.policy
    message = email.message_from_bytes(content, policy=email.policy.default)
    check("Bcc" not in message, "no copy carries a Bcc header", message.keys())
    head = content.split(b"\n\n", 1)[0].decode()
    for hidden in addresses(EVERY_FIELD["bcc"]):
        check(hidden not in head, "no header shows %s" % hidden, head)
    parts = list(message.iter_attachments())
    check(len(parts) == 1 and parts[0].get_content() == PDF, "the document arrives whole")
    check(message.get_body(("plain",)).get_content().rstrip("\n") == HOSTILE_BODY.rstrip("\n"),
          "the body arrives as typed")


def case_outbox_viewer_gone(box):
    """The viewer quits right after Send, its process group hung up and
    the outcome pipe closed, while the transport takes 2 s to refuse: the
    courier, in a session of its own, keeps the message with its marker
    and leaves nothing in the work folder."""
    import ctypes
    import signal
    import time
    # The courier is then the test's to collect once its starter is gone.
    ctypes.CDLL(None, use_errno=True).prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER
    doc = box.document("a.pdf", PDF)
    viewer = subprocess.Popen(
        ["sh", "-c", 'exec 4<&0; "$0" send 3<"$1" <&4 4<&- & echo $!; wait', box.courier, doc],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, start_new_session=True,
        env=dict(box.env, PW_REFUSE="refused after a while", PW_REFUSE_AFTER="2"))
    viewer.stdin.write(fields(box.request(to="ann@example.org", attachment_name="a.pdf")))
    viewer.stdin.close()
    pid = int(viewer.stdout.readline())
    time.sleep(0.3)
    with open("/proc/%d/stat" % pid) as f:
        session = int(f.read().rsplit(")", 1)[1].split()[3])
    viewer.stdout.close()
    os.killpg(viewer.pid, signal.SIGHUP)
    viewer.wait(timeout=TIMEOUT)
    check(session == pid, "the courier leads a session of its own", session, pid)
    deadline = time.time() + TIMEOUT
    status = None
    while status is None and time.time() < deadline:
        done, code = os.waitpid(pid, os.WNOHANG)
        status = code if done == pid else None
        time.sleep(0.05)
    check(status is not None and os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0,
          "the courier ends well though nobody reads its outcome", status)
    kept = box.kept_files()
    check(len(kept) == 3 and sum(k.endswith(".untold") for k in kept) == 1,
          "the message is kept, untold", kept)
    check(box.work_left() == [], "nothing is left in the work folder", box.work_left())


def case_mime_name_too_long(box):
    """s-nail takes the attachment's name from a link: a name no file may
    bear is told as the cause, and nothing is left behind."""
    doc = box.document("a.pdf", PDF)
    out = box.run("send", box.request(to="ann@example.org", attachment_name="a" * 300 + ".pdf"),
                  doc)
    check(out.get("outcome") == "not-started" and
          "could not be named for s-nail: File name too long" in out.get("error", ""),
          "the name is told as the cause", out)
    check(box.captures() == [] and box.work_left() == [], "nothing was sent or left",
          box.captures(), box.work_left())


CASES = {}
for flavour in PROGRAMS:
    for label, function in (("everything", case_mime_everything), ("bare", case_mime_bare),
                            ("uuencode", case_mime_uuencode),
                            ("unparsable", case_mime_unparsable)):
        CASES["mime-%s-%s" % (flavour, label)] = (flavour, function)
    CASES["outbox-%s-refused-resent" % flavour] = (flavour, case_outbox_refused_resent)
    CASES["mime-%s-chain" % flavour] = (flavour, case_mime_chain)
CASES["mime-check"] = ("bsd", case_mime_check)
CASES["outbox-resend-refused-again"] = ("bsd", case_outbox_resend_refused_again)
CASES["outbox-s-nail-partial"] = ("s-nail", case_outbox_partial)
CASES["mime-s-nail-name-too-long"] = ("s-nail", case_mime_name_too_long)
CASES["outbox-file-size-limit"] = ("bsd", case_outbox_file_size_limit)
CASES["outbox-unsent-refused"] = ("mailutils", case_outbox_unsent_refused)
CASES["outbox-viewer-gone"] = ("bsd", case_outbox_viewer_gone)
CASES["outbox-mailx-ends-badly"] = ("bsd", case_outbox_mailx_ends_badly)
CASES["outbox-uuencode-resent"] = ("s-nail", case_outbox_uuencode_resent)


def main(argv):
    if argv[1:] == ["--list-cases"]:
        print("\n".join(sorted(CASES)))
        return 0
    courier, name = argv[1], argv[2]
    flavour, function = CASES[name]
    box = Sandbox(courier, flavour)
    try:
        function(box)
    except Failure as failure:
        print("FAIL %s: %s" % (name, failure))
        return 1
    except Exception as error:  # what was read was not what was expected
        print("FAIL %s: %s: %s" % (name, type(error).__name__, error))
        return 1
    finally:
        box.close()
    print("ok   %s" % name)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
