// SPDX-License-Identifier: MIT
#include "mail/script_defaults.h"

#include <string>

#include "mail/mail_request.h"
#include "plugin/except.h"
#include "support/chs.h"
#include "support/mail_keys.h"

namespace {

constexpr const char* kDefaultsProperty = "emailDefaultParams";
constexpr const char* kFields[] = {kMailTo, kMailCc, kMailBcc, kMailSubject, kMailMessage};

}  // namespace

void iSetCabFromESVal(HSCabinet record, const char* key, const CES::Val& value, bool overwrite) {
    std::string form;
    try {
        bool has = HSBoolTrue(CHS::tHSCabKnown<CES::Policy>(record, key));
        if (has && !overwrite) return;
        form = static_cast<std::string>(value);
    } catch (const CES::HostRaise&) {
        return;
    }
    // The engine's strings are UTF-8, and so is the text made of them: a
    // PDF text string would read their bytes as PDFDocEncoding.
    HSQuietly([&] {
        PWPutOwnedText(record, key,
                       SupportExtra::TextCreateFromEncoded(form.c_str(), kHSEncodingUTF8));
    });
}

namespace {

// The string form of the context's pending exception; "" when there is
// none or it cannot be read.
std::string pendingMessage(const CES::Context& ctx) {
    try {
        CES::Val pending(ctx.handle());
        if (HSBoolTrue(CES::tESGetPendingException<CES::Policy>(ctx.handle(), pending.handle())))
            return static_cast<std::string>(pending);
    } catch (const CES::HostRaise&) {}
    return "";
}

// Reads the defaults into the record: the code of a failure, 0 when none.
// A failure of the script leaves the script's message as the record's
// "error" when no host code came with it.
HSErrorCode readDefaults(PDDoc doc, HSCabinet record) {
    HSErrorCode failed = 0;
    std::string why;
    try {
        CES::Object docObject(CES::docObject(doc));
        try {
            CES::Val defaults = docObject[kDefaultsProperty];
            if (HSBoolTrue(CES::tScriptValIsFunction<CES::Policy>(defaults.handle())))
                defaults = docObject[kDefaultsProperty](CES::kESStackInEvent);
            if (static_cast<ESValType>(defaults) != kESValObject) return 0;
            for (const char* field : kFields) {
                CES::Val v = defaults[field];
                if (static_cast<ESValType>(v) == kESValString)
                    iSetCabFromESVal(record, field, v, false);
            }
        } catch (const CES::HostRaise& r) {
            // No host has a message for the wrappers' own code; the user
            // reads the document script's instead.
            if (r.code == 1) why = pendingMessage(docObject.context());
            throw;
        }
    } catch (const CES::HostRaise& r) {
        failed = r.code;
    }
    if (failed && !why.empty()) {
        HSQuietly([&] {
            PWPutOwnedText(record, kMailError,
                           SupportExtra::TextCreateFromEncoded(why.c_str(), kHSEncodingUTF8));
        });
    }
    return failed;
}

}  // namespace

void iSetCabFromJSDocObject(PDDoc doc, HSCabinet record) {
    if (!gScriptHFT || !doc || !record) return;
    // Raised here, where nothing with a destructor is alive.
    if (HSErrorCode failed = readDefaults(doc, record)) HSRaise(failed);
}
