// The stand-in's script engine through ScriptTable: values and objects,
// errors of scripts, a script that never ends, and the document-level
// JavaScript of a PDF that sets its own e-mail defaults.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "host/cabinets.h"
#include "host/documents/documents.h"
#include "host/script/script.h"
#include "plugin/except.h"
#include "tests/unit/bound_plugin.h"

namespace {

// Drives the script engine through its function table in the primary context, and checks values,
// objects, errors, the time limit, document scripts, events and allocation failures. The helpers
// turn handles into strings, read properties and run source, so a test can compare what scripts
// did with plain text. Handles are owned by hand: what a test creates or gets back it must also
// destroy, because the teardown expects the engine's counts to be zero. Reporters and handles
// therefore have to be released in the body, before the test ends.
class ScriptEngine : public BoundPlugin {
protected:
    void SetUp() override {
        BoundPlugin::SetUp();
        ASSERT_NE(gScriptHFT, nullptr);
        ctx = Script::ESContextGetPrimary();
        ASSERT_NE(ctx, nullptr);
    }
    void TearDown() override {
        fh::ScriptCounts c = fh::scriptCounts(host);
        EXPECT_EQ(c.values, 0u);
        EXPECT_EQ(c.objects, 0u);
        EXPECT_EQ(c.blocks, 0u);
        EXPECT_EQ(c.scripts, 0u);
        EXPECT_EQ(c.execs, 0u);
        EXPECT_EQ(c.stacked, 0u);
        EXPECT_EQ(host.outstandingBlocks(), blocksAtStart);
        BoundPlugin::TearDown();
    }

    // The value's string form, freed as the plug-in frees it.
    std::string str(ESVal v, bool convert = true) {
        // The context comes from the value and not from the fixture, so the helper also works for
        // values that live in a document's context.
        ESContext c = Script::ESValGetContext(v);
        char* s = Script::ESValGetString(v, convert);
        std::string out = s;
        // A size of 0 frees the block. The text has to be copied into out first, and without this
        // call the block count in the teardown would not return to zero.
        Script::ESContextAlloc(c, s, 0);
        return out;
    }
    // Reads obj[key] into a new value.
    ESVal get(ESObject obj, const char* key) {
        // Key and result are made in the object's own context, which for a document object is not
        // ctx. The caller owns the returned value and must destroy it; a failed read is recorded
        // as a test failure, but a value is still returned.
        ESContext c = Script::ESObjectGetContext(obj);
        ESVal k = Script::ESValCreateString(c, key);
        ESVal v = Script::ESValCreate(c);
        EXPECT_TRUE(Script::ESObjectGet(obj, k, v)) << key;
        Script::ESValDestroy(k);
        return v;
    }
    // Compiles and runs source with self as `this`; answers whether it
    // completed.
    bool run(const char* source, ESObject self = nullptr) {
        ESScript s = Script::ESScriptCreate(ctx, source, "test");
        // A null script counts as a test failure here, so run() suits sources that compile,
        // including those that throw. A test that expects a syntax error has to call
        // ESScriptCreate itself.
        EXPECT_NE(s, nullptr) << source;
        if (!s) return false;
        ESExec x = Script::ESExecCreate(ctx);
        bool ok = Script::ESExecScript(x, s, self, nullptr);
        // Both handles go whether or not the script completed, so a script that throws or is
        // stopped still leaves the script and exec counts at zero.
        Script::ESExecDestroy(x);
        Script::ESScriptDestroy(s);
        return ok;
    }
    std::string pending() {
        ESVal e = Script::ESValCreate(ctx);
        std::string out = Script::ESGetPendingException(ctx, e) ? str(e) : "<none>";
        Script::ESValDestroy(e);
        return out;
    }

