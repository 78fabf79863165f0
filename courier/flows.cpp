// SPDX-License-Identifier: MIT
#include "courier/flows.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "courier/addresses.h"
#include "courier/io.h"
#include "courier/keep.h"
#include "courier/mailx.h"
#include "courier/message.h"

namespace courier {

namespace {

struct Outcome {
    std::string text;
    void add(const char* name, const std::string& v) { pwfields::append(text, name, v); }
    void addIf(const char* name, const std::string& v) {
        if (!v.empty()) add(name, v);
    }
};

// The first entry of the three fields that is no address, or empty.
struct BadAddress {
    std::string field, address;
    bool empty = false;
};

BadAddress readAddresses(const Fields& request, Letter& letter) {
    BadAddress bad;
    const char* names[] = {"to", "cc", "bcc"};
    std::vector<Mailbox>* lists[] = {&letter.to, &letter.cc, &letter.bcc};
    for (int i = 0; i < 3 && bad.field.empty(); ++i)
        if (!parseList(pwfields::value(request, names[i]), *lists[i], &bad.address))
            bad.field = names[i];
    if (bad.field.empty() && letter.to.empty()) {
        bad.field = "to";
        bad.empty = true;
    }
    return bad;
}

std::string badSentence(const BadAddress& bad) {
    if (bad.empty) return "the To field holds no address";
    return "\"" + bad.address + "\" in the " + bad.field +
           " field is not an address mail can go to";
}

// The private folder of one send, and removing it with what is in it.
std::string makeWorkFolder(const std::string& work, std::string* why) {
    std::string path = work + "/tmparXXXXXX";
    if (!mkdtemp(path.data())) {
        *why = "no work folder could be made in " + work + ": " + reason(errno);
        return {};
    }
    return path;
}

void removeFolder(const std::string& path) {
    if (DIR* d = opendir(path.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != "..") unlink((path + "/" + name).c_str());
        }
        closedir(d);
    }
    rmdir(path.c_str());
}

std::string joined(const std::vector<Mailbox>& list) {
    std::string s;
    for (const Mailbox& m : list) s += (s.empty() ? "" : ", ") + m.typed;
    return s;
}

struct Attempt {
    std::string program, form;
    Composed message;
    Run run;
    uint64_t size = 0;
    std::string error;  // compose or start failure
    bool composed = false;
};

std::string recordOf(const Letter& l, const Attempt& a, const std::string& reached) {
    std::string r;
    pwfields::append(r, "when", nowUtc());
    pwfields::append(r, "to", joined(l.to));
    pwfields::append(r, "cc", joined(l.cc));
    pwfields::append(r, "bcc", joined(l.bcc));
    pwfields::append(r, "subject", l.subject);
    pwfields::append(r, "form", a.form);
    pwfields::append(r, "program", a.program);
    pwfields::append(r, "status", a.run.status);
    pwfields::append(r, "said", a.run.said);
    pwfields::append(r, "why", a.error.empty() ? a.run.error : a.error);
    if (!reached.empty()) pwfields::append(r, "reached", reached);
    for (const std::string& s : a.run.reached) pwfields::append(r, "reached", s);
    for (const std::string& s : a.run.refused) pwfields::append(r, "refused", s);
    if (a.run.verdict == Verdict::Partial && !a.run.refusedKnown)
        pwfields::append(r, "resend", "no");
    return r;
}

// s-nail attaches a file under its own name: a link of that name, in a
// folder of its own so that no name meets the courier's files, to the
// descriptor the attachment is in the child.
int attachmentLink(const std::string& folder, const Letter& l, std::string* link) {
    std::string sub = folder + "/attachment.d";
    if (mkdir(sub.c_str(), 0700) != 0) return errno;
    std::string name = l.attachmentName == "." || l.attachmentName == ".." ? "_" : l.attachmentName;
    *link = sub + "/" + name;
    return symlink("/proc/self/fd/3", link->c_str()) == 0 ? 0 : errno;
}

// Composes the message in folder and hands it to the request's mailx.
void attempt(const Fields& request, const Letter& l, const std::string& folder, Attempt& a) {
    a.program = pwfields::value(request, "mailx");
    a.form = l.uuencode ? "uuencode" : "mime";
    Flavour flavour = flavourNamed(pwfields::value(request, "flavour"));
    bool readFailed = false, linkFailed = false;
    bool snailMime = flavour == Flavour::SNail && !l.uuencode;
    int error = compose(l, folder + "/message.eml", a.message, &readFailed);
    std::string body = folder + "/body.txt", link;
    if (error == 0 && snailMime) {
        error = writeBodyText(l, body);
        if (error == 0 && l.attachment >= 0)
            linkFailed = (error = attachmentLink(folder, l, &link));
    }
    if (error == 0) {
        a.composed = true;
        Handoff h = handoff(flavour, l, a.message, body, link);
        a.size = h.size;
        // Only s-nail reads the attachment from its descriptor.
        a.run = runMailx(a.program, flavour, h, snailMime ? l.attachment : -1, l);
        if (!a.run.started) a.error = a.run.error;
    } else {
        a.error = std::string("the message was neither sent nor kept, for ") +
                  (readFailed   ? "the attachment could not be read: "
                   : linkFailed ? "the attachment could not be named for s-nail: "
                                : "it could not be written: ") +
                  reason(error);
    }
    // What s-nail alone was given goes whatever came of it.
    unlink(body.c_str());
    if (!link.empty()) unlink(link.c_str());
    rmdir((folder + "/attachment.d").c_str());
}

const char* verdictWord(const Attempt& a) {
    if (!a.run.started) return "not-started";
    if (a.run.verdict == Verdict::Sent) return "sent";
    return a.run.verdict == Verdict::Partial ? "partial" : "failed";
}

void tell(Outcome& o, const Attempt& a) {
    o.add("outcome", verdictWord(a));
    o.add("program", a.program);
    if (a.run.started) o.add("status", a.run.status);
    if (a.run.started) o.add("said", a.run.said);
    o.addIf("error", a.error.empty() ? a.run.error : a.error);
    if (a.run.verdict == Verdict::Partial) {
        for (const std::string& s : a.run.reached) o.add("reached", s);
        for (const std::string& s : a.run.refused) o.add("refused", s);
    }
    if (a.composed) o.add("size", std::to_string(a.size));
}

// Keeps what did not go out, or says where it stays and why.
void keepFailed(const Fields& request, const Letter& l, const Attempt& a, const std::string& folder,
                Outcome& o) {
    std::string kept, why;
    std::string record = recordOf(l, a, "");
    if (keepMessage(pwfields::value(request, "data-home"), pwfields::value(request, "unsent"),
                    a.message.path, record, &kept, &why)) {
        o.add("kept", kept);
        removeFolder(folder);
    } else {
        o.add("kept", a.message.path);
        o.add("kept-error", why);
    }
}

// A header's text on one line: a line end there would start a header of
// its own in the reader's hands once the encoding is undone (a reply or a
// forward carries it on), and other control characters have no place in
// a header either.
std::string oneLine(std::string text, char instead) {
    for (char& c : text) {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) c = instead;
    }
    return text;
}

