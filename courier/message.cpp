// SPDX-License-Identifier: MIT
#include "courier/message.h"

#include <fcntl.h>
#include <gmime/gmime.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "courier/base64.h"
#include "courier/io.h"
#include "courier/uuencode.h"

namespace courier {

namespace {

// A boundary that no base64 line and no typed text holds: "=_" is not of
// the base64 alphabet, and the rest comes from the kernel's random bytes.
std::string newBoundary() {
    // Twelve random bytes give 24 hex digits, so the boundary is 28 characters long, within the 70
    // that MIME allows.
    unsigned char random[12];
    randomBytes(random, sizeof random);
    std::string b = "=_pw";
    static const char hex[] = "0123456789abcdef";
    for (unsigned char c : random) {
        // The high four bits come first: 0xA7 is written as "a7".
        b += hex[c >> 4];
        b += hex[c & 15];
    }
    return b;
}

// Takes over a string that GMime allocated and frees it; null becomes an empty string. Only the
// line breaks go, and the space that follows each fold stays: "a,\n b" becomes "a, b".
std::string oneLine(char* folded) {
    std::string s;
    for (const char* p = folded ? folded : ""; *p; ++p)
        if (*p != '\n' && *p != '\r') s += *p;
    g_free(folded);
    return s;
}

// The list belongs to the message and is not released here. Adding an address takes a reference of
// its own, so the one from its creation is dropped at once.
void addList(GMimeMessage* m, GMimeAddressType type, const std::vector<Mailbox>& list) {
    InternetAddressList* into = g_mime_message_get_addresses(m, type);
    for (const Mailbox& box : list) {
        InternetAddress* a = internet_address_mailbox_new(box.name.c_str(), box.addr.c_str());
        internet_address_list_add(into, a);
        g_object_unref(a);
    }
}

// Reads back what addList put in, so it must run after it. An empty list gives an empty string,
// for which the bsd-mailx line leaves out its -c or -b.
std::string encodedList(GMimeMessage* m, GMimeAddressType type) {
    InternetAddressList* list = g_mime_message_get_addresses(m, type);
    if (internet_address_list_length(list) == 0) return {};
    return oneLine(internet_address_list_to_string(list, nullptr, TRUE));
}

// The part never gets a content: it exists for the headers GMime makes of it. The caller owns the
// reference returned.
GMimeObject* textPart(GMimeContentEncoding encoding) {
    GMimeTextPart* text = g_mime_text_part_new_with_subtype("plain");
    g_mime_text_part_set_charset(text, "utf-8");
    g_mime_part_set_content_encoding(GMIME_PART(text), encoding);
    return GMIME_OBJECT(text);
}

// Header blocks whose lines each end in a newline; the blank line after a block is added by
// whoever writes it. In the uuencoded form only message is filled.
struct Headers {
    std::string message, text, attachment;
};

// The headers of the message and of its parts; the parts' contents are
// streamed by the courier's own encoders (base64.h, uuencode.h).
Headers headers(const Letter& l, const std::string& boundary, Composed& c) {
    GMimeMessage* m = g_mime_message_new(FALSE);
    addList(m, GMIME_ADDRESS_TYPE_TO, l.to);
    addList(m, GMIME_ADDRESS_TYPE_CC, l.cc);
    addList(m, GMIME_ADDRESS_TYPE_BCC, l.bcc);
    if (!l.subject.empty()) g_mime_message_set_subject(m, l.subject.c_str(), "utf-8");
    c.to = encodedList(m, GMIME_ADDRESS_TYPE_TO);
    c.cc = encodedList(m, GMIME_ADDRESS_TYPE_CC);
    c.bcc = encodedList(m, GMIME_ADDRESS_TYPE_BCC);
    c.subject = l.subject.empty()
                    ? std::string()
                    : oneLine(g_mime_utils_header_encode_text(nullptr, l.subject.c_str(), "utf-8"));
    Headers h;
    GMimeObject* text =
        textPart(l.uuencode ? GMIME_CONTENT_ENCODING_8BIT : GMIME_CONTENT_ENCODING_BASE64);
    // As the message's only part, the text has its Content-Type and encoding printed among the
    // message's own headers, so h.text stays empty.
    if (l.uuencode) {
        g_mime_message_set_mime_part(m, text);
    } else {
        GMimeMultipart* mixed = g_mime_multipart_new_with_subtype("mixed");
        // The header must name the very boundary that writeMimeBody puts between the parts, so
        // GMime is not left to choose one.
        g_mime_multipart_set_boundary(mixed, boundary.c_str());
        g_mime_multipart_add(mixed, text);
        char* t = g_mime_object_get_headers(text, nullptr);
        h.text = t ? t : "";
        g_free(t);
        // The name decides about the headers here, the descriptor about the bytes in
        // writeMimeBody: a letter with an attachment needs both.
        if (!l.attachmentName.empty()) {
            GMimePart* pdf = g_mime_part_new_with_type("application", "pdf");
            g_mime_part_set_content_encoding(pdf, GMIME_CONTENT_ENCODING_BASE64);
            g_mime_object_set_disposition(GMIME_OBJECT(pdf), "attachment");
            g_mime_part_set_filename(pdf, l.attachmentName.c_str());
            char* a = g_mime_object_get_headers(GMIME_OBJECT(pdf), nullptr);
            h.attachment = a ? a : "";
            g_free(a);
            g_mime_multipart_add(mixed, GMIME_OBJECT(pdf));
            g_object_unref(pdf);
        }
        g_mime_message_set_mime_part(m, GMIME_OBJECT(mixed));
        g_object_unref(mixed);
    }
    // The message or the multipart holds its own reference by now, in either form.
    g_object_unref(text);
    // The boundary has to be quoted, because it contains '='.
    c.contentType =
        l.uuencode ? "text/plain; charset=utf-8" : "multipart/mixed; boundary=\"" + boundary + "\"";
    g_mime_object_set_header(GMIME_OBJECT(m), "MIME-Version", "1.0", nullptr);
    char* all = g_mime_object_get_headers(GMIME_OBJECT(m), nullptr);
    h.message = all ? all : "";
    g_free(all);
    g_object_unref(m);
    return h;
}

// The body of the uuencoded form: the marked body, a newline, the block.
int writeUuText(const Letter& l, int fd, uint64_t* written, bool* readFailed) {
    // shortLines must come first: a break it inserts can leave "begin" at the start of a new line,
    // which markedBody then marks. A verbatim body already contains its block, whose real "begin"
    // line must not be marked.
    std::string text = l.verbatim ? l.body : markedBody(shortLines(l.body));
    if (!l.verbatim && !l.body.empty()) text += '\n';
    int error = writeFull(fd, text);
    *written = error ? 0 : text.size();
    // A verbatim body brings its block along; encoding the attachment again would send it twice.
    if (error == 0 && l.attachment >= 0 && !l.verbatim) {
        uint64_t block = 0;
        error = uuencodeFile(l.attachment, fd, l.attachmentName, l.mode, &block, readFailed);
        *written += block;
    }
    return error;
}

// Writes delimiter, part headers, blank line and base64 for each part, then the closing delimiter.
// No newline is written ahead of the later delimiters, so the encoded text before them must end
// with its own.
int writeMimeBody(const Letter& l, const Headers& h, const std::string& boundary, int fd,
                  bool* readFailed) {
    std::string start = "--" + boundary + "\n" + h.text + "\n" + base64Text(l.body);
    int error = writeFull(fd, start);
    if (error == 0 && l.attachment >= 0) {
        error = writeFull(fd, "--" + boundary + "\n" + h.attachment + "\n");
        uint64_t written = 0;
        if (error == 0) error = base64File(l.attachment, fd, &written, readFailed);
    }
    if (error == 0) error = writeFull(fd, "--" + boundary + "--\n");
    return error;
}

// An existing name, even a symlink, makes this fail with EEXIST; nothing is overwritten.
int createPrivate(const std::string& path) {
    return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
}

// Closes fd in every case. The first error wins, and a failing close counts too, since it can
// report a late write error; after any error the file is removed.
int finish(int fd, int error, const std::string& path) {
    if (close(fd) != 0 && error == 0) error = errno;
    if (error != 0) unlink(path.c_str());
    return error;
}

}  // namespace

// The encoded fields of c are filled before the file is opened, so c is meaningful only when 0 is
// returned.
int compose(const Letter& l, const std::string& path, Composed& c, bool* readFailed) {
    *readFailed = false;
    std::string boundary = newBoundary();
    Headers h = headers(l, boundary, c);
    int fd = createPrivate(path);
    if (fd < 0) return errno;
    c.path = path;
    int error = writeFull(fd, h.message + "\n");
    // The added 1 is the blank line: 300 bytes of headers put the body at 301, where bsd-mailx
    // starts reading.
    c.bodyAt = h.message.size() + 1;
    uint64_t ignored = 0;
    if (error == 0)
        error = l.uuencode ? writeUuText(l, fd, &ignored, readFailed)
                           : writeMimeBody(l, h, boundary, fd, readFailed);
    // Asking the file for its size covers both forms without adding up what each encoder wrote.
    struct stat st {};
    if (error == 0 && fstat(fd, &st) != 0) error = errno;
    c.size = static_cast<uint64_t>(st.st_size);
    return finish(fd, error, path);
}

int writeBodyText(const Letter& l, const std::string& path) {
    int fd = createPrivate(path);
    if (fd < 0) return errno;
    return finish(fd, writeFull(fd, l.body), path);
}

}  // namespace courier