    ESContext ctx = nullptr;
};

TEST_F(ScriptEngine, ValuesKeepTheirTypeAndStringForm) {
    struct Case {
        const char* what;
        ESVal value;
        ESValType type;
        const char* string;
    } cases[] = {
        {"string", Script::ESValCreateString(ctx, "Grüße"), kESValString, "Grüße"},
        {"empty string", Script::ESValCreateString(ctx, ""), kESValString, ""},
        {"number", Script::ESValCreateDouble(ctx, 2.5), kESValNumber, "2.5"},
        {"boolean", Script::ESValCreateBoolean(ctx, 1), kESValBoolean, "true"},
        {"undefined", Script::ESValCreate(ctx), kESValUndefined, "undefined"},
    };
    // Each value was created while the table was built, and the loop destroys it at the end of its
    // turn. Leaving the loop early would leak the rest.
    for (auto& c : cases) {
        EXPECT_EQ(Script::ESValGetType(c.value), c.type) << c.what;
        EXPECT_EQ(str(c.value), c.string) << c.what;
        // A copy is a value of its own: changing it leaves the original.
        ESVal copy = Script::ESValCreateVal(c.value);
        Script::ESValSetNull(copy);
        EXPECT_EQ(Script::ESValGetType(copy), kESValNull) << c.what;
        EXPECT_EQ(Script::ESValGetType(c.value), c.type) << c.what;
        Script::ESValDestroy(copy);
        Script::ESValDestroy(c.value);
    }
    // Checked in the middle of the test, so that a leaked original or copy shows up here and is
    // not mixed up with the number made next.
    EXPECT_EQ(fh::scriptCounts(host).values, 0u);

    // Without conversion, a value that is not a string is refused.
    ESVal n = Script::ESValCreateDouble(ctx, 3);
    // The refusal is a host raise, so the call needs HSTry around it. The 2.5 above became "2.5"
    // with conversion on; here 3 with conversion off raises, and the block count shows that no
    // half-made string is left.
    HSFrameResult r = HSTry([&] { Script::ESValGetString(n, 0); });
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(fh::scriptCounts(host).blocks, 0u);
    Script::ESValDestroy(n);
}

TEST_F(ScriptEngine, ObjectsAreCountedSharedAndCarryPrivateData) {
    ESObject o = Script::ESObjectCreate(ctx, nullptr);
    ESVal key = Script::ESValCreateString(ctx, "to");
    ESVal to = Script::ESValCreateString(ctx, "ada@example.org");
    EXPECT_TRUE(Script::ESObjectSet(o, key, to));
    ESVal back = get(o, "to");
    EXPECT_EQ(str(back), "ada@example.org");
    // Reading a property that does not exist succeeds and yields undefined; get() itself expects
    // the read to report success.
    ESVal missing = get(o, "cc");
    EXPECT_EQ(Script::ESValGetType(missing), kESValUndefined);

    // The object inside a value is the same handle, one reference more.
    ESVal holder = Script::ESValCreateObject(o);
    EXPECT_EQ(Script::ESValGetType(holder), kESValObject);
    EXPECT_FALSE(Script::ScriptValIsFunction(holder));
    ESObject same = Script::ESValGetObject(holder);
    EXPECT_EQ(same, o);
    // Asking a string value for its object gives null and does not raise.
    EXPECT_EQ(Script::ESValGetObject(to), nullptr);
    Script::ESObjectSetPrivateData(o, "HSRaiseERRORCODE", reinterpret_cast<void*>(0x48530002));
    // Handles are counted by reference: o and same are one handle with two references. Dropping
    // same leaves the count at 1, dropping o brings it to 0, although holder still keeps the
    // script object itself alive.
    Script::ESObjectDestroy(same);
    EXPECT_EQ(fh::scriptCounts(host).objects, 1u);
    Script::ESObjectDestroy(o);
    EXPECT_EQ(fh::scriptCounts(host).objects, 0u);

    // The datum stays with the script object, not with the handle, and
    // scripts do not see it.
    ESObject again = Script::ESValGetObject(holder);
    EXPECT_EQ(Script::ESObjectGetPrivateData(again, "HSRaiseERRORCODE"), reinterpret_cast<void*>(0x48530002));
    EXPECT_EQ(Script::ESObjectGetPrivateData(again, "other"), nullptr);
    ESObject global = Script::ESContextGetGlobalObject(ctx);
    ESVal k2 = Script::ESValCreateString(ctx, "o");
    EXPECT_TRUE(Script::ESObjectSet(global, k2, holder));
    // getOwnPropertyNames also lists properties that are not enumerable, so a result of just "to"
    // shows that the private datum is no property at all. The earlier read of "cc" did not create
    // one either.
    EXPECT_TRUE(run("this.keys = Object.getOwnPropertyNames(this.o).join(',');", global));
    ESVal keys = get(global, "keys");
    EXPECT_EQ(str(keys), "to");

    // Methods take their arguments from an array.
    EXPECT_TRUE(run("this.join = function (a, b) { return a + '/' + b + '/' + arguments.length; };", global));
    // The number is reachable only as args[1], and is destroyed through it at the end. args[0] is
    // the same handle as to, so it must not be destroyed a second time.
    ESVal args[] = {to, Script::ESValCreateDouble(ctx, 7)};
    ESObject array = Script::ESObjectCreateArrayFromESVals(ctx, args, 2);
    EXPECT_TRUE(Script::ESObjectIsArrayObject(array));
    ESVal result = Script::ESValCreate(ctx);
    EXPECT_TRUE(Script::ESObjectCall(global, "join", array, result));
    EXPECT_EQ(str(result), "ada@example.org/7/2");
    // A null array means a call without arguments: both parameters are undefined and
    // arguments.length is 0. The result value is reused and simply overwritten.
    EXPECT_TRUE(Script::ESObjectCall(global, "join", nullptr, result));
    EXPECT_EQ(str(result), "undefined/undefined/0");

    for (ESVal v : {key, to, back, missing, holder, k2, keys, args[1], result}) Script::ESValDestroy(v);
    for (ESObject x : {again, global, array}) Script::ESObjectDestroy(x);
}

// Data must point to a std::string that outlives the registration. Reports are appended as line,
// colon, message, semicolon, so a second report stays visible behind the first until a test clears
// the string.
HSBool recordReport(ESContext, long line, long, char* message, void* data) {
    auto* seen = static_cast<std::string*>(data);
    *seen += std::to_string(line) + ":" + message + ";";
    return 1;
}

TEST_F(ScriptEngine, AThrownErrorBecomesThePendingExceptionAndIsReported) {
    std::string seen;
    Script::ESContextInsertErrorReporter(ctx, recordReport, &seen);
    EXPECT_FALSE(run("var x = 1;\nthrow new TypeError('bad field');"));
    EXPECT_EQ(seen, "2:TypeError: bad field;");
    EXPECT_EQ(pending(), "TypeError: bad field");
    // Only the latest run's error is pending.
    EXPECT_TRUE(run("var y = 2;"));
    EXPECT_EQ(pending(), "<none>");

    // Calling what is not a function is the script's error too.
    ESObject global = Script::ESContextGetGlobalObject(ctx);
    ESVal result = Script::ESValCreate(ctx);
    // The global y exists because the run above declared it with var, and it holds the number 2.
    // The failed call leaves result undefined.
    EXPECT_FALSE(Script::ESObjectCall(global, "y", nullptr, result));
    EXPECT_EQ(Script::ESValGetType(result), kESValUndefined);
    EXPECT_NE(pending().find("TypeError"), std::string::npos) << pending();

    // A host code put on an error object comes back with the exception.
    EXPECT_TRUE(run("this.e = new Error('coded');", global));
    ESVal e = get(global, "e");
    ESObject eo = Script::ESValGetObject(e);
    Script::ESObjectSetPrivateData(eo, "HSRaiseERRORCODE", reinterpret_cast<void*>(0x1234));
    // The script throws the very object stored in this.e, so the datum set through eo is found
    // again through the separate handle taken from the pending exception.
    EXPECT_FALSE(run("throw this.e;", global));
    ESVal thrown = Script::ESValCreate(ctx);
    ASSERT_TRUE(Script::ESGetPendingException(ctx, thrown));
    ESObject to = Script::ESValGetObject(thrown);
    EXPECT_EQ(Script::ESObjectGetPrivateData(to, "HSRaiseERRORCODE"), reinterpret_cast<void*>(0x1234));

    // A syntax error is reported and makes no script.
    seen.clear();
    // Called directly because run() would record the null script as a failure. The reporter hears
    // of the error although nothing was executed.
    EXPECT_EQ(Script::ESScriptCreate(ctx, "this.(", "broken"), nullptr);
    EXPECT_NE(seen.find("SyntaxError"), std::string::npos) << seen;

    // Erasing takes the same context, function and data pointer as inserting. The string is a
    // local of the test, so the reporter must be gone before it is; the throw that follows shows
    // that nothing is reported any more.
    Script::ESContextEraseErrorReporter(ctx, recordReport, &seen);
    seen.clear();
    EXPECT_FALSE(run("throw 1;"));
    EXPECT_EQ(seen, "");
    for (ESVal v : {result, e, thrown}) Script::ESValDestroy(v);
    for (ESObject x : {global, eo, to}) Script::ESObjectDestroy(x);
}

// The engine stops a runaway from inside, in this process: what the
// script did before the stop is kept, a catch or finally does not keep it
// going, and the same context runs the next script at once.
TEST_F(ScriptEngine, AScriptThatNeverEndsIsStoppedFromInside) {
    using Clock = std::chrono::steady_clock;
    constexpr int kBudgetMs = 300;
    // The text repeats the budget in milliseconds, so it has to change together with kBudgetMs.
    const std::string stopped = "RangeError: the script was stopped: it ran longer than 300 ms";
    fh::setScriptTimeBudget(host, kBudgetMs);
    std::string error;
    HVDoc view = fh::openDocument(host, std::string(PW_SOURCE_DIR) + "/tests/fixtures/email-defaults-object.pdf", {}, &error);
    ASSERT_NE(view, nullptr) << error;
    PDDoc pd = Viewer::DocGetPDDoc(view);
    ESObject doc = Script::ESDocObjFromPDDoc(pd);
    ESContext dc = Script::ESObjectGetContext(doc);
    std::string seen, seenInDoc;
    // The document has a context of its own, so it needs its own reporter. Separate strings show
    // which context a report came from.
    Script::ESContextInsertErrorReporter(ctx, recordReport, &seen);
    Script::ESContextInsertErrorReporter(dc, recordReport, &seenInDoc);
    ESObject global = Script::ESContextGetGlobalObject(ctx);
    // In stubborn, an ordinary exception would set caught and then be discarded by the continue in
    // finally, and the loop would go on. Only a stop that script code cannot intercept ends it.
    ASSERT_TRUE(run("this.spin = function () { while (true) {} };"
                    "this.stubborn = function () {"
                    "  for (;;) { try { for (;;) {} } catch (e) { this.caught = 1; } finally { continue; } } };"
                    "Object.defineProperty(this, 'slow', { get: function () { for (;;) {} } });",
                    global));
    ESVal result = Script::ESValCreate(ctx);
    ESVal slow = Script::ESValCreateString(ctx, "slow");

    struct Case {
        const char* what;
        std::function<bool()> runaway;
        std::string* reported;
    } cases[] = {
        {"a script", [&] { return run("this.before = 1; for (;;) {}", global); }, &seen},
        {"a method call", [&] { return Script::ESObjectCall(global, "spin", nullptr, result) != 0; }, &seen},
        {"a getter", [&] { return Script::ESObjectGet(global, slow, result) != 0; }, &seen},
        {"a catch and a finally", [&] { return Script::ESObjectCall(global, "stubborn", nullptr, result) != 0; }, &seen},
        {"a document script", [&] { return fh::runDocumentScripts(host, pd, {{"loop", "this.looped = 1; for (;;) {}"}}); },
         &seenInDoc},
    };
    // Taken after the handles above were made, so the loop compares against these counts and not
    // against zero. A handle that a stopped script left behind would show as a difference.
    const fh::ScriptCounts before = fh::scriptCounts(host);
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.reported->clear();
        auto started = Clock::now();
        EXPECT_FALSE(c.runaway());
        auto took = Clock::now() - started;
        // The lower bound shows that the script really used up its budget and did not fail early;
        // the upper one leaves room for a slow machine, so a stop has to fall between 300 and 1800
        // ms.
        EXPECT_GE(took, std::chrono::milliseconds(kBudgetMs));
        EXPECT_LT(took, std::chrono::milliseconds(kBudgetMs + 1500));
        // Reported once, at the line where it was stopped.
        const std::string& r = *c.reported;
        // A report reads like "1:RangeError: ... 300 ms;". Cutting after the first colon drops the
        // line number, and comparing the whole remainder makes a second report fail the test. The
        // atoi below reads the number up to that colon.
        EXPECT_EQ(r.substr(r.find(':') + 1), stopped + ";") << r;
        EXPECT_GT(std::atoi(r.c_str()), 0) << r;
        const fh::ScriptCounts now = fh::scriptCounts(host);
        EXPECT_EQ(now.values, before.values);
        EXPECT_EQ(now.objects, before.objects);
        EXPECT_EQ(now.stacked, 0u);
    }
    // pending() asks the primary context, where the last runaway was the stubborn call; the
    // document script ran in the other one.
    EXPECT_EQ(pending(), stopped);
    EXPECT_EQ(Script::ESValGetType(result), kESValUndefined);