bool openAttachment(const Fields& request, Letter& l, std::string* why) {
    // A name shown in the reader's list of attachments, and a file's name
    // once saved: as the plug-in names its copies, '_' for each control
    // character.
    l.attachmentName = oneLine(pwfields::value(request, "attachment-name"), '_');
    if (l.attachmentName.empty()) return true;
    struct stat st {};
    if (l.attachmentName.find('/') != std::string::npos) {
        *why = "the attachment's name holds a '/'";
    } else if (fstat(3, &st) != 0 || !S_ISREG(st.st_mode)) {
        *why = "the attachment (descriptor 3) is not a regular file";
    } else {
        l.attachment = 3;
        l.mode =
            std::strtoul(pwfields::value(request, "attachment-mode").c_str(), nullptr, 8) & 0777;
        if (l.mode == 0) l.mode = st.st_mode & 0777;
        return true;
    }
    return false;
}

// A resend's lists: a partial send goes again to its refused alone.
void onlyRefused(Letter& l, const std::vector<std::string>& refused) {
    for (auto* list : {&l.to, &l.cc, &l.bcc}) {
        std::vector<Mailbox> kept;
        for (Mailbox& m : *list)
            for (const std::string& r : refused)
                if (m.addr == r) kept.push_back(m);
        *list = kept;
    }
    // mailx needs someone in To; those of Cc go there, never those of Bcc.
    if (l.to.empty()) l.to.swap(l.cc);
}

