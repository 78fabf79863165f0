// SPDX-License-Identifier: MIT
#include "courier/mailx.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "courier/io.h"

namespace courier {

namespace {

constexpr size_t kSaidKept = 64 * 1024;

void add(std::vector<std::string>& w, const char* option, const std::string& value) {
    if (value.empty()) return;
    w.push_back(option);
    w.push_back(value);
}

// s-nail composes the MIME message itself: the body in base64, which no
// line of it survives otherwise ('.', '~', "From "), the file attached
// under its own name. The uuencoded form must stay as written: 8bit.
std::vector<std::string> snailWords(const Letter& l, const std::string& link) {
    // fullnames keeps the names of the recipients as typed: Debian's
    // /etc/s-nail.rc sets it, s-nail's own default drops them.
    std::vector<std::string> w{"mailx",
                               "-S",
                               "ttycharset=utf-8",
                               "-S",
                               "sendcharsets=utf-8",
                               "-S",
                               "fullnames",
                               "-S",
                               l.uuencode ? "mime-encoding=8bit" : "mime-encoding=base64"};
    add(w, "-s", l.subject);
    if (!l.uuencode && !link.empty()) add(w, "-a", link);
    for (const Mailbox& m : l.cc) add(w, "-c", m.typed);
    for (const Mailbox& m : l.bcc) add(w, "-b", m.typed);
    w.push_back("-.");
    for (const Mailbox& m : l.to) w.push_back(m.typed);
    return w;
}

// bsd-mailx keeps a MIME-Version and a Content-Type given as headers and
// adds only its Content-Transfer-Encoding; GNU mailutils takes the whole
// message, its recipients read from its headers, and keeps it as it is.
std::vector<std::string> words(Flavour f, const Letter& l, const Composed& c,
                               const std::string& link) {
    switch (f) {
    case Flavour::SNail: return snailWords(l, link);
    case Flavour::Mailutils: return {"mailx", "-E", "set nodot", "-t"};
    case Flavour::Bsd:
    case Flavour::Unknown: break;
    }
    std::vector<std::string> w{"mailx", "-a", "MIME-Version: 1.0", "-a",
                               "Content-Type: " + c.contentType};
    add(w, "-s", c.subject);
    add(w, "-c", c.cc);
    add(w, "-b", c.bcc);
    w.push_back("--");
    w.push_back(c.to);
    return w;
}

std::string printable(const std::string& s) {
    std::string out = s;
    for (char& c : out) {
        auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\n' && c != '\t') || u == 0x7F) c = '?';
    }
    return out;
}

// The child: its input, its output and errors into the pipe (never into
// the outcome), the attachment as 3 for s-nail, nothing else.
// A failure before the program runs goes back as its errno through
// failed, which the exec closes.
[[noreturn]] void child(const std::string& path, const Handoff& h, int out, int failed,
                        int attachment, char** argv) {
    int in = open(h.input.c_str(), O_RDONLY | O_CLOEXEC);
    bool ok = in >= 0 && lseek(in, static_cast<off_t>(h.inputAt), SEEK_SET) >= 0;
    if (ok && attachment >= 0 && attachment != 3) ok = dup2(attachment, 3) == 3;
    if (ok && attachment == 3) ok = fcntl(3, F_SETFD, 0) == 0;
    if (attachment < 0) close(3);
    ok = ok && dup2(in, 0) == 0 && dup2(out, 1) == 1 && dup2(out, 2) == 2;
    signal(SIGPIPE, SIG_DFL);
    signal(SIGXFSZ, SIG_DFL);
    if (ok) execv(path.c_str(), argv);
    int error = errno;
    (void)!write(failed, &error, sizeof error);
    _exit(127);
}

// The errno the child sent back, or 0 once the program runs.
int startError(int failed) {
    int error = 0;
    ssize_t n;
    while ((n = read(failed, &error, sizeof error)) < 0 && errno == EINTR) {}
    return n == sizeof error ? error : 0;
}

// Keeps the last 64 KiB of what the child says until it closes the pipe.
std::string drain(int fd) {
    std::string kept;
    char buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        kept.append(buffer, static_cast<size_t>(n));
        if (kept.size() > 2 * kSaidKept) kept.erase(0, kept.size() - kSaidKept);
    }
    if (kept.size() > kSaidKept) kept.erase(0, kept.size() - kSaidKept);
    return kept;
}

bool saysRefused(const std::string& said, const std::string& addr) {
    for (size_t at = 0; (at = said.find(addr, at)) != std::string::npos; at += addr.size()) {
        size_t line = said.rfind('\n', at);
        line = line == std::string::npos ? 0 : line + 1;
        std::string_view before(said.data() + line, at - line);
        bool named = before == "s-nail: " || before.ends_with(": ") || before.ends_with("<");
        if (named && at + addr.size() < said.size() && std::strchr(":>", said[at + addr.size()]))
            return true;
    }
    return false;
}

void partial(const Letter& l, Run& run) {
    for (const auto* list : {&l.to, &l.cc, &l.bcc})
        for (const Mailbox& m : *list)
            (saysRefused(run.said, m.addr) ? run.refused : run.reached).push_back(m.addr);
    run.refusedKnown = !run.refused.empty();
    run.error = run.refusedKnown ? "mailx refused some of the recipients and sent to the others"
                                 : "mailx sent to some of the recipients, but did not say which";
}

}  // namespace

