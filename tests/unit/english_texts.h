// SPDX-License-Identifier: MIT
// Every English text whose wording is fixed: what the menu, the button, the
// alerts and the two dialogs the plug-in shows must read, word for word.
// The dictionary test checks where each is stored, the string tests that
// each is fetched so.
#ifndef POSTWICK_TESTS_ENGLISH_TEXTS_H
#define POSTWICK_TESTS_ENGLISH_TEXTS_H

#include <cstdint>
#include <cstring>
#include <string>

// Gives tests a single reference table of English wording and a lookup into it by key. A key
// passed to englishText is compared with the rows from the top, and the wording of the matching
// row comes back as a std::string of its own. That lookup ignores index and dictionary, which
// serve code that walks the rows directly. The table is constant and there is no other state, so
// calls may come in any order and from several test files. The pointers in a row refer to string
// literals, which last for the whole run, so a row owns nothing and can be copied freely.
struct EnglishText {
    // The rows from 1 to 122 stand in ascending order without repeats, but with gaps: 2 is
    // followed by 13, and 51 by 56. The number is therefore not a position in kEnglishTexts, and a
    // row must be found by comparing this field, not by subscripting. The value -1 is shared by
    // all the path rows, so it identifies none of them; code that uses the field as a number has
    // to skip those rows first.
    int index;        // its StrIDS, or -1 for a path key, reached only by key
    // This is what englishText searches by, so it has to stay unique: with two equal keys the
    // lower row could never be returned. Two shapes occur, a bare name such as IDS_LINK in rows
    // with a number, and a path that starts with a slash, such as /ControlsStrings/OK, in rows
    // with -1. A new row should keep shape and index in step.
    const char* key;  // without the "$$$" prefix
    // Either 10000 or 10001 in the present rows. It can't be worked out from the index: rows 23 to
    // 25 have 10000, row 26 has 10001, and rows 44 and 45 have 10000 again. Each row therefore
    // states its own value, and moving a string to the other dictionary means changing it here as
    // well.
    int32_t dictionary;
    // Held exactly as stored, before anything is filled in or interpreted: ampersands as in "Send
    // &Link", placeholders such as %s, %d and %1, and line breaks all remain. A test that expects
    // a finished message must put the values in itself; row 85, for example, takes a string and
    // then a number. The curly quotes in rows 95, 111 and 117 take three bytes each in UTF-8, so a
    // byte length is greater than the number of characters.
    const char* text;  // UTF-8
};