std::vector<std::string> addrsOf(const Letter& l) {
    std::vector<std::string> all;
    for (const auto* list : {&l.to, &l.cc, &l.bcc})
        for (const Mailbox& m : *list) all.push_back(m.addr);
    return all;
}

// Refused Bcc recipients alone: a copy each, addressed to itself, so
// that none of them sees another. Told as one attempt.
void attemptEach(const Fields& request, const Letter& l, const std::string& folder, Attempt& a) {
    std::vector<std::string> reached, refused;
    for (const Mailbox& m : l.bcc) {
        Letter one = l;
        one.to = {m};
        one.bcc.clear();
        Attempt each;
        attempt(request, one, folder, each);
        bool sent = each.run.started && each.run.verdict == Verdict::Sent;
        (sent ? reached : refused).push_back(m.addr);
        if (!sent || a.program.empty()) a = each;
        unlink(each.message.path.c_str());
    }
    a.run.verdict =
        refused.empty() ? Verdict::Sent : (reached.empty() ? Verdict::Failed : Verdict::Partial);
    a.run.reached = reached;
    a.run.refused = a.run.verdict == Verdict::Partial ? refused : std::vector<std::string>{};
}

std::string notStarted(const Fields& request, const std::string& why) {
    Outcome o;
    o.add("outcome", "not-started");
    o.add("program", pwfields::value(request, "mailx"));
    o.add("error", why);
    return o.text;
}

// The kept path must name a message of unsent.
bool keptPath(const Fields& request, std::string* base, std::string* why) {
    std::string kept = pwfields::value(request, "kept"),
                unsent = pwfields::value(request, "unsent");
    while (unsent.size() > 1 && unsent.back() == '/') unsent.pop_back();
    size_t slash = kept.rfind('/');
    std::string name = slash == std::string::npos ? kept : kept.substr(slash + 1);
    bool ok = slash != std::string::npos && kept.substr(0, slash) == unsent &&
              name.starts_with("message-") && name.ends_with(".eml") && name.size() == 18;
    if (!ok) *why = kept + " is no kept message of " + unsent;
    *base = kept.substr(0, kept.size() - 4);
    return ok;
}

// Sends the letter read back from the kept message; on success its three
// files go, otherwise its record says why and its marker is back.
void resendLocked(const Fields& request, const Fields& record, int recordFd,
                  const std::string& base, const std::string& folder, Outcome& o) {
    Letter l;
    std::string why;
    bool uu = pwfields::value(record, "form") == "uuencode";
    if (!readKept(base + ".eml", uu, folder + "/attachment", l, &why)) {
        o.text = notStarted(request, why);
        return;
    }
    std::vector<std::string> refused = pwfields::all(record, "refused");
    if (!refused.empty()) onlyRefused(l, refused);
    if (!l.attachmentName.empty() &&
        (l.attachment = open((folder + "/attachment").c_str(), O_RDONLY | O_CLOEXEC)) < 0) {
        o.text = notStarted(request, "the attachment read back from " + base +
                                         ".eml could not be opened: " + reason(errno));
        return;
    }
    Attempt a;
    if (l.to.empty()) attemptEach(request, l, folder, a);
    else attempt(request, l, folder, a);
    if (l.attachment >= 0) close(l.attachment);
    // Those who got it before must not get it again, whatever this try did.
    if (!refused.empty() && a.run.verdict == Verdict::Failed) a.run.refused = addrsOf(l);
    tell(o, a);
    if (a.run.started && a.run.verdict == Verdict::Sent) {
        for (const char* end : {".eml", ".untold", ".record"}) unlink((base + end).c_str());
        return;
    }
    std::string reached;
    for (const std::string& r : pwfields::all(record, "reached"))
        reached += (reached.empty() ? "" : ", ") + r;
    std::string text = recordOf(l, a, reached);
    bool rewound = ftruncate(recordFd, 0) == 0 && lseek(recordFd, 0, SEEK_SET) == 0;
    int error = rewound ? writeFull(recordFd, text) : errno;
    int marker =
        open((base + ".untold").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (marker >= 0) close(marker);
    o.add("kept", base + ".eml");
    if (error != 0) o.add("kept-error", "its record could not be written: " + reason(error));
}

}  // namespace

