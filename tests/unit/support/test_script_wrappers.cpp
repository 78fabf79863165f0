// SPDX-License-Identifier: MIT
// The script engine wrappers over the stand-in's engine: one error handler
// per context, errors of scripts turned into host error codes, calls
// inside script events, and values that copy and assign as values. Every
// test leaves no script value, object or block behind.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/cabinets/cabinets.h"
#include "host/script/script.h"
#include "host/text/text.h"
#include "support/ces.h"
#include "support/chs.h"
#include "tests/unit/bound_plugin.h"

namespace {

constexpr HSErrorCode kCoded = 0x48530002;

class ScriptWrappers : public BoundPlugin {
protected:
    void SetUp() override {
        BoundPlugin::SetUp();
        ASSERT_NE(gScriptHFT, nullptr);
        cabinetsAtStart = fh::liveCabinets();
    }
    void TearDown() override {
        fh::ScriptCounts c = fh::scriptCounts(host);
        EXPECT_EQ(c.values, 0u);
        EXPECT_EQ(c.objects, 0u);
        EXPECT_EQ(c.blocks, 0u);
        EXPECT_EQ(c.scripts, 0u);
        EXPECT_EQ(c.execs, 0u);
        EXPECT_TRUE(CES::GetESMap().empty());
        EXPECT_EQ(fh::liveCabinets(), cabinetsAtStart);
        EXPECT_EQ(host.framesPushed(), 0u);
        EXPECT_EQ(host.outstandingBlocks(), blocksAtStart);
        BoundPlugin::TearDown();
    }
    // The code that body fails with; 0 when it does not.
    template <class Body>
    static HSErrorCode failure(Body&& body) {
        try {
            body();
        } catch (const CES::HostRaise& r) {
            return r.code;
        }
        return 0;
    }
    // Runs source in the primary context with its global object as this.
    static void run(const char* source) {
        CES::Context ctx;
        CES::Script(source, ctx).execute_thowable(ctx.globalObject());
    }
    // Runs source, which throws, and leaves its error to the context.
    static void leaveError(const char* source) {
        CES::Context ctx;
        EXPECT_FALSE(CES::Script(source, ctx).execute(ctx.globalObject())) << source;
    }
    uint64_t calls(const char* op) { return host.callCount(std::string("ScriptTable.") + op); }

