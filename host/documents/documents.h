// SPDX-License-Identifier: MIT
// The stand-in's documents: real PDF files opened with qpdf, each shown in
// one view with a window. What a person does to a document (opening it,
// editing it, closing its view) comes from folvhost and session scripts
// through these functions; the plug-in reaches documents through the
// viewer and document tables.
#ifndef POSTWICK_HOST_DOCUMENTS_DOCUMENTS_H
#define POSTWICK_HOST_DOCUMENTS_DOCUMENTS_H

#include <cstddef>
#include <string>

#include "host/folvhost.h"

class QPDF;

namespace fh {

// Error codes of the document operations; GetErrorString gives the latest
// message of each.
constexpr HSErrorCode kFHErrViewClosed = 0x48534401;    // the view was closed
constexpr HSErrorCode kFHErrDocument = 0x48534402;      // qpdf could not read or write it
constexpr HSErrorCode kFHErrNotPermitted = 0x48534403;  // its changes may not be saved

// How a document is opened. A document opened from the web has its file
// in the web cache, a copy of the local file, and answers the URL; a
// local one answers a file URL unless another is given.
struct OpenAs {
    std::string url;          // empty: the file's own file URL
    bool onWebCache = false;  // the file lies on the second file system
    bool fromWeb = false;     // DocIsFromWeb
};

// Opens a PDF file in a new view, which comes to the front. Null, with
// the reason, when qpdf cannot read it.
HVDoc openDocument(Host& host, const std::string& path, const OpenAs& as, std::string* error);
inline HVDoc openWebDocument(Host& host, const std::string& path, const std::string& url,
                             std::string* error) {
    return openDocument(host, path, OpenAs{url, true, true}, error);
}

// The view in front, null when none is open.
HVDoc activeView(Host& host);
// Views open now (closed ones are not counted).
size_t openViews(Host& host);

// Edits a person makes: each marks the document modified. False, with
// the reason, when the view is closed or qpdf refused the change.
bool setDocumentTitle(Host& host, HVDoc view, const std::string& utf8, std::string* error);
bool addDocumentNote(Host& host, HVDoc view, const std::string& utf8, std::string* error);
// The window's title (the file name until one is set); not an edit.
void setWindowTitle(Host& host, HVDoc view, const std::string& utf8);
std::string windowTitle(Host& host, HVDoc view);
// While blocked, DocumentBlockedTest answers true for the view.
void setDocumentBlocked(Host& host, HVDoc view, bool blocked);

// Closes a view: the plug-in's handle stays valid for DocIsClosed, and
// every other operation on it or its document is refused. The view
// behind it comes to the front.
void closeView(Host& host, HVDoc view);
// False when no view is open.
bool closeActiveView(Host& host);

// The file of an open document as qpdf reads it, for the stand-in's other
// document services; a closed document's raises kFHErrViewClosed.
QPDF& documentFile(PDDoc doc, const char* op);

// A one-line description of the view in front, for the transcript and the
// terminal: its title, where its file is, and whether it is modified.
std::string describeActiveView(Host& host);

}  // namespace fh

#endif