namespace courier {

namespace {

// Appends to out without clearing it. Entries that are groups are skipped; typed gets the
// unencoded form, as s-nail is given it.
void readList(GMimeMessage* m, GMimeAddressType type, std::vector<Mailbox>& out) {
    InternetAddressList* list = g_mime_message_get_addresses(m, type);
    for (int i = 0; list && i < internet_address_list_length(list); ++i) {
        InternetAddress* a = internet_address_list_get_address(list, i);
        if (!INTERNET_ADDRESS_IS_MAILBOX(a)) continue;
        Mailbox box;
        const char* name = internet_address_get_name(a);
        box.name = name ? name : "";
        box.addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a));
        box.typed = oneLine(internet_address_to_string(a, nullptr, FALSE));
        out.push_back(box);
    }
}

// A part that is not text gives an empty string.
std::string textOf(GMimeObject* part) {
    char* t = GMIME_IS_TEXT_PART(part) ? g_mime_text_part_get_text(GMIME_TEXT_PART(part)) : nullptr;
    std::string s = t ? t : "";
    g_free(t);
    return s;
}

bool saveAttachment(GMimePart* part, const std::string& path, std::string* why) {
    int fd = createPrivate(path);
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (fd < 0 || !content) {
        *why = path + ": " + reason(fd < 0 ? errno : EINVAL);
        if (fd >= 0) close(fd);
        return false;
    }
    // The stream owns the descriptor from here on and closes it when released.
    GMimeStream* out = g_mime_stream_fs_new(fd);
    bool ok =
        g_mime_data_wrapper_write_to_stream(content, out) >= 0 && g_mime_stream_flush(out) == 0;
    // Saved before the release below, whose close could change errno.
    int error = errno;
    g_object_unref(out);
    if (!ok) *why = "the kept attachment could not be written: " + reason(error);
    return ok;
}