    // It ran here, not in a copy, and the contexts go on at once.
    auto started = Clock::now();
    // The first runaway set before to 1 ahead of its endless loop. The sum can only be 2 if that
    // assignment survived the stop.
    EXPECT_TRUE(run("this.after = this.before + 1;", global));
    ESVal after = get(global, "after");
    EXPECT_EQ(str(after), "2");
    ESVal caught = get(global, "caught");
    EXPECT_EQ(Script::ESValGetType(caught), kESValUndefined);  // the catch never ran
    ESVal looped = get(doc, "looped");
    EXPECT_EQ(str(looped), "1");
    ESVal params = get(doc, "emailDefaultParams");
    EXPECT_EQ(Script::ESValGetType(params), kESValObject);
    // All the follow-up work together has to fit into one budget, so a stop that left the engine
    // busy or waiting would be noticed.
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(kBudgetMs));

    Script::ESContextEraseErrorReporter(ctx, recordReport, &seen);
    Script::ESContextEraseErrorReporter(dc, recordReport, &seenInDoc);
    for (ESVal v : {result, slow, after, caught, looped, params}) Script::ESValDestroy(v);
    for (ESObject x : {global, doc}) Script::ESObjectDestroy(x);
}

TEST_F(ScriptEngine, DocumentScriptsSetTheEmailDefaults) {
    for (const char* file : {"email-defaults-object.pdf", "email-defaults-function.pdf"}) {
        SCOPED_TRACE(file);
        std::string error;
        HVDoc view = fh::openDocument(host, std::string(PW_SOURCE_DIR) + "/tests/fixtures/" + file, {}, &error);
        ASSERT_NE(view, nullptr) << error;
        ESObject doc = Script::ESDocObjFromPDDoc(Viewer::DocGetPDDoc(view));
        ESContext dc = Script::ESObjectGetContext(doc);
        EXPECT_NE(dc, ctx);  // each document has a context of its own
        ESVal params = get(doc, "emailDefaultParams");
        // One form of the defaults is an object, the other a function that returns it. The call
        // writes its result over the function in params, so both forms go on below as an object.
        if (Script::ScriptValIsFunction(params)) {
            EXPECT_TRUE(Script::ESObjectCall(doc, "emailDefaultParams", nullptr, params));
        }
        ASSERT_EQ(Script::ESValGetType(params), kESValObject);
        ESObject p = Script::ESValGetObject(params);
        ESVal to = get(p, "to"), subject = get(p, "subject"), cc = get(p, "cc"), bcc = get(p, "bcc");
        EXPECT_EQ(Script::ESValGetType(to), kESValString);
        // With conversion off a value that is not a string would raise, so these reads also prove
        // that the script stored real strings. cc is checked by type alone because the fixture
        // sets it to a number.
        EXPECT_EQ(str(to, false), "ada@example.org");
        EXPECT_EQ(str(subject, false), "Form 12");
        EXPECT_EQ(Script::ESValGetType(cc), kESValNumber);
        EXPECT_EQ(Script::ESValGetType(bcc), kESValUndefined);
        for (ESVal v : {params, to, subject, cc, bcc}) Script::ESValDestroy(v);
        Script::ESObjectDestroy(p);
        Script::ESObjectDestroy(doc);
    }
}