    size_t cabinetsAtStart = 0;
};

TEST_F(ScriptWrappers, ContextsOfOneScriptContextShareOneHandler) {
    const uint64_t inserted = calls("ESContextInsertErrorReporter");
    const uint64_t erased = calls("ESContextEraseErrorReporter");
    {
        CES::Context first;
        CES::Context second;
        CES::Context copy(first);
        ASSERT_EQ(CES::GetESMap().size(), 1u);
        EXPECT_EQ(first.handle(), second.handle());
        EXPECT_EQ(calls("ESContextInsertErrorReporter"), inserted + 1);
        // Each sees what the reporter kept for the context.
        leaveError("throw new Error('seen by all');");
        EXPECT_TRUE(first.hasException());
        EXPECT_TRUE(second.hasException());
        EXPECT_EQ(static_cast<std::string>(second.popException()), "Error: seen by all");
        EXPECT_FALSE(first.hasException());
        { CES::Context inner(second); }
        EXPECT_EQ(calls("ESContextEraseErrorReporter"), erased) << "erased while contexts live";
    }
    EXPECT_EQ(calls("ESContextEraseErrorReporter"), erased + 1);
    EXPECT_TRUE(CES::GetESMap().empty());
    // Objects keep the context they came from.
    CES::Context primary;
    CES::Object global = primary.globalObject();
    EXPECT_EQ(global.context().handle(), primary.handle());
    EXPECT_EQ(CES::GetESMap().size(), 1u);
}

TEST_F(ScriptWrappers, AnErrorLeftOverDoesNotFailTheNextOperation) {
    run("this.kept = 'still here'; this.twice = function (n) { return 2 * n; };");
    CES::Context ctx;
    CES::Object global = ctx.globalObject();
    // A script error that nobody took.
    leaveError("throw new TypeError('stale');");
    ASSERT_TRUE(ctx.hasException());
    CES::Val kept = global["kept"];
    EXPECT_EQ(static_cast<std::string>(kept), "still here");

    leaveError("throw new TypeError('stale again');");
    ASSERT_TRUE(ctx.hasException());
    CES::Val twice = global["twice"](CES::kESStackPlain, CES::Val(21, ctx));
    EXPECT_EQ(static_cast<double>(twice), 42.0);
    EXPECT_FALSE(ctx.hasException());
}

TEST_F(ScriptWrappers, AHostCodeInsideAScriptExceptionComesOutAsIs) {
    run("this.coded = new Error('coded');"
        "this.throwCoded = function () { throw this.coded; };"
        "this.throwPlain = function () { throw new RangeError('plain'); };"
        "this.throwNumber = function () { throw 7; };"
        "this.returns = function () { return 1; };"
        "Object.defineProperty(this, 'codedGetter', { get: function () { throw this.coded; } });");
    CES::Context ctx;
    CES::Object global = ctx.globalObject();
    CES::Object(global["coded"])
        .setPrivateData("HSRaiseERRORCODE", reinterpret_cast<void*>(uintptr_t{kCoded}));
    struct Case {
        const char* what;
        std::function<void()> body;
        HSErrorCode code;
    } cases[] = {
        {"method throwing the coded error", [&] { global["throwCoded"](); }, kCoded},
        {"the same inside an event", [&] { global["throwCoded"](CES::kESStackInEvent); }, kCoded},
        {"plain script error", [&] { global["throwPlain"](); }, 1},
        {"a thrown number", [&] { global["throwNumber"](); }, 1},
        {"no such method", [&] { global["missing"](); }, 1},
        {"a getter throwing the coded error", [&] { CES::Val v = global["codedGetter"]; }, 1},
        {"a method that returns", [&] { global["returns"](); }, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(failure(c.body), c.code) << c.what;

    // From a frame's code, the failure becomes the host raise of its code,
    // once the wrappers are gone.
    HSFrameResult r = HSTry([&] { CES::raiseOutside([&] { global["throwCoded"](); }); });
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.code, kCoded);
    r = HSTry([&] { CES::raiseOutside([&] { global["throwPlain"](); }); });
    EXPECT_EQ(r.code, 1u);
}

TEST_F(ScriptWrappers, APropertyOfWhatIsNotAnObjectFails) {
    CES::Context ctx;
    CES::Val text("text", ctx), number(3.5, ctx), undefined(ctx.handle());
    for (const CES::Val* v : {&text, &number, &undefined}) {
        EXPECT_EQ(failure([&] { CES::Val length = (*v)["length"]; }), 1u);
        EXPECT_EQ(failure([&] { CES::Object o(*v); }), 1u);
    }
    // A host failure inside one operation is host error 1 too, whatever
    // the host raised.
    ASSERT_TRUE(host.raiseOnCall("ScriptTable.ESValGetType", 1, kHSErrNoMemory));
    EXPECT_EQ(failure([&] { static_cast<void>(static_cast<ESValType>(text)); }), 1u);
}

// Stands in front of the stand-in's SupportExtraTable to see the atoms
// that the plug-in puts into an event's cabinet.
std::vector<std::string> gPutAtoms;
HSProc gRealPutAtom = nullptr;
void recordPutAtom(HSCabinet cab, const char* key, HSAtom atom) {
    gPutAtoms.push_back(std::string(key) + "=" + Core::AtomGetString(atom));
    reinterpret_cast<HFTSig::SupportExtra::CabinetPutAtom*>(gRealPutAtom)(cab, key, atom);
}

TEST_F(ScriptWrappers, ACallInsideAnEventPushesOneAndEndsIt) {
    const HFT served = gSupportExtraHFT;
    std::vector<HSProc> front(served, served + HFTSel::SupportExtra::CabinetCompare + 1);
    gRealPutAtom = front[HFTSel::SupportExtra::CabinetPutAtom];
    front[HFTSel::SupportExtra::CabinetPutAtom] = reinterpret_cast<HSProc>(recordPutAtom);
    gSupportExtraHFT = front.data();
    gPutAtoms.clear();

    run("this.answer = function () { return 42; }; this.fails = function () { throw new "
        "Error('x'); };");
    CES::Context ctx;
    CES::Object global = ctx.globalObject();
    struct Case {
        const char* method;
        HSErrorCode code;
    } cases[] = {{"answer", 0}, {"fails", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        gPutAtoms.clear();
        const uint64_t begun = calls("ESEventBegin"), pushed = calls("ESEventPush"),
                       popped = calls("ESEventPop"), ended = calls("ESEventEnd");
        EXPECT_EQ(failure([&] { global[c.method](CES::kESStackInEvent); }), c.code);
        EXPECT_EQ(calls("ESEventBegin"), begun + 1);
        EXPECT_EQ(calls("ESEventPush"), pushed + 1);
        EXPECT_EQ(calls("ESEventPop"), popped + 1);
        EXPECT_EQ(calls("ESEventEnd"), ended + 1);
        EXPECT_EQ(gPutAtoms, (std::vector<std::string>{"asType=External", "asName=Exec"}));
        EXPECT_EQ(fh::liveCabinets(), cabinetsAtStart);
    }
    // Without StackHandling 1 there is no event.
    const uint64_t begun = calls("ESEventBegin");
    EXPECT_EQ(static_cast<double>(global["answer"]()), 42.0);
    EXPECT_EQ(calls("ESEventBegin"), begun);

    // An event that could not be pushed is ended all the same, and its
    // cabinet goes with it.
    for (const char* op : {"ScriptTable.ESEventPush", "ScriptTable.ESEventCreate"}) {
        SCOPED_TRACE(op);
        const uint64_t ended = calls("ESEventEnd");
        ASSERT_TRUE(host.raiseOnCall(op, 1));
        EXPECT_EQ(failure([&] { global["answer"](CES::kESStackInEvent); }), 1u);
        EXPECT_EQ(calls("ESEventEnd"), ended + 1);
        EXPECT_EQ(fh::liveCabinets(), cabinetsAtStart);
    }
    gSupportExtraHFT = served;
}

TEST_F(ScriptWrappers, ValuesCopyAndAssignAsValues) {
    CES::Context ctx;
    CES::Val v("first", ctx);
    _s_ESValRec* handle = v.handle();
    const uint64_t copies = calls("ESValCreateVal");
    const size_t values = fh::scriptCounts(host).values;
    CES::Val& same = v;
    v = same;
    v = v.handle();
    EXPECT_EQ(v.handle(), handle);
    EXPECT_EQ(calls("ESValCreateVal"), copies);
    EXPECT_EQ(fh::scriptCounts(host).values, values);
    EXPECT_EQ(static_cast<std::string>(v), "first");

    // A copy is a value of its own.
    CES::Val copy(v);
    copy = "second";
    EXPECT_EQ(static_cast<std::string>(v), "first");
    v = copy;
    EXPECT_NE(v.handle(), copy.handle());
    EXPECT_EQ(static_cast<std::string>(v), "second");
    struct Case {
        const char* what;
        CES::Val value;
        ESValType type;
        std::string string;
    } cases[] = {
        {"bool", CES::Val(true, ctx), kESValBoolean, "true"},
        {"long", CES::Val(-3L, ctx), kESValNumber, "-3"},
        {"double", CES::Val(0.5, ctx), kESValNumber, "0.5"},
        {"std::string", CES::Val(std::string("s"), ctx), kESValString, "s"},
        {"undefined", CES::Val(ctx.handle()), kESValUndefined, "undefined"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(static_cast<ESValType>(c.value), c.type) << c.what;
        EXPECT_EQ(static_cast<std::string>(c.value), c.string) << c.what;
    }
    CES::Val n(7, ctx);
    n.setNull();
    EXPECT_EQ(static_cast<ESValType>(n), kESValNull);

    // The string form as a host text the pointer owns.
    const size_t texts = fh::liveTexts();
    {
        CHS::ScriptTextPtr text = CES::Val("Grüße", ctx);
        ASSERT_NE(text.get(), nullptr);
        EXPECT_EQ(fh::textUnits(text.get()), u"Grüße");
        EXPECT_EQ(fh::liveTexts(), texts + 1);
    }
    EXPECT_EQ(fh::liveTexts(), texts);
}

TEST_F(ScriptWrappers, PropertiesReadWriteAndEnumerate) {
    CES::Context ctx;
    CES::Object o = CES::newObject(ctx);
    o["to"] = CES::Val("ada@example.org", ctx);
    o["n"] = CES::Val(2, ctx);
    EXPECT_TRUE(o["to"].Known());
    EXPECT_FALSE(o["cc"].Known());
    std::vector<std::string> seen;
    CES::Val holder(o.handle());
    for (auto it = holder.begin(); it != holder.end(); ++it)
        seen.push_back(static_cast<std::string>(it.key()) + ":" + static_cast<std::string>(*it));
    EXPECT_EQ(seen, (std::vector<std::string>{"to:ada@example.org", "n:2"}));

    CES::Object a = CES::newArray(ctx);
    a[0u] = CES::Val("x", ctx);
    a[1u] = CES::Val("y", ctx);
    EXPECT_TRUE(a.isArray());
    EXPECT_EQ(a.arraySize(), 2u);
    EXPECT_EQ(o.arraySize(), 0u);
    seen.clear();
    CES::Val array(a.handle());
    for (auto it = array.begin(); it != array.end(); ++it)
        seen.push_back(static_cast<std::string>(*it));
    EXPECT_EQ(seen, (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(CES::Val("no object", ctx).begin(), CES::Val("no object", ctx).end());

    // A setter that throws fails the write like a read.
    run("Object.defineProperty(this, 'locked', { set: function () { throw new Error('no'); } });");
    EXPECT_EQ(failure([&] { ctx.globalObject()["locked"] = CES::Val(1, ctx); }), 1u);
}

// The rest of the layer, over the engine: classes, prototypes, arrays,
// property attributes, private data, texts and the language exceptions.
TEST_F(ScriptWrappers, ObjectsArraysAttributesAndExceptions) {
    CES::Context ctx;
    CES::Object field("Field", ctx);
    EXPECT_EQ(field.name(), "Field");
    EXPECT_TRUE(field.isNamed("Field"));
    EXPECT_FALSE(field.isNamed("Other"));
    field["kind"] = CES::Val("text", ctx);
    CES::Object child(field, ctx);  // field is its prototype
    EXPECT_EQ(static_cast<std::string>(CES::Val(child["kind"])), "text");
    EXPECT_FALSE(child["own"].Known());

    CES::Object list(CES::Int2Type<8>(), ctx);
    list[0u] = CES::Val(1.5, ctx);
    list[2u] = CES::Val("x", ctx);
    EXPECT_TRUE(list.isArray());
    EXPECT_EQ(list.arraySize(), 3u);
    EXPECT_FALSE(field.isArray());
    EXPECT_EQ(field.arraySize(), 0u);

    // Attributes: a read-only property keeps its value, a permanent one
    // cannot be deleted, one not enumerable is not stepped through.
    CES::Object o = CES::newObject(ctx);
    for (const char* k : {"fixed", "kept", "quiet", "gone"}) o[k] = CES::Val(k, ctx);
    o.setReadOnly("fixed", true);
    EXPECT_TRUE(o.isReadOnly("fixed"));
    EXPECT_FALSE(o.isReadOnly("kept"));
    // The write fails as one in strict script does; the engine's error is
    // left to the context, and the next read is not failed by it.
    EXPECT_EQ(failure([&] { o["fixed"] = CES::Val("changed", ctx); }), 1);
    EXPECT_TRUE(ctx.hasException());
    EXPECT_EQ(static_cast<std::string>(CES::Val(o["fixed"])), "fixed");
    EXPECT_FALSE(ctx.hasException());
    o.setPermanent("kept", true);
    EXPECT_FALSE(o.DeleteProperty("kept"));
    EXPECT_TRUE(o.DeleteProperty("gone"));
    EXPECT_FALSE(o["gone"].Known());
    o.setEnumerable("quiet", false);
    std::vector<std::string> names;
    CES::Val ov(o.handle());
    for (auto it = ov.begin(); it != ov.end(); ++it)
        names.push_back(static_cast<std::string>(it.key()));
    EXPECT_EQ(names, (std::vector<std::string>{"fixed", "kept"}));
    EXPECT_FALSE(o.isDead());

    int tag = 0;
    o.setPrivateData("tag", &tag);
    EXPECT_EQ(CES::Object(ov).privateData("tag"), &tag);

    // Texts go in and come out as UTF-16.
    HSText t = SupportExtra::TextCreateFromEncoded("Grüße", kHSEncodingUTF8);
    CES::Val tv(t, ctx);
    SupportExtra::TextDestroy(t);
    EXPECT_EQ(static_cast<std::string>(tv), "Grüße");
    CES::Context::Buffer units = tv.getUCBuffer();
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(units.get())), u"Grüße");

    // The language exceptions: a value of its own, and an InternalError.
    try {
        CES::throwException(tv);
        ADD_FAILURE() << "throwException returned";
    } catch (const CES::Val& thrown) {
        EXPECT_EQ(static_cast<std::string>(thrown), "Grüße");
        EXPECT_NE(thrown.handle(), tv.handle());
    }
    try {
        CES::throwInternalException();
        ADD_FAILURE() << "throwInternalException returned";
    } catch (const CES::Val& thrown) {
        EXPECT_EQ(static_cast<std::string>(CES::Val(CES::Object(thrown)["name"])), "InternalError");
    }
    CES::Val e = CES::errorObject("RangeError", "too far", "over the edge");
    EXPECT_EQ(static_cast<std::string>(e), "RangeError: too far");
    EXPECT_EQ(CES::GetFolvaneErrorCodeFromVal(e), 1);
}

}  // namespace