// Being inline, the table is one object shared by every source file that includes the header, with
// no clash at link time. Its size comes from the initializer, so a new row needs no count changed.
// Values follow the field order; swapping key and text would still compile, as both are pointers
// to characters. Long texts are split into adjacent literals that the compiler joins with nothing
// between them, so the space at the end of a piece is part of the wording: without it, "included
// in " and "the document" would run together.
inline constexpr EnglishText kEnglishTexts[] = {
    {1, "IDS_LANGUAGE", 10001, "ENU"},
    {2, "IDS_FULL_NAME", 10000, "Postwick"},
    {13, "IDS_ABOUT_LEGAL_STUFF2", 10001, ""},
    {23, "IDS_MENU_SEND", 10000, "Emai&l..."},
    {24, "IDS_ADDRESS_BOOK_NOT_SUPPORTED", 10000,
     "Your e-mail client does not support accessing your address book through Folvane."},
    {25, "IDS_UNRESOLVABLE_ADDRESS", 10000, "One of the specified recipients is not resolvable."},
    {26, "IDS_CANTLOAD_MAPI", 10001, "Folvane is unable to connect to your email program."},
    {41, "IDS_CANCEL", 10001, "Cancel"},
    {42, "IDS_NOSUBJECT", 10001, "(no subject)"},
    {43, "IDS_CANNOTSAVE_WARNING", 10001,
     "This document does not allow changes to be saved. Any changes you have made will not be "
     "included in "
     "the document when it is mailed. Do you want to continue?"},
    {44, "IDS_TOOLTIP_POSTWICK", 10000, "Email"},
    {45, "IDS_BUTTONLABEL_POSTWICK", 10000, "&Email"},
    {46, "IDS_LINK_OR_COPY_UNCHANGED", 10001,
     "How would you like to email this document:\n\n* Send a link (URL) to the PDF file on the "
     "Web?\n\n"
     "* Send a copy of the entire PDF file as an attachment?"},
    {47, "IDS_LINK_OR_COPY_WITH_CHANGES", 10001,
     "How would you like to email this document:\n\n* Send a link (URL) to the original, "
     "unmodified PDF file "
     "on the Web?\n\n* Send a copy of the PDF file, including your changes, as an attachment?"},
    {48, "IDS_LINK_OR_COPY_WITHOUT_CHANGES", 10001,
     "This document does not allow changes to be saved or emailed.\nWould you like to:\n\n* Send a "
     "link (URL) "
     "to the original, unmodified PDF file on the Web?\n\n* Send a copy of the original, "
     "unmodified PDF file as "
     "an attachment?"},
    {49, "IDS_LINK", 10001, "Send &Link"},
    {50, "IDS_COPY", 10001, "Send &Copy"},
    {51, "IDS_CANNOT_SEND_NON_WEB_URL_AS_LINK", 10001,
     "Cannot send a link to this document. Folvane can only send links that begin with http://, "
     "https://, "
     "ftp://."},
    {56, "IDS_MULTIPLE_PDF_SUBJECT", 10001, "%1, etc."},
    {65, "IDS_UNIX_EVOLUTION", 10001, "Evolution"},
    {66, "IDS_UNIX_KMAIL", 10001, "KMail"},
    {67, "IDS_UNIX_MOZILLA", 10001, "Mozilla"},
    {68, "IDS_UNIX_MUTT", 10001, "Mutt"},
    {69, "IDS_UNIX_NETSCAPE", 10001, "Netscape"},
    {70, "IDS_UNIX_BAD_CLIENT_PATH", 10001,
     "The file at the specified path for the selected email client is not readable and/or "
     "executable. Please "
     "check the configuration in Edit > Preferences > Postwick"},
    {71, "IDS_UNIX_BAD_EMAIL_CONFIG_SHOW_PREF", 10001,
     "A mail client has not been specified.  Do you want to configure the email preferences?"},
    {72, "IDS_UNIX_BAD_EMAIL_CONFIG", 10001,
     "The mail could not be sent. Please check the email preferences in Edit > Preferences > "
     "Postwick."},
    {73, "IDS_UNIX_FILE_ATTACHED", 10001,
     "Your file has been attached. Please enter the recipient's email address."},
    {74, "IDS_UNIX_ASK_FOR_RECIPIENT", 10001, "Please enter the recipient's email address."},
    {75, "IDS_UNIX_CLIENT_NOT_IN_PATH", 10001,
     "Invalid Email preferences: Your selected email client cannot be found in $PATH (or is not "
     "executable). "
     "Please specify the complete path to its executable or add its containing directory to your "
     "$PATH (or "
     "check its execute-permissions)."},
    {76, "IDS_UNIX_CLIENT_HELPER_NOT_IN_PATH", 10001,
     "%s is required to run your selected email client, but it cannot be found in $PATH (or is not "
     "executable). Please add its containing directory to your $PATH (or check its "
     "execute-permissions)."},
    {77, "IDS_UNIX_INVALID_CUSTOM_PATHS", 10001,
     "Invalid path(s): Please check the path(s) you have specified"},
    {78, "IDS_UNIX_BAD_PREFS_CLIENT_PATH", 10001,
     "%s: File at the specified path is not readable and/or executable"},
    {79, "IDS_UNIX_UCBMAIL", 10001, "System Mail (mail)"},
    {80, "IDS_UNIX_THUNDERBIRD", 10001, "Thunderbird"},
    {81, "IDS_UNIX_XDG_EMAIL", 10001, "Desktop default (xdg-email)"},
    {82, "IDS_UNIX_XDG_EMAIL_UNSAFE", 10001,
     "The message cannot be handed safely to your desktop's default email client: a recipient or "
     "the attachment's file name holds a character that xdg-email would pass on as a part of the "
     "command it runs (a single quote, or a comma in the file name). Please remove it, or choose "
     "another email client in Edit > Preferences > Postwick."},
    {83, "IDS_UNIX_CLIENT_FOUND", 10001, "installed"},
    {84, "IDS_MAILERR_START_FAILED", 10001, "%s could not be started: %s."},
    {85, "IDS_MAILERR_CLIENT_EXITED", 10001, "%s ended with exit status %d."},
    {86, "IDS_MAILERR_CLIENT_KILLED", 10001, "%s was ended by signal %d (%s)."},
    {87, "IDS_MAILERR_CLIENT_SAID", 10001, "Its last words:"},
    {88, "IDS_MAILERR_MESSAGE_KEPT", 10001, "The message was not sent. It has been kept in %s."},
    {89, "IDS_MAILERR_NOT_A_FILE", 10001,
     "The attachment %s is not a regular file, so it cannot be sent."},
    {90, "IDS_MAILERR_CANNOT_READ", 10001, "The attachment %s could not be read: %s."},
    {91, "IDS_MAILERR_CANNOT_WRITE", 10001, "%s could not be written: %s."},
    {92, "IDS_MAILERR_TEMP_FOLDER", 10001, "The temporary folder cannot be used: %s."},
    {93, "IDS_MAILERR_SAVE_COPY", 10001, "The document could not be saved for sending: %s."},
    {94, "IDS_COMPOSE_NO_RECIPIENT", 10001, "Please enter the recipient's email address in To."},
    {95, "IDS_COMPOSE_BAD_ADDRESS", 10001,
     "“%s” in %s is not an email address. Separate addresses with commas, as in: ann@example.org, "
     "Bob Smith <bob@example.org>"},
    {96, "IDS_COMPOSE_FIELD_FULL", 10001,
     "%s holds at most %d characters, and it is full: what was typed beyond them was not taken. "
     "Please shorten it."},
    {97, "IDS_COMPOSE_FIELD_TO", 10001, "To"},
    {98, "IDS_COMPOSE_FIELD_CC", 10001, "Cc"},
    {99, "IDS_COMPOSE_FIELD_BCC", 10001, "Bcc"},
    {100, "IDS_COMPOSE_FIELD_SUBJECT", 10001, "Subject"},
    {101, "IDS_COMPOSE_FIELD_BODY", 10001, "The message"},
    {102, "IDS_MAILERR_COURIER_MISSING", 10001,
     "System Mail cannot send: Postwick's delivery program %s could not be started: %s. Please "
     "reinstall Postwick."},
    {103, "IDS_MAILERR_MAILX_FAILED_SILENTLY", 10001,
     "%s did not send the message, though it ended as if it had."},
    {104, "IDS_MAILERR_PARTIAL", 10001,
     "%s sent the message to some recipients and not to others. It may have reached: %s."},
    {105, "IDS_MAILERR_PARTIAL_KEPT", 10001,
     "It has been kept in %s. Sending it again from there goes only to those it did not reach: "
     "%s."},
    {106, "IDS_MAILERR_NOT_KEPT", 10001,
     "It could not be kept in %s (%s), so it has been left in %s."},
    {107, "IDS_MAILERR_COURIER_ENDED", 10001,
     "Postwick's delivery program ended before saying whether the message was sent (%s)."},
    {108, "IDS_MAILERR_NOT_STARTED", 10001, "The message was not sent: %s."},
    {109, "IDS_SIZE_WARNING", 10001,
     "The message will be %s, more than the %s that many mail providers accept. Send it anyway?"},
    {110, "IDS_OUTBOX_UNTOLD", 10001,
     "System Mail could not send these messages, and you have not been told yet:"},
    {111, "IDS_OUTBOX_ENTRY", 10001, "“%s” to %s, %s: %s"},
    {112, "IDS_OUTBOX_RESEND", 10001,
     "They are kept in %s. Send them again now? Each is sent once more with System Mail and "
     "removed once it has gone."},
    {113, "IDS_OUTBOX_NOT_RESENT", 10001,
     "Not sent again, because it already reached some of its recipients: %s"},
    {114, "IDS_UNIX_PATH_LINE_BREAK", 10001,
     "The file %s cannot be handed to %s: its name holds a line break, which the program would "
     "take for the end of the name. Please rename the file, or choose another email client in "
     "Edit > Preferences > Postwick."},
    {115, "IDS_UNIX_PROGRAM_NOT_IN_PATH", 10001,
     "%s: the program %s cannot be found in $PATH (%s), or it is not executable there. Please type "
     "the complete path to the program in Edit > Preferences > Postwick, or add its folder to "
     "$PATH."},
    {116, "IDS_UNIX_PROGRAM_NOT_RUNNABLE", 10001,
     "%s: %s is not a file you may read and execute. Please check the path in Edit > Preferences > "
     "Postwick."},
    {117, "IDS_UNIX_PATH_REFUSED", 10001, "%s: the path “%s” cannot be used: %s"},
    {118, "IDS_UNIX_PATH_RELATIVE", 10001,
     "it does not begin with / or ~/, so it would name another file from each folder. Please type "
     "the complete path, or the program's name alone to have it searched in $PATH."},
    {119, "IDS_UNIX_PATH_OTHER_HOME", 10001,
     "only ~ and ~/ are expanded, to your own home folder. Please type the complete path."},
    {120, "IDS_UNIX_PATH_NO_HOME", 10001,
     "$HOME is not set to a complete path, so ~ cannot be expanded. Please type the complete "
     "path."},
    {121, "IDS_UNIX_PATH_CONTROL", 10001,
     "it holds a line break or another control character. Please type the path on one line."},
    {122, "IDS_UNIX_MAILX_UNKNOWN", 10001, "unknown kind"},

    {-1, "/Dialogs/Postwick/Unix/ComposeEmail/Title", 10001, "Compose Email"},
    {-1, "/Dialogs/Postwick/Unix/ComposeEmail/FrameTitle", 10001, "Message"},
    {-1, "/Dialogs/Postwick/Unix/ComposeEmail/To", 10001, "&To"},
    {-1, "/Dialogs/Postwick/Unix/ComposeEmail/Cc", 10001, "&Cc"},
    {-1, "/Dialogs/Postwick/Unix/ComposeEmail/Bcc", 10001, "&Bcc"},
    {-1, "/Dialogs/Postwick/Unix/ComposeEmail/Subject", 10001, "&Subject"},
    {-1, "/Dialogs/Postwick/Unix/ComposeEmail/OkayButtonText", 10001, "Send &Email"},
    {-1, "/Dialogs/Postwick/Unix/PostwickPrefs", 10001, "Postwick Preferences"},
    {-1, "/Dialogs/Postwick/Unix/Prefs/Title", 10001, "Email Preferences"},
    {-1, "/Dialogs/Postwick/Unix/Prefs/SelectClient", 10001,
     "Please select your preferred Email client:"},
    {-1, "/Dialogs/Postwick/Unix/Prefs/Evolution", 10001, "E&volution"},
    {-1, "/Dialogs/Postwick/Unix/Prefs/KMail", 10001, "&KMail"},
    {-1, "/Dialogs/Postwick/Unix/Prefs/Mozilla", 10001, "Mo&zilla"},
    {-1, "/Dialogs/Postwick/Unix/Prefs/Mutt", 10001, "Mut&t"},
    {-1, "/Dialogs/Postwick/Unix/Prefs/Netscape", 10001, "Netsca&pe"},
    {-1, "/Dialogs/Postwick/Unix/Prefs/UCBMail", 10001, "System Ma&il (mail)"},
    {-1, "/Dialogs/Postwick/Unix/Prefs/Thunderbird", 10001, "T&hunderbird"},
    {-1, "/Dialogs/Postwick/Unix/Prefs/XdgEmail", 10001, "&Desktop default"},
    {-1, "/Dialogs/Postwick/Unix/Prefs/UUEncode", 10001,
     "u&uencoded in the text, for old mail readers"},
    {-1, "/Dialogs/Postwick/Unix/Prefs/CustomPathExplanation", 10001,
     "The executable will be searched in the current $PATH. An alternate location can also be "
     "specified."},
    {-1, "/ControlsStrings/OK", 10001, "OK"},
    {-1, "/ControlsStrings/Cancel", 10001, "Cancel"},
};

// The fixed text of a key; empty for a key the table does not hold.
inline std::string englishText(const char* key) {
    // Compares whole strings with strcmp, since == on the two pointers would compare addresses. A
    // key that is merely the start of another doesn't match it: IDS_LINK passes over
    // IDS_LINK_OR_COPY_UNCHANGED in row 46 and the two rows after it, then stops at row 49 and
    // yields "Send &Link". Case counts too. The key must be a valid, terminated string, because
    // strcmp can't take null. The scan is linear, which is cheap for a table of this size.
    for (const EnglishText& t : kEnglishTexts)
        if (std::strcmp(t.key, key) == 0) return t.text;
    // Reached once no row has matched. A misspelled key therefore neither throws nor stops the
    // test here; it shows up only when the caller compares the empty string with real wording. A
    // key that still has its prefix ends here as well: "$$$/ControlsStrings/OK" differs from
    // "/ControlsStrings/OK" at the first character.
    return {};
}

#endif