Flavour flavourNamed(const std::string& word) {
    if (word == "bsd") return Flavour::Bsd;
    if (word == "s-nail") return Flavour::SNail;
    if (word == "mailutils") return Flavour::Mailutils;
    return Flavour::Unknown;
}

Handoff handoff(Flavour f, const Letter& l, const Composed& c, const std::string& bodyPath,
                const std::string& link) {
    Handoff h;
    h.words = words(f, l, c, link);
    bool snailMime = f == Flavour::SNail && !l.uuencode;
    h.input = snailMime ? bodyPath : c.path;
    h.inputAt = f == Flavour::Mailutils || snailMime ? 0 : c.bodyAt;
    h.size = c.size - h.inputAt;
    if (snailMime) {
        struct stat st {};
        h.size = stat(bodyPath.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
        if (l.attachment >= 0 && fstat(l.attachment, &st) == 0)
            h.size += static_cast<uint64_t>(st.st_size);
    }
    return h;
}

void judge(Flavour f, int exitCode, int sig, const Letter& l, Run& run) {
    run.verdict = Verdict::Failed;
    if (sig != 0) {
        run.status = "signal " + std::to_string(sig);
        run.error = std::string("mailx was ended by signal ") + std::to_string(sig) + " (" +
                    strsignal(sig) + ")";
        return;
    }
    run.status = "exit " + std::to_string(exitCode);
    // GNU mailutils drops what it cannot parse and still exits 0.
    if (run.said.find("Cannot parse address") != std::string::npos) {
        run.error = "mailx could not parse an address and sent nothing";
    } else if (exitCode == 0) {
        run.verdict = Verdict::Sent;
    } else if (f == Flavour::SNail && exitCode == 4 &&
               run.said.find("message not sent") == std::string::npos) {
        run.verdict = Verdict::Partial;
        partial(l, run);
    } else {
        run.error = "mailx ended with status " + std::to_string(exitCode);
    }
}

Run runMailx(const std::string& path, Flavour f, const Handoff& h, int attachment,
             const Letter& l) {
    Run run;
    std::vector<char*> argv;
    for (const std::string& w : h.words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    int said[2], failed[2];
    if (pipe2(said, O_CLOEXEC) != 0) {
        run.error = reason(errno);
        return run;
    }
    if (pipe2(failed, O_CLOEXEC) != 0) {
        run.error = reason(errno);
        close(said[0]);
        close(said[1]);
        return run;
    }
    pid_t pid = fork();
    if (pid == 0) child(path, h, said[1], failed[1], attachment, argv.data());
    int forkError = errno;
    close(said[1]);
    close(failed[1]);
    int error = pid < 0 ? forkError : startError(failed[0]);
    close(failed[0]);
    if (pid >= 0) run.said = printable(drain(said[0]));
    close(said[0]);
    int status = 0;
    while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    if (error != 0) {
        run.error = "mailx could not be started: " + reason(error);
        return run;
    }
    run.started = true;
    judge(f, WIFEXITED(status) ? WEXITSTATUS(status) : 0,
          WIFSIGNALED(status) ? WTERMSIG(status) : 0, l, run);
    return run;
}

}  // namespace courier
