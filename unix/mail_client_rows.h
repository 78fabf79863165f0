// SPDX-License-Identifier: MIT
// The mail clients, one row each: everything the launcher, the Email page,
// the stored preferences and the documentation know of a client. Adding a
// client is adding its row here (docs/developing.md).
#ifndef POSTWICK_UNIX_MAIL_CLIENT_ROWS_H
#define POSTWICK_UNIX_MAIL_CLIENT_ROWS_H

#include <iterator>

#include "unix/mail_client_row.h"

namespace pwrows {

// Placeholders: %r to, %c cc, %l bcc, %s subject, %b body, %f the
// attachment in the form the syntax reads (a file URL, or a part of the
// message's URL), %p the attachment's path as it is, %u the whole message
// as one mailto: URL.
inline constexpr const char* kKMailWith[] = {"kmail",  "--composer", "-c", "%c",       "-b",
                                             "%l",     "-s",         "%s", "--attach", "%f",
                                             "--body", "%b",         "--", "%r",       nullptr};
inline constexpr const char* kKMailWithout[] = {
    "kmail", "--composer", "-c", "%c", "-b", "%l", "-s", "%s", "--body", "%b", "--", "%r", nullptr};
inline constexpr const char* kEvolutionWith[] = {
    "evolution", "mailto:%r?attach=%f&cc=%c&bcc=%l&subject=%s&body=%b", nullptr};
inline constexpr const char* kEvolutionWithout[] = {
    "evolution", "mailto:%r?cc=%c&bcc=%l&subject=%s&body=%b", nullptr};
// "-i" and the body file go before "--" when the body was written.
inline constexpr const char* kMuttWith[] = {"mutt", "-c", "%c", "-b", "%l", "-a",
                                            "%f",   "-s", "%s", "--", "%r", nullptr};
inline constexpr const char* kMuttWithout[] = {"mutt", "-c", "%c", "-b", "%l",
                                               "-s",   "%s", "--", "%r", nullptr};
inline constexpr const char* kNetscapeWith[] = {
    "netscape", "-compose", "to=%r,cc=%c,bcc=%l,attachment=%f,subject=%s,body=%b", nullptr};
inline constexpr const char* kNetscapeWithout[] = {
    "netscape", "-compose", "to=%r,cc=%c,bcc=%l,subject=%s,body=%b", nullptr};
inline constexpr const char* kMozillaWith[] = {
    "mozilla", "-compose", "to=%r,cc=%c,bcc=%l,attachment=%f,subject=%s,body=%b", nullptr};
inline constexpr const char* kMozillaWithout[] = {"mozilla", "-compose",
                                                  "to=%r,cc=%c,bcc=%l,subject=%s,body=%b", nullptr};
inline constexpr const char* kThunderbirdWith[] = {
    "thunderbird", "-compose", "to=%r,cc=%c,bcc=%l,attachment=%f,subject=%s,body=%b", nullptr};
inline constexpr const char* kThunderbirdWithout[] = {
    "thunderbird", "-compose", "to=%r,cc=%c,bcc=%l,subject=%s,body=%b", nullptr};
inline constexpr const char* kXdgEmail[] = {"xdg-email", "--utf8", "%u", nullptr};
// The scheme is dropped and the rest handed on whole; each --attach word
// is a file of its own until one that begins with '-'.
inline constexpr const char* kClawsMailWith[] = {
    "claws-mail", "--compose", "mailto:%r?cc=%c&bcc=%l&subject=%s&body=%b",
    "--attach",   "%p",        nullptr};
inline constexpr const char* kClawsMailWithout[] = {
    "claws-mail", "--compose", "mailto:%r?cc=%c&bcc=%l&subject=%s&body=%b", nullptr};

using S = PWClientStart;
using X = PWClientSyntax;
using F = PWClientFound;

// Table order is the order of the page's rows and of the stored paths.
// Rank: the order in which a page with no client chosen offers the first
// one found; 0 never.
inline constexpr UnixMailClient kRows[] = {
    {"evolution", pwFourCC("evol"), pwFourCC("pevo"), pwFourCC("fevo"), "EvolutionPath",
     "$$$IDS_UNIX_EVOLUTION", "$$$/Dialogs/Postwick/Unix/Prefs/Evolution", "evolution", S::Direct,
     X::MailtoURL, kEvolutionWith, kEvolutionWithout, F::Program, 30},
    {"kmail", pwFourCC("kmal"), pwFourCC("pkma"), pwFourCC("fkma"), "KMailPath",
     "$$$IDS_UNIX_KMAIL", "$$$/Dialogs/Postwick/Unix/Prefs/KMail", "kmail", S::Direct, X::KMail,
     kKMailWith, kKMailWithout, F::Program, 40},
    {"mozilla", pwFourCC("mozl"), pwFourCC("pmoz"), pwFourCC("fmoz"), "MozillaPath",
     "$$$IDS_UNIX_MOZILLA", "$$$/Dialogs/Postwick/Unix/Prefs/Mozilla", "mozilla", S::Direct,
     X::Compose, kMozillaWith, kMozillaWithout, F::Program, 0},
    {"mutt", pwFourCC("mutt"), pwFourCC("pmut"), pwFourCC("fmut"), "MuttPath", "$$$IDS_UNIX_MUTT",
     "$$$/Dialogs/Postwick/Unix/Prefs/Mutt", "mutt", S::InTerminal, X::Mutt, kMuttWith,
     kMuttWithout, F::Program, 50},
    {"netscape", pwFourCC("ntsp"), pwFourCC("pnts"), pwFourCC("fnts"), "NetscapePath",
     "$$$IDS_UNIX_NETSCAPE", "$$$/Dialogs/Postwick/Unix/Prefs/Netscape", "netscape", S::Direct,
     X::Compose, kNetscapeWith, kNetscapeWithout, F::Program, 0},
    // Sent through the plug-in's own Compose Email dialog and mailx, by
    // the command line of the mailx found (unix/mailx_flavour.h).
    {"ucbmail", pwFourCC("ucbm"), pwFourCC("pucb"), pwFourCC("fucb"), "UCBMailPath",
     "$$$IDS_UNIX_UCBMAIL", "$$$/Dialogs/Postwick/Unix/Prefs/UCBMail", "mailx", S::SystemMail,
     X::None, nullptr, nullptr, F::MailxOfKnownKind, 60},
    {"thunderbird", pwFourCC("tbrd"), pwFourCC("ptbr"), pwFourCC("ftbr"), "ThunderbirdPath",
     "$$$IDS_UNIX_THUNDERBIRD", "$$$/Dialogs/Postwick/Unix/Prefs/Thunderbird", "thunderbird",
     S::Direct, X::Compose, kThunderbirdWith, kThunderbirdWithout, F::Program, 20},
    {"xdg-email", pwFourCC("xdge"), pwFourCC("pxdg"), pwFourCC("fxdg"), "XdgEmailPath",
     "$$$IDS_UNIX_XDG_EMAIL", "$$$/Dialogs/Postwick/Unix/Prefs/XdgEmail", "xdg-email", S::Desktop,
     X::XdgEmail, kXdgEmail, kXdgEmail, F::ProgramAndMailtoHandler, 10},
    {"claws-mail", pwFourCC("claw"), pwFourCC("pclw"), pwFourCC("fclw"), "ClawsMailPath",
     "$$$/Dialogs/Postwick/Unix/Prefs/ClawsMail", "$$$/Dialogs/Postwick/Unix/Prefs/ClawsMail",
     "claws-mail", S::Direct, X::MailtoURL, kClawsMailWith, kClawsMailWithout, F::Program, 45},
};

}  // namespace pwrows

// GCC does not fold the comparison of a global's address with null under
// AddressSanitizer, which instruments globals: the normal build checks the
// rows, the sanitizer build runs the same rows' tests.
#if !defined(__SANITIZE_ADDRESS__)
static_assert(pwRowsComplete(pwrows::kRows, std::size(pwrows::kRows)),
              "a mail client row lacks what the launcher, the page or the registry needs");
#endif

#endif