TEST_F(ScriptEngine, EventsTakeTheirCabinetWithThem) {
    // Cabinets are compared with this starting number, since others may already be alive when the
    // test begins.
    size_t cabinets = fh::liveCabinets();
    ESObject global = Script::ESContextGetGlobalObject(ctx);
    ASSERT_TRUE(run("this.f = function () { return 5; };", global));
    ESVal result = Script::ESValCreate(ctx);

    // The plug-in's call inside an event: begin, make, push, call, pop, end.
    Script::ESEventBegin(ctx);
    ESObject ev = Script::ESEventCreate(ctx);
    // The event owns its cabinet and hands it out as private data. The test destroys neither of
    // them: the cabinet is gone after the pop, so cab must not be used beyond that point.
    auto cab = static_cast<HSCabinet>(Script::ESObjectGetPrivateData(ev, "Event"));
    ASSERT_NE(cab, nullptr);
    SupportExtra::CabinetPutBool(cab, "asType", 1);
    EXPECT_EQ(fh::liveCabinets(), cabinets + 1);
    Script::ESEventPush(ctx, ev);
    // The refused second push leaves the first in force, so a single pop is enough, and the pop
    // after it raises in turn. The event block stays open through both raises and still needs its
    // end.
    EXPECT_TRUE(HSTry([&] { Script::ESEventPush(ctx, ev); }).raised);  // pushed once only
    EXPECT_TRUE(Script::ESObjectCall(global, "f", nullptr, result));
    EXPECT_EQ(str(result), "5");
    Script::ESEventPop(ctx);
    EXPECT_EQ(fh::liveCabinets(), cabinets);
    EXPECT_TRUE(HSTry([&] { Script::ESEventPop(ctx); }).raised);
    Script::ESEventEnd(ctx);

    // An event that a raise kept from being pushed goes with the end.
    Script::ESEventBegin(ctx);
    Script::ESEventCreate(ctx);
    EXPECT_EQ(fh::liveCabinets(), cabinets + 1);
    Script::ESEventEnd(ctx);
    EXPECT_EQ(fh::liveCabinets(), cabinets);
    EXPECT_TRUE(HSTry([&] { Script::ESEventEnd(ctx); }).raised);

    Script::ESValDestroy(result);
    Script::ESObjectDestroy(global);
}

TEST_F(ScriptEngine, EveryHandleIsAHostAllocation) {
    ESVal v = Script::ESValCreate(ctx);
    // Makes the next host allocation fail. It is armed again before each call, and v is created
    // first so that it is not the one to fail.
    host.failAllocation(1);
    HSFrameResult r = HSTry([&] { Script::ESValCreateVal(v); });
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.code, kHSErrNoMemory);
    host.failAllocation(1);
    r = HSTry([&] { Script::ESObjectCreate(ctx, nullptr); });
    EXPECT_EQ(r.code, kHSErrNoMemory);
    host.failAllocation(1);
    // Unlike the two calls above, a failed block allocation is answered with null and not with a
    // raise, so no HSTry is needed.
    EXPECT_EQ(Script::ESContextAlloc(ctx, nullptr, 16), nullptr);
    // The one value left is v; the failed copy and the failed object added nothing to the counts.
    EXPECT_EQ(fh::scriptCounts(host).values, 1u);
    EXPECT_EQ(fh::scriptCounts(host).objects, 0u);
    Script::ESValDestroy(v);
}

}  // namespace
