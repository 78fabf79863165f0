// SPDX-License-Identifier: MIT
// The document send flow: link or copy, the document's own file or a
// temporary copy with or without the user's changes, and the hand-over of
// the completed mail request record to the dispatcher.
#ifndef POSTWICK_MAIL_SEND_DOCUMENT_H
#define POSTWICK_MAIL_SEND_DOCUMENT_H

#include "plugin/hft.h"

// The answers of the link-or-copy question, by button.
constexpr int32_t kPWSendLink = 1;
constexpr int32_t kPWSendCancel = 2;
constexpr int32_t kPWSendCopy = 3;

// The Email command's action: sends the document in front in a record of
// its own and shows what went wrong. Never raises.
void Postwick();

// Completes the record for the view's document and dispatches it. A
// failure leaves as a raise once a temporary copy not handed over is
// deleted; a cancel by the user returns with nothing sent and no "error".
void SendDocument(HVDoc view, HSCabinet record);

// SendDocument up to the dispatch: decides link or copy (asking the user
// when the record lets the plug-in ask), attaches the document's own
// file or a temporary copy, and defaults the subject. False when nothing
// is to be sent. The record's "temporary" is this call's alone: one the
// caller left is removed first. Raises what failed, "error" set when the
// user must read why.
bool PWCompleteDocumentRecord(HVDoc view, HSCabinet record);

// The interactive decision: true to go on, false when the user cancelled
// or the view closed. Writes "link", "message", "attachment" and
// "temporary".
bool myDetermineSendingMode(HVDoc view, HSCabinet record);
// The three-button question: kPWSendLink, kPWSendCancel or kPWSendCopy;
// a view closed while it was up answers kPWSendCancel. A question that
// could not be asked raises the host's code, once its texts are given back.
int32_t myDetermineLinkOrCopy(HVDoc view);
// False for a closed view.
bool myHVDocModified(HVDoc view);
bool myHVDocCheckPermission(HVDoc view, int32_t permission);
// http://, https:// or ftp:// with something after it; case matters.
bool IsWebURL(const char* url);

#endif