// A single part is the body, as in the uuencoded form. In a multipart, the first text that is not
// empty becomes the body.
bool readParts(GMimeObject* top, const std::string& attachmentPath, Letter& l, std::string* why) {
    if (!GMIME_IS_MULTIPART(top)) {
        l.body = textOf(top);
        return true;
    }
    GMimeMultipart* mixed = GMIME_MULTIPART(top);
    for (int i = 0; i < g_mime_multipart_get_count(mixed); ++i) {
        GMimeObject* part = g_mime_multipart_get_part(mixed, i);
        if (GMIME_IS_PART(part) && g_mime_part_is_attachment(GMIME_PART(part))) {
            const char* name = g_mime_part_get_filename(GMIME_PART(part));
            l.attachmentName = name ? name : "document.pdf";
            // The file must be new, so a second attachment in the same message fails here and ends
            // the reading.
            if (!saveAttachment(GMIME_PART(part), attachmentPath, why)) return false;
        } else if (l.body.empty()) {
            l.body = textOf(part);
        }
    }
    return true;
}

}  // namespace

// Only the attachment's name and file are provided; l.attachment is not set, so opening the file
// is left to the caller.
bool readKept(const std::string& eml, bool uuencode, const std::string& attachmentPath, Letter& l,
              std::string* why) {
    int fd = open(eml.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        *why = eml + ": " + reason(errno);
        return false;
    }
    GMimeStream* stream = g_mime_stream_fs_new(fd);
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    GMimeMessage* m = g_mime_parser_construct_message(parser, nullptr);
    g_object_unref(parser);
    g_object_unref(stream);
    if (!m || !g_mime_message_get_mime_part(m)) {
        *why = eml + " is no message that can be read";
        if (m) g_object_unref(m);
        return false;
    }
    readList(m, GMIME_ADDRESS_TYPE_TO, l.to);
    readList(m, GMIME_ADDRESS_TYPE_CC, l.cc);
    readList(m, GMIME_ADDRESS_TYPE_BCC, l.bcc);
    const char* subject = g_mime_message_get_subject(m);
    l.subject = subject ? subject : "";
    l.uuencode = uuencode;
    // The text read back already holds marks and block, so a new compose must write it unchanged.
    l.verbatim = uuencode;
    bool ok = readParts(g_mime_message_get_mime_part(m), attachmentPath, l, why);
    // The lists and parts read above belong to the message, so it is released only after they have
    // been copied.
    g_object_unref(m);
    return ok;
}

}  // namespace courier
