// SPDX-License-Identifier: MIT
// The objects of the documents' files, as the object table hands them
// out: each CosObj names an entry here, which keeps qpdf's handle of the
// object, and is valid while its document is open. An object asked for
// again is the same entry, so that entries grow with the objects a
// plug-in reaches, not with its calls.
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "host/documents/documents.h"
#include "host/resources/resources.h"
#include "host/state.h"

namespace fh {
namespace {

struct CosEntry {
    PDDoc doc;
    QPDFObjectHandle object;
    std::string name;   // a name's, without its '/', once asked for
    std::string bytes;  // a string's, once asked for
    bool haveBytes = false;
};

struct CosObjects {
    std::vector<std::unique_ptr<CosEntry>> entries;  // CosObj id - 1
};

CosObjects& C() { return S().part<CosObjects>(); }

// A check word, so that a value the host did not hand out is caught.
uint32_t checkOf(uint32_t id) { return (id * 2654435761u) ^ 0x436F734Fu; }

constexpr CosObj kNullObj = {0, 0};

bool isNull(CosObj obj) { return obj.id == 0 && obj.check == 0; }

// The entry of a value the host handed out; a closed document's object
// raises, with nothing alive.
CosEntry& entryOf(CosObj obj, const char* op = runningOperation()) {
    auto& all = C().entries;
    if (obj.id == 0 || obj.id > all.size() || obj.check != checkOf(obj.id))
        contractBroken("%s of {%u, %u}, which is not an object this viewer handed out", op,
                       static_cast<unsigned>(obj.id), static_cast<unsigned>(obj.check));
    CosEntry& e = *all[obj.id - 1];
    documentFile(e.doc, op);
    return e;
}

// The value for an object of doc: the null object, or its entry, made on
// first use (a host allocation). Answers 0 or the code to raise.
HSErrorCode valueOf(PDDoc doc, QPDFObjectHandle object, CosObj* out) {
    *out = kNullObj;
    if (object.isNull()) return 0;
    auto& all = C().entries;
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i]->doc == doc && all[i]->object.isSameObjectAs(object)) {
            auto id = static_cast<uint32_t>(i + 1);
            *out = {id, checkOf(id)};
            return 0;
        }
    }
    if (allocationRefused("a PDF object")) return kHSErrNoMemory;
    all.push_back(std::make_unique<CosEntry>(CosEntry{doc, object, {}, {}}));
    auto id = static_cast<uint32_t>(all.size());
    *out = {id, checkOf(id)};
    return 0;
}

// Fails the operation unless the object is of the type it needs.
HSErrorCode notA(const char* what) {
    return failWith(kHSErrBadParameter,
                    std::string(runningOperation()) + ": the object is not " + what);
}

// qpdf reads an object when it is first reached and may throw on a
// damaged file: that fails the operation and never goes on into the
// plug-in. body answers 0 or the code to raise.
template <class Body>
HSErrorCode readingFile(Body&& body) {
    try {
        return body();
    } catch (const std::exception& x) {
        return failWith(kFHErrDocument, std::string(runningOperation()) +
                                            ": qpdf cannot read the object: " + x.what());
    }
}

CosType typeOf(QPDFObjectHandle& o) {
    if (o.isInteger()) return kCosInteger;
    if (o.isReal()) return kCosReal;
    if (o.isBool()) return kCosBoolean;
    if (o.isName()) return kCosName;
    if (o.isString()) return kCosString;
    if (o.isStream()) return kCosStream;
    if (o.isDictionary()) return kCosDict;
    if (o.isArray()) return kCosArray;
    return kCosNull;
}

CosType CosObjGetType(CosObj obj) {
    if (isNull(obj)) return kCosNull;
    CosEntry& e = entryOf(obj);
    CosType type = kCosNull;
    HSErrorCode failed = readingFile([&] {
        type = typeOf(e.object);
        return HSErrorCode(0);
    });
    if (failed) raise(failed);
    return type;
}

CosObj CosDocGetRoot(PDDoc doc) {
    QPDF& file = documentFile(doc, runningOperation());
    CosObj out = kNullObj;
    HSErrorCode failed = readingFile([&] { return valueOf(doc, file.getRoot(), &out); });
    if (failed) raise(failed);
    return out;
}

CosObj CosDictGet(CosObj dict, HSAtom key) {
    const char* name = atomText(key);
    if (isNull(dict)) raise(notA("a dictionary"));
    if (!name) raise(failWithReason(kHSErrBadParameter, "the key is no atom"));
    CosEntry& e = entryOf(dict);
    CosObj out = kNullObj;
    HSErrorCode failed = readingFile([&] {
        // A stream's dictionary is its own.
        QPDFObjectHandle d = e.object.isStream() ? e.object.getDict() : e.object;
        if (!d.isDictionary()) return notA("a dictionary");
        return valueOf(e.doc, d.getKey("/" + std::string(name)), &out);
    });
    if (failed) raise(failed);
    return out;
}

const char* CosStringValue(CosObj obj, int32_t* length) {
    if (length) *length = 0;
    if (isNull(obj)) raise(notA("a string"));
    CosEntry& e = entryOf(obj);
    HSErrorCode failed = readingFile([&] {
        if (!e.object.isString()) return notA("a string");
        if (!e.haveBytes) {
            e.bytes = e.object.getStringValue();
            e.haveBytes = true;
        }
        return HSErrorCode(0);
    });
    if (failed) raise(failed);
    if (length) *length = static_cast<int32_t>(e.bytes.size());
    return e.bytes.c_str();
}

HSAtom CosNameValue(CosObj obj) {
    if (isNull(obj)) raise(notA("a name"));
    CosEntry& e = entryOf(obj);
    HSErrorCode failed = readingFile([&] {
        if (!e.object.isName()) return notA("a name");
        if (e.name.empty()) e.name = e.object.getName().substr(1);
        return HSErrorCode(0);
    });
    if (failed) raise(failed);
    return internAtom(e.name.c_str());
}

HSStream CosStreamOpen(CosObj obj) {
    if (isNull(obj)) raise(notA("a stream"));
    CosEntry& e = entryOf(obj);
    HSStream stream = nullptr;
    HSErrorCode failed = readingFile([&] {
        if (!e.object.isStream()) return notA("a stream");
        std::string bytes;
        try {
            std::shared_ptr<Buffer> data = e.object.getStreamData(qpdf_dl_generalized);
            bytes.assign(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
        } catch (const std::exception& x) {
            return failWithReason(kFHErrDocument,
                                  std::string("qpdf cannot decode the stream: ") + x.what());
        }
        if (!(stream = openStreamOver(std::move(bytes)))) return kHSErrNoMemory;
        return HSErrorCode(0);
    });
    if (failed) raise(failed);
    return stream;
}

}  // namespace

void registerDocumentObjects(Host::State& s) {
#define FH_OBJECT_(name) FH_SERVE(s, Object, name);
    FH_OBJECT_(CosObjGetType)
    FH_OBJECT_(CosDocGetRoot)
    FH_OBJECT_(CosDictGet)
    FH_OBJECT_(CosStringValue)
    FH_OBJECT_(CosNameValue)
    FH_OBJECT_(CosStreamOpen)
#undef FH_OBJECT_
}

}  // namespace fh