std::string resend(const Fields& request) {
    std::string base, why;
    if (!keptPath(request, &base, &why)) return notStarted(request, why);
    int fd = open((base + ".record").c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return notStarted(request, base + ".record: " + reason(errno));
    Outcome o;
    std::string text;
    Fields record;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int error = errno;
        o.add("outcome", error == EWOULDBLOCK ? "busy" : "not-started");
        o.add("error", error == EWOULDBLOCK ? "it is being sent again already" : reason(error));
    } else if (int error = readAll(fd, text, pwfields::kMaxValue * 4)) {
        o.text = notStarted(request, base + ".record: " + reason(error));
    } else if (!pwfields::parse(text, record, &why)) {
        o.text = notStarted(request, base + ".record cannot be read: " + why);
    } else if (pwfields::value(record, "resend") == "no") {
        o.text = notStarted(request,
                            "sending it again could reach someone twice: mailx did not "
                            "say which recipients it refused");
    } else {
        std::string folder = makeWorkFolder(pwfields::value(request, "work"), &why);
        if (folder.empty()) o.text = notStarted(request, why);
        else resendLocked(request, record, fd, base, folder, o);
        if (!folder.empty()) removeFolder(folder);
    }
    close(fd);
    return o.text;
}

std::string missingField(const std::string& mode, const Fields& request) {
    if (mode == "check") return {};
    for (const char* name : {"mailx", "work", "unsent", "data-home"})
        if (!pwfields::find(request, name)) return name;
    if (mode == "resend" && !pwfields::find(request, "kept")) return "kept";
    return {};
}

std::string check(const Fields& request) {
    Letter l;
    BadAddress bad = readAddresses(request, l);
    Outcome o;
    o.add("outcome", bad.field.empty() ? "valid" : "invalid");
    if (!bad.field.empty()) {
        o.add("field", bad.field);
        if (bad.empty) o.add("empty", "1");
        else o.add("address", bad.address);
    }
    return o.text;
}

std::string send(const Fields& request) {
    Letter l;
    Outcome o;
    std::string why;
    BadAddress bad = readAddresses(request, l);
    l.subject = oneLine(pwfields::value(request, "subject"), ' ');
    l.body = pwfields::value(request, "body");
    l.uuencode = pwfields::value(request, "form") == "uuencode";
    std::string folder;
    if (!bad.field.empty()) why = badSentence(bad);
    else if (openAttachment(request, l, &why))
        folder = makeWorkFolder(pwfields::value(request, "work"), &why);
    if (folder.empty()) {
        o.text = notStarted(request, why);
        // Named as check mode names it, for the plug-in's alert.
        if (!bad.field.empty()) o.add("field", bad.field);
        if (!bad.field.empty())
            o.add(bad.empty ? "empty" : "address", bad.empty ? "1" : bad.address);
        return o.text;
    }
    Attempt a;
    attempt(request, l, folder, a);
    tell(o, a);
    if (a.run.started && a.run.verdict == Verdict::Sent) removeFolder(folder);
    else if (a.composed) keepFailed(request, l, a, folder, o);
    else removeFolder(folder);
    return o.text;
}

}  // namespace courier
