// SPDX-License-Identifier: MIT
// The stand-in's script engine through ScriptTable: values and objects,
// errors of scripts, a script that never ends, and the document-level
// JavaScript of a PDF that sets its own e-mail defaults.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <functional>
#include <string>

#include <gmock/gmock.h>

#include "host/cabinets/cabinets.h"
#include "host/documents/documents.h"
#include "host/script/script.h"
#include "plugin/except.h"
#include "host/text/text.h"
#include "tests/unit/bound_plugin.h"

namespace {

using ::testing::HasSubstr;

// Exercises the host's script engine through the function table a plug-in uses, from plain values
// to procedures that scripts call back into. The fixture holds the primary context, and its
// helpers wrap the usual sequences: read a property, compile and run a source, fetch the pending
// exception. Values, object handles, strings and scripts have to be given back by the test,
// because TearDown expects the engine's live counts to be zero. Tests about runaway scripts set a
// budget on the host and listen through an error reporter. Procedures attached to objects note
// what they saw in a Served record reached through a global pointer.
class ScriptEngine : public BoundPlugin {
protected:
    void SetUp() override {
        BoundPlugin::SetUp();
        // The assertion ends the set-up here, before the first call that needs the table.
        ASSERT_NE(gScriptHFT, nullptr);
        ctx = Script::ESContextGetPrimary();
        ASSERT_NE(ctx, nullptr);
    }
    void TearDown() override {
        // One place for the leak check, so a test that forgets to destroy a handle fails here, as
        // may one that stopped early at an ASSERT.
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
        // The block must go back to the context it came from, so that is looked up first.
        ESContext c = Script::ESValGetContext(v);
        char* s = Script::ESValGetString(v, convert);
        std::string out = s;
        // Size 0 turns the allocation call into a release; out has its own copy by then.
        Script::ESContextAlloc(c, s, 0);
        return out;
    }
    // Reads obj[key] into a new value.
    ESVal get(ESObject obj, const char* key) {
        ESContext c = Script::ESObjectGetContext(obj);
        ESVal k = Script::ESValCreateString(c, key);
        // Belongs to the caller, who has to destroy it; the key made above is released here.
        ESVal v = Script::ESValCreate(c);
        EXPECT_TRUE(Script::ESObjectGet(obj, k, v)) << key;
        Script::ESValDestroy(k);
        return v;
    }
    // Compiles and runs source with self as `this`; answers whether it
    // completed.
    bool run(const char* source, ESObject self = nullptr) {
        ESScript s = Script::ESScriptCreate(ctx, source, "test");
        EXPECT_NE(s, nullptr) << source;
        // Source that does not compile fails the test at once, so run() suits scripts that throw
        // and not those with syntax errors.
        if (!s) return false;
        ESExec x = Script::ESExecCreate(ctx);
        // A thrown error stays pending after the execution and script are destroyed, which lets
        // pending() be called once run() has returned.
        bool ok = Script::ESExecScript(x, s, self, nullptr);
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

    // The host's message for a raise.
    std::string message(HSErrorCode code) {
        char buffer[512] = {};
        char* m = Support::GetErrorString(code, buffer, sizeof buffer);
        // The text may lie in the local buffer; the returned string copies it, and a null answer
        // becomes an empty string.
        return m ? m : "";
    }
    ESContext ctx = nullptr;
};

// The table's values are created up front and destroyed one by one in the loop, so the count after
// it must be zero.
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
    EXPECT_EQ(fh::scriptCounts(host).values, 0u);

    // Without conversion, a value that is not a string is refused.
    ESVal n = Script::ESValCreateDouble(ctx, 3);
    // The second argument 0 forbids conversion; the refusal is a raise, which HSTry catches, and
    // no string block is left behind.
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
    ESVal missing = get(o, "cc");
    EXPECT_EQ(Script::ESValGetType(missing), kESValUndefined);

    // The object inside a value is the same handle, one reference more.
    ESVal holder = Script::ESValCreateObject(o);
    EXPECT_EQ(Script::ESValGetType(holder), kESValObject);
    EXPECT_FALSE(Script::ScriptValIsFunction(holder));
    // The pointer equals o but counts as a further reference, so it needs a destroy of its own.
    ESObject same = Script::ESValGetObject(holder);
    EXPECT_EQ(same, o);
    // A value that holds no object answers null and does not raise.
    EXPECT_EQ(Script::ESValGetObject(to), nullptr);
    // The datum is a number carried in a pointer; it is compared, not followed.
    Script::ESObjectSetPrivateData(o, "HSRaiseERRORCODE", reinterpret_cast<void*>(0x48530002));
    Script::ESObjectDestroy(same);
    // One handle with two references: the first destroy leaves 1 live object, the second brings it
    // to 0.
    EXPECT_EQ(fh::scriptCounts(host).objects, 1u);
    // No handle is left now, but the value in holder still keeps the script object itself alive.
    Script::ESObjectDestroy(o);
    EXPECT_EQ(fh::scriptCounts(host).objects, 0u);

    // The datum stays with the script object, not with the handle, and
    // scripts do not see it.
    ESObject again = Script::ESValGetObject(holder);
    EXPECT_EQ(Script::ESObjectGetPrivateData(again, "HSRaiseERRORCODE"),
              reinterpret_cast<void*>(0x48530002));
    EXPECT_EQ(Script::ESObjectGetPrivateData(again, "other"), nullptr);
    ESObject global = Script::ESContextGetGlobalObject(ctx);
    ESVal k2 = Script::ESValCreateString(ctx, "o");
    EXPECT_TRUE(Script::ESObjectSet(global, k2, holder));
    // getOwnPropertyNames lists hidden properties too, so a result of just "to" shows that the
    // private datum is no property at all.
    EXPECT_TRUE(run("this.keys = Object.getOwnPropertyNames(this.o).join(',');", global));
    ESVal keys = get(global, "keys");
    EXPECT_EQ(str(keys), "to");

    // Methods take their arguments from an array.
    EXPECT_TRUE(run("this.join = function (a, b) { return a + '/' + b + '/' + arguments.length; };",
                    global));
    // The first element is the handle made earlier and not a copy. That is why the clean-up below
    // names args[1] alone: destroying args[0] as well would release the same value twice.
    ESVal args[] = {to, Script::ESValCreateDouble(ctx, 7)};
    ESObject array = Script::ESObjectCreateArrayFromESVals(ctx, args, 2);
    EXPECT_TRUE(Script::ESObjectIsArrayObject(array));
    ESVal result = Script::ESValCreate(ctx);
    EXPECT_TRUE(Script::ESObjectCall(global, "join", array, result));
    EXPECT_EQ(str(result), "ada@example.org/7/2");
    // A null array calls the method with no arguments, so arguments.length is 0 and both
    // parameters are undefined.
    EXPECT_TRUE(Script::ESObjectCall(global, "join", nullptr, result));
    EXPECT_EQ(str(result), "undefined/undefined/0");

    for (ESVal v : {key, to, back, missing, holder, k2, keys, args[1], result})
        Script::ESValDestroy(v);
    for (ESObject x : {again, global, array}) Script::ESObjectDestroy(x);
}

// Appends "line:message;" to the test's string, so several reports can be told apart and counted.
// The string must live until the reporter is erased.
HSBool recordReport(ESContext, long line, long, char* message, void* data) {
    auto* seen = static_cast<std::string*>(data);
    *seen += std::to_string(line) + ":" + message + ";";
    return 1;
}

TEST_F(ScriptEngine, AThrownErrorBecomesThePendingExceptionAndIsReported) {
    std::string seen;
    // The later erase repeats this context, procedure and data.
    Script::ESContextInsertErrorReporter(ctx, recordReport, &seen);
    EXPECT_FALSE(run("var x = 1;\nthrow new TypeError('bad field');"));
    // The throw stands on the second line of the source, hence the 2.
    EXPECT_EQ(seen, "2:TypeError: bad field;");
    EXPECT_EQ(pending(), "TypeError: bad field");
    // Only the latest run's error is pending.
    EXPECT_TRUE(run("var y = 2;"));
    EXPECT_EQ(pending(), "<none>");

    // Calling what is not a function is the script's error too.
    ESObject global = Script::ESContextGetGlobalObject(ctx);
    ESVal result = Script::ESValCreate(ctx);
    // y is the number 2 from the run above, so calling it is a TypeError.
    EXPECT_FALSE(Script::ESObjectCall(global, "y", nullptr, result));
    EXPECT_EQ(Script::ESValGetType(result), kESValUndefined);
    EXPECT_THAT(pending(), HasSubstr("TypeError"));

    // A host code put on an error object comes back with the exception.
    EXPECT_TRUE(run("this.e = new Error('coded');", global));
    ESVal e = get(global, "e");
    ESObject eo = Script::ESValGetObject(e);
    // The same name is used on the thrown object below, which shows that the code travels with the
    // error object through the throw.
    Script::ESObjectSetPrivateData(eo, "HSRaiseERRORCODE", reinterpret_cast<void*>(0x1234));
    EXPECT_FALSE(run("throw this.e;", global));
    ESVal thrown = Script::ESValCreate(ctx);
    ASSERT_TRUE(Script::ESGetPendingException(ctx, thrown));
    ESObject to = Script::ESValGetObject(thrown);
    EXPECT_EQ(Script::ESObjectGetPrivateData(to, "HSRaiseERRORCODE"),
              reinterpret_cast<void*>(0x1234));

    // A syntax error is reported and makes no script.
    seen.clear();
    // The answer is null, so there is no script to destroy.
    EXPECT_EQ(Script::ESScriptCreate(ctx, "this.(", "broken"), nullptr);
    EXPECT_THAT(seen, HasSubstr("SyntaxError"));

    Script::ESContextEraseErrorReporter(ctx, recordReport, &seen);
    seen.clear();
    // The run still fails; with the reporter erased nothing is told.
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
    const std::string stopped = "RangeError: the script was stopped: it ran longer than 300 ms";
    // Set on the host, so it holds for the primary context and for the document's own.
    fh::setScriptTimeBudget(host, kBudgetMs);
    std::string error;
    // Opened for a second context, where a document script can be stopped as well.
    HVDoc view = fh::openDocument(
        host, std::string(PW_SOURCE_DIR) + "/tests/fixtures/email-defaults-object.pdf", {}, &error);
    ASSERT_NE(view, nullptr) << error;
    PDDoc pd = Viewer::DocGetPDDoc(view);
    ESObject doc = Script::ESDocObjFromPDDoc(pd);
    ESContext dc = Script::ESObjectGetContext(doc);
    // Two strings, so a report that reaches the wrong context's listener is noticed.
    std::string seen, seenInDoc;
    Script::ESContextInsertErrorReporter(ctx, recordReport, &seen);
    Script::ESContextInsertErrorReporter(dc, recordReport, &seenInDoc);
    ESObject global = Script::ESContextGetGlobalObject(ctx);
    // spin loops plainly, stubborn tries to go on from its catch and its finally, and slow loops
    // in a getter, so that merely reading a property runs away.
    ASSERT_TRUE(run(
        "this.spin = function () { while (true) {} };"
        "this.stubborn = function () {"
        "  for (;;) { try { for (;;) {} } catch (e) { this.caught = 1; } finally { continue; } } };"
        "Object.defineProperty(this, 'slow', { get: function () { for (;;) {} } });",
        global));
    ESVal result = Script::ESValCreate(ctx);
    ESVal slow = Script::ESValCreateString(ctx, "slow");

    // runaway answers whether the script completed, so false is the good result; reported names
    // the string in which the report should turn up.
    struct Case {
        const char* what;
        std::function<bool()> runaway;
        std::string* reported;
    } cases[] = {
        {"a script", [&] { return run("this.before = 1; for (;;) {}", global); }, &seen},
        {"a method call",
         [&] { return Script::ESObjectCall(global, "spin", nullptr, result) != 0; }, &seen},
        {"a getter", [&] { return Script::ESObjectGet(global, slow, result) != 0; }, &seen},
        {"a catch and a finally",
         [&] { return Script::ESObjectCall(global, "stubborn", nullptr, result) != 0; }, &seen},
        {"a document script",
         [&] {
             return fh::runDocumentScripts(host, pd, {{"loop", "this.looped = 1; for (;;) {}"}});
         },
         &seenInDoc},
        // Each call runs long on few instructions of script, with or
        // without allocating.
        {"a loop over long built-in calls",
         [&] { return run("for (;;) { new Array(1e5).join(); }", global); }, &seen},
        {"one long built-in call",
         [&] { return run("this.joined = new Array(1e7).join('abcdefgh');", global); }, &seen},
        {"a loop over long built-in calls that allocate nothing",
         [&] { return run("var holes = new Array(1e5); for (;;) { holes.indexOf(1); }", global); },
         &seen},
    };
    // Taken after the handles this test keeps are made, so the loop compares with them included.
    const fh::ScriptCounts before = fh::scriptCounts(host);
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.reported->clear();
        auto started = Clock::now();
        EXPECT_FALSE(c.runaway());
        auto took = Clock::now() - started;
        // Not stopped before the budget is used up; the upper bound of 1800 ms leaves room for a
        // slow machine and for long built-in calls.
        EXPECT_GE(took, std::chrono::milliseconds(kBudgetMs));
        EXPECT_LT(took, std::chrono::milliseconds(kBudgetMs + 1500));
        // Reported once, at the line where it was stopped.
        const std::string& r = *c.reported;
        // Cuts "1:RangeError...;" behind its first colon. Equality with one message also rules out
        // a second report, and if nothing was reported, npos + 1 wraps to 0 and the empty string
        // fails the comparison.
        EXPECT_EQ(r.substr(r.find(':') + 1), stopped + ";") << r;
        // atoi stops at the colon, which leaves the line number.
        EXPECT_GT(std::atoi(r.c_str()), 0) << r;
        const fh::ScriptCounts now = fh::scriptCounts(host);
        // A stopped run must not leave handles behind, however deep inside a call it was cut off.
        EXPECT_EQ(now.values, before.values);
        EXPECT_EQ(now.objects, before.objects);
        EXPECT_EQ(now.stacked, 0u);
    }
    // The last case ran in the primary context, so its error is the one pending there.
    EXPECT_EQ(pending(), stopped);
    EXPECT_EQ(Script::ESValGetType(result), kESValUndefined);

    // It ran here, not in a copy, and the contexts go on at once.
    auto started = Clock::now();
    // before was set to 1 by the first case just ahead of its endless loop, so 2 proves that the
    // work done before the stop was kept.
    EXPECT_TRUE(run("this.after = this.before + 1;", global));
    ESVal after = get(global, "after");
    EXPECT_EQ(str(after), "2");
    ESVal caught = get(global, "caught");
    EXPECT_EQ(Script::ESValGetType(caught), kESValUndefined);  // the catch never ran
    // The document script's assignment ahead of its loop has survived too.
    ESVal looped = get(doc, "looped");
    EXPECT_EQ(str(looped), "1");
    // Set when the document was opened; the stopped script has not damaged it.
    ESVal params = get(doc, "emailDefaultParams");
    EXPECT_EQ(Script::ESValGetType(params), kESValObject);
    // All the reads since the stop together take less than one budget, so no context was left
    // waiting.
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(kBudgetMs));

    Script::ESContextEraseErrorReporter(ctx, recordReport, &seen);
    Script::ESContextEraseErrorReporter(dc, recordReport, &seenInDoc);
    for (ESVal v : {result, slow, after, caught, looped, params}) Script::ESValDestroy(v);
    for (ESObject x : {global, doc}) Script::ESObjectDestroy(x);
}

// Past its memory budget a run fails inside the engine, by one large
// block or many small ones, long before its time is up; what it took is
// given back and the context goes on.
TEST_F(ScriptEngine, AScriptThatNeedsMoreThanItsMemoryIsStoppedInside) {
    // 20 seconds, far above the 5 allowed below, so that the stop can come from memory and not
    // from time.
    fh::setScriptTimeBudget(host, 20000);
    // 8 shifted by 20 is 8,388,608 bytes, the 8 MiB named in the expected message.
    fh::setScriptMemoryBudget(host, size_t(8) << 20);
    std::string seen;
    Script::ESContextInsertErrorReporter(ctx, recordReport, &seen);
    ESObject global = Script::ESContextGetGlobalObject(ctx);
    // The first asks for 8 characters 2,097,152 times, 16 MiB in one string; the second piles up
    // small objects; the third joins ten million empty elements with an 8-character separator,
    // some 80 MB.
    for (const char* greedy : {"this.big = 'abcdefgh'.repeat(1 << 21);",
                               "(function () { var a = []; for (;;) a.push({}); })();",
                               "this.joined = new Array(1e7).join('abcdefgh');"}) {
        SCOPED_TRACE(greedy);
        seen.clear();
        auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(run(greedy, global));
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
        EXPECT_EQ(seen.substr(seen.find(':') + 1),
                  "RangeError: the script was stopped: it needed more than 8 MiB;");
        // Works in the same context, which shows that the memory taken by the stopped run was
        // returned.
        EXPECT_TRUE(run("this.after = 'on';", global));
        ESVal after = get(global, "after");
        EXPECT_EQ(str(after), "on");
        Script::ESValDestroy(after);
    }
    Script::ESContextEraseErrorReporter(ctx, recordReport, &seen);
    Script::ESObjectDestroy(global);
}

TEST_F(ScriptEngine, DocumentScriptsSetTheEmailDefaults) {
    // One document sets the defaults as an object, the other as a function that returns them.
    for (const char* file : {"email-defaults-object.pdf", "email-defaults-function.pdf"}) {
        SCOPED_TRACE(file);
        std::string error;
        HVDoc view = fh::openDocument(host, std::string(PW_SOURCE_DIR) + "/tests/fixtures/" + file,
                                      {}, &error);
        ASSERT_NE(view, nullptr) << error;
        ESObject doc = Script::ESDocObjFromPDDoc(Viewer::DocGetPDDoc(view));
        ESContext dc = Script::ESObjectGetContext(doc);
        EXPECT_NE(dc, ctx);  // each document has a context of its own
        ESVal params = get(doc, "emailDefaultParams");
        if (Script::ScriptValIsFunction(params)) {
            // The function's result replaces the function in the same value, so both documents are
            // handled alike from here on.
            EXPECT_TRUE(Script::ESObjectCall(doc, "emailDefaultParams", nullptr, params));
        }
        ASSERT_EQ(Script::ESValGetType(params), kESValObject);
        ESObject p = Script::ESValGetObject(params);
        ESVal to = get(p, "to"), subject = get(p, "subject"), cc = get(p, "cc"),
              bcc = get(p, "bcc");
        EXPECT_EQ(Script::ESValGetType(to), kESValString);
        // Read without conversion, which would raise for a value that is not a string.
        EXPECT_EQ(str(to, false), "ada@example.org");
        EXPECT_EQ(str(subject, false), "Form 12");
        // The document's number arrives as a number; a reader that wants text has to convert it.
        EXPECT_EQ(Script::ESValGetType(cc), kESValNumber);
        EXPECT_EQ(Script::ESValGetType(bcc), kESValUndefined);
        for (ESVal v : {params, to, subject, cc, bcc}) Script::ESValDestroy(v);
        Script::ESObjectDestroy(p);
        Script::ESObjectDestroy(doc);
    }
}

TEST_F(ScriptEngine, EventsTakeTheirCabinetWithThem) {
    // A baseline, since cabinets may be alive before the event is made.
    size_t cabinets = fh::liveCabinets();
    ESObject global = Script::ESContextGetGlobalObject(ctx);
    ASSERT_TRUE(run("this.f = function () { return 5; };", global));
    ESVal result = Script::ESValCreate(ctx);

    // The plug-in's call inside an event: begin, make, push, call, pop, end.
    Script::ESEventBegin(ctx);
    // The test does not destroy this handle; TearDown's count of zero objects shows that the pop
    // or the end released it.
    ESObject ev = Script::ESEventCreate(ctx);
    // The event's cabinet is reached as private data of the event object, and it belongs to the
    // event.
    auto cab = static_cast<HSCabinet>(Script::ESObjectGetPrivateData(ev, "Event"));
    ASSERT_NE(cab, nullptr);
    SupportExtra::CabinetPutBool(cab, "asType", 1);
    EXPECT_EQ(fh::liveCabinets(), cabinets + 1);
    Script::ESEventPush(ctx, ev);
    EXPECT_TRUE(HSTry([&] { Script::ESEventPush(ctx, ev); }).raised);  // pushed once only
    EXPECT_TRUE(Script::ESObjectCall(global, "f", nullptr, result));
    EXPECT_EQ(str(result), "5");
    Script::ESEventPop(ctx);
    // The cabinet goes with the pop, before the event is ended.
    EXPECT_EQ(fh::liveCabinets(), cabinets);
    // Nothing is pushed any more, so a further pop is an error and not ignored.
    EXPECT_TRUE(HSTry([&] { Script::ESEventPop(ctx); }).raised);
    Script::ESEventEnd(ctx);

    // An event that a raise kept from being pushed goes with the end.
    Script::ESEventBegin(ctx);
    // Neither kept nor pushed, so the end is what must release it.
    Script::ESEventCreate(ctx);
    EXPECT_EQ(fh::liveCabinets(), cabinets + 1);
    Script::ESEventEnd(ctx);
    EXPECT_EQ(fh::liveCabinets(), cabinets);
    // Begin and end have to pair up; an end too many raises.
    EXPECT_TRUE(HSTry([&] { Script::ESEventEnd(ctx); }).raised);

    Script::ESValDestroy(result);
    Script::ESObjectDestroy(global);
}

TEST_F(ScriptEngine, TextsCrossAsUTF16) {
    // Six units of text and a surrogate pair make 8, the length that the script checks below. The
    // script spells its literal in escapes, so the comparison does not rest on how this source is
    // encoded.
    const std::u16string units = u"Grüße \U0001F600";
    const size_t texts = fh::liveTexts();
    ESObject global = Script::ESContextGetGlobalObject(ctx);
    HSText text = fh::newText(units);
    ESVal v = Script::ESValCreateText(ctx, text);
    ESVal k = Script::ESValCreateString(ctx, "t");
    ASSERT_TRUE(Script::ESObjectSet(global, k, v));
    // Script sees the pair as two units, equal to its own literal.
    ASSERT_TRUE(
        run("this.same = this.t === 'Gr\\u00fc\\u00dfe \\ud83d\\ude00' && this.t.length === 8;"
            "this.lone = 'a\\ud800b'; this.n = 12.5;",
            global));
    ESVal same = get(global, "same"), lone = get(global, "lone"), n = get(global, "n");
    EXPECT_EQ(str(same), "true");

    // The literal for the lone surrogate is in two pieces because a hex escape would take the b
    // after it as a further digit.
    struct Case {
        const char* what;
        ESVal value;
        std::u16string units;
    } cases[] = {{"a text with a pair", v, units},
                 {"a lone surrogate", lone,
                  u"a\xD800"
                  u"b"},
                 {"a number", n, u"12.5"}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        uint16_t* uc = Script::ESValGetUCString(c.value, 1);
        // Reads up to the terminating zero, so a lost or doubled unit changes the result.
        EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(uc)), c.units);
        // Released like the narrow strings, by a size of 0.
        Script::ESContextAlloc(ctx, uc, 0);
        // A new text that the caller owns; the count of live texts below would show one left over.
        HSText back = Script::ESValGetText(c.value);
        EXPECT_EQ(fh::textUnits(back), c.units);
        SupportExtra::TextDestroy(back);
    }
    // A script made of UTF-16 source sees the same string.
    const std::u16string source = u"this.back = this.t === 'Grüße \U0001F600';";
    // The source itself crosses as UTF-16 and contains the pair directly, without escapes.
    ESScript sc = Script::ESScriptCreateFromPlatformUCSString(
        ctx, reinterpret_cast<const uint16_t*>(source.c_str()), "u");
    ASSERT_NE(sc, nullptr);
    ESExec x = Script::ESExecCreate(ctx);
    EXPECT_TRUE(Script::ESExecScript(x, sc, global, nullptr));
    ESVal back = get(global, "back");
    EXPECT_EQ(str(back), "true");
    // Setting a value to a text replaces what it held.
    Script::ESValSetText(n, text);
    EXPECT_EQ(Script::ESValGetType(n), kESValString);
    // The last four bytes are the UTF-8 form of U+1F600, so the pair was joined on the way out and
    // not written as two halves.
    EXPECT_EQ(str(n), "Grüße \xF0\x9F\x98\x80");

    // Errors: no text, no source, and a value that is not a string
    // without conversion; none leaves a block behind.
    HSFrameResult r = HSTry([&] { Script::ESValCreateText(ctx, nullptr); });
    EXPECT_EQ(r.code, kHSErrBadParameter);
    EXPECT_EQ(message(r.code), "ESValCreateText: no text");
    r = HSTry([&] { Script::ESValSetText(v, nullptr); });
    EXPECT_EQ(message(r.code), "ESValSetText: no text");
    r = HSTry([&] { Script::ESScriptCreateFromPlatformUCSString(ctx, nullptr, "u"); });
    EXPECT_EQ(r.code, kHSErrBadParameter);
    ESVal num = Script::ESValCreateDouble(ctx, 1);
    // Conversion is off, so a number is refused, as it was for the narrow string.
    r = HSTry([&] { Script::ESValGetUCString(num, 0); });
    EXPECT_EQ(message(r.code), "ESValGetUCString: the value is not a string");
    // Its conversion runs script that throws; the host turns that into a raise of its own and not
    // a silent empty text.
    ASSERT_TRUE(run("this.bad = { toString: function () { throw new Error('no'); } };", global));
    ESVal bad = get(global, "bad");
    r = HSTry([&] { Script::ESValGetText(bad); });
    EXPECT_EQ(message(r.code), "ESValGetText: the value's conversion threw");
    EXPECT_EQ(fh::scriptCounts(host).blocks, 0u);

    Script::ESExecDestroy(x);
    Script::ESScriptDestroy(sc);
    SupportExtra::TextDestroy(text);
    // Back at the baseline once the test's own text is destroyed, so the texts made in the loop
    // were released.
    EXPECT_EQ(fh::liveTexts(), texts);
    for (ESVal e : {v, k, same, lone, n, back, num, bad}) Script::ESValDestroy(e);
    Script::ESObjectDestroy(global);
}

TEST_F(ScriptEngine, ExceptionsPrototypesClassesAndDeadObjects) {
    ESObject global = Script::ESContextGetGlobalObject(ctx);
    ESVal k = Script::ESValCreateString(ctx, "x");
    // Each check becomes a script that throws 1 when the condition is false, so run() answers
    // whether it held.
    struct Case {
        const char* name;
        const char* message;
        const char* detail;
        const char* check;  // a script about this.x, true when right
    } cases[] = {
        {"TypeError", "bad field", "to",
         "x instanceof TypeError && x.name === 'TypeError' && x.message === 'bad field' && "
         "x.detail === 'to'"},
        {"InternalError", "broken", nullptr,
         "x instanceof Error && x.name === 'InternalError' && !('detail' in x)"},
        {nullptr, "", nullptr, "x instanceof Error && x.name === 'Error' && x.message === ''"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "no name");
        // InternalError is no constructor of the language, so that case expects a plain Error
        // carrying the name; a null detail must leave no property, which the 'in' test tells from
        // an undefined one.
        ESObject e = Script::ESNewException(ctx, c.name, c.message, c.detail);
        // The class is "Error" even for a TypeError; the kind shows in its name and prototype.
        EXPECT_STREQ(Script::ESObjectGetClassName(e), "Error");
        ESVal ev = Script::ESValCreateObject(e);
        // Replaces the exception of the round before under the same name.
        ASSERT_TRUE(Script::ESObjectSet(global, k, ev));
        EXPECT_TRUE(run((std::string("if (!(") + c.check + ")) throw 1;").c_str(), global))
            << pending();
        Script::ESValDestroy(ev);
        Script::ESObjectDestroy(e);
    }

    // Class names: the one given, else the engine's.
    ESObject field = Script::ESObjectCreate(ctx, "Field");
    ESObject array = Script::ESObjectCreate(ctx, "Array");
    ESObject plain = Script::ESObjectCreate(ctx, nullptr);
    ASSERT_TRUE(run("this.f = function () {};", global));
    ESVal f = get(global, "f");
    ESObject fo = Script::ESValGetObject(f);
    EXPECT_STREQ(Script::ESObjectGetClassName(field), "Field");
    EXPECT_STREQ(Script::ESObjectGetClassName(array), "Array");
    EXPECT_STREQ(Script::ESObjectGetClassName(plain), "Object");
    EXPECT_STREQ(Script::ESObjectGetClassName(fo), "Function");

    // Prototypes: given, none, or one of another context.
    ESVal kp = Script::ESValCreateString(ctx, "inherited"), one = Script::ESValCreateDouble(ctx, 1);
    // Set on the prototype and read through the child below, which has no such property itself.
    ASSERT_TRUE(Script::ESObjectSet(plain, kp, one));
    ESObject child = Script::ESObjectCreateWithProto(ctx, plain);
    // A null prototype means none at all, not the ordinary Object.prototype; the script below
    // checks for null.
    ESObject orphan = Script::ESObjectCreateWithProto(ctx, nullptr);
    ESVal inherited = get(child, "inherited");
    EXPECT_EQ(str(inherited), "1");
    ESVal co = Script::ESValCreateObject(orphan);
    ESVal ko = Script::ESValCreateString(ctx, "o");
    ASSERT_TRUE(Script::ESObjectSet(global, ko, co));
    EXPECT_TRUE(run("if (Object.getPrototypeOf(this.o) !== null) throw 1;", global));

    std::string error;
    HVDoc view = fh::openDocument(
        host, std::string(PW_SOURCE_DIR) + "/tests/fixtures/email-defaults-object.pdf", {}, &error);
    ASSERT_NE(view, nullptr) << error;
    PDDoc pd = Viewer::DocGetPDDoc(view);
    ESObject doc = Script::ESDocObjFromPDDoc(pd);
    // plain belongs to the primary context and the new object would be the document's, so the two
    // are kept apart by a refusal.
    HSFrameResult r =
        HSTry([&] { Script::ESObjectCreateWithProto(Script::ESObjectGetContext(doc), plain); });
    EXPECT_EQ(r.code, kHSErrBadParameter);
    EXPECT_EQ(message(r.code), "ESObjectCreateWithProto: the prototype is of another context");

    // A document's objects die with it; the primary context's live on.
    EXPECT_FALSE(Script::ESObjectIsDead(doc));
    fh::closeView(host, view);  // as a person closes it
    // The handle outlives the object: it can still be asked whether it is dead, and it still has
    // to be destroyed.
    EXPECT_TRUE(Script::ESObjectIsDead(doc));
    EXPECT_FALSE(Script::ESObjectIsDead(plain));
    // The document is closed, so asking for its script object raises.
    EXPECT_TRUE(HSTry([&] { Script::ESDocObjFromPDDoc(pd); }).raised);

    for (ESVal v : {k, f, kp, one, inherited, co, ko}) Script::ESValDestroy(v);
    for (ESObject o : {global, field, array, plain, fo, child, orphan, doc})
        Script::ESObjectDestroy(o);
}

TEST_F(ScriptEngine, PropertyAttributesAndDeletion) {
    ESObject global = Script::ESContextGetGlobalObject(ctx);
    ASSERT_TRUE(
        run("this.o = { p: 1, q: 2 };"
            "Object.defineProperty(this.o, 'g', { get: function () { return 3; }, configurable: "
            "true });",
            global));
    ESVal ov = get(global, "o");
    ESObject o = Script::ESValGetObject(ov);
    ESVal p = Script::ESValCreateString(ctx, "p"), q = Script::ESValCreateString(ctx, "q");
    ESVal g = Script::ESValCreateString(ctx, "g"), none = Script::ESValCreateString(ctx, "none");
    // Turns a condition into a pass or fail in the same way as above: false throws.
    auto script = [&](const char* check) {
        return run((std::string("if (!(") + check + ")) throw 1;").c_str(), global);
    };

    EXPECT_FALSE(Script::ESObjectGetPropertyReadOnly(o, p));
    EXPECT_TRUE(Script::ESObjectGetPropertyReadOnly(o, g));  // no setter
    // A missing property counts as writable.
    EXPECT_FALSE(Script::ESObjectGetPropertyReadOnly(o, none));
    Script::ESObjectSetPropertyReadOnly(o, p, 1);
    EXPECT_TRUE(Script::ESObjectGetPropertyReadOnly(o, p));
    // Outside strict mode the write to a read-only property is dropped without an error, so p
    // keeps its 1.
    EXPECT_TRUE(script("(this.o.p = 5, this.o.p === 1)"));
    Script::ESObjectSetPropertyReadOnly(o, p, 0);
    EXPECT_TRUE(script("(this.o.p = 5, this.o.p === 5)"));
    // q must vanish from the listing either way; g was defined without an enumerable attribute,
    // which the language takes as false.
    Script::ESObjectSetPropertyEnumerable(o, q, 0);
    EXPECT_TRUE(
        script("Object.keys(this.o).join() === 'p,g' || Object.keys(this.o).join() === 'p'"));
    Script::ESObjectSetPropertyEnumerable(o, q, 1);
    EXPECT_TRUE(script("Object.keys(this.o).indexOf('q') >= 0"));

    // A permanent property is not deleted, and keeps its attributes, but
    // for becoming read-only.
    Script::ESObjectSetPropertyPermanent(o, q, 1);
    // The refusal is a plain false answer and, as the next check shows, leaves no exception
    // pending.
    EXPECT_FALSE(Script::ESObjectDeleteProp(o, q));
    EXPECT_EQ(pending(), "<none>");
    EXPECT_TRUE(script("this.o.q === 2"));
    // Each operation runs under HSTry in the loop and must raise with exactly this message.
    struct Refused {
        const char* what;
        std::function<void()> op;
        const char* message;
    } refused[] = {
        {"permanent, made removable", [&] { Script::ESObjectSetPropertyPermanent(o, q, 0); },
         "ESObjectSetPropertyPermanent: the property is permanent and keeps its attributes"},
        {"permanent, hidden", [&] { Script::ESObjectSetPropertyEnumerable(o, q, 0); },
         "ESObjectSetPropertyEnumerable: the property is permanent and keeps its attributes"},
        {"permanent and read-only, made writable",
         [&] {
             // This call is accepted, because a permanent property may still become read-only; it
             // is the way back on the next line that raises.
             Script::ESObjectSetPropertyReadOnly(o, q, 1);
             Script::ESObjectSetPropertyReadOnly(o, q, 0);
         },
         "ESObjectSetPropertyReadOnly: the property is permanent and keeps its attributes"},
        {"missing", [&] { Script::ESObjectSetPropertyReadOnly(o, none, 1); },
         "ESObjectSetPropertyReadOnly: the object has no own property of that name"},
        {"an accessor", [&] { Script::ESObjectSetPropertyReadOnly(o, g, 0); },
         "ESObjectSetPropertyReadOnly: the property is an accessor, which is read-only without a "
         "setter"},
    };
    for (auto& c : refused) {
        HSFrameResult r = HSTry(c.op);
        EXPECT_EQ(r.code, kHSErrBadParameter) << c.what;
        EXPECT_EQ(message(r.code), c.message) << c.what;
    }
    // Read-only since the third case of the table, and the refused call did not undo it.
    EXPECT_TRUE(Script::ESObjectGetPropertyReadOnly(o, q));

    EXPECT_TRUE(Script::ESObjectDeleteProp(o, p));
    // Deleting what is not there succeeds, as the language's own delete does.
    EXPECT_TRUE(Script::ESObjectDeleteProp(o, none));
    EXPECT_TRUE(script("!('p' in this.o)"));
    for (ESVal v : {ov, p, q, g, none}) Script::ESValDestroy(v);
    for (ESObject x : {global, o}) Script::ESObjectDestroy(x);
}

// The plug-in's procedures of one object, and what they saw.
struct Served {
    // One entry ending in a semicolon for each call that is logged, in order.
    std::string log;
    int destructed = 0;
};
// The object procedures receive no pointer of the test's, so they find their record here. It must
// be set before a script can reach them and stay set until the objects are collected, as the
// destructor uses it too.
Served* gServed = nullptr;
constexpr HSErrorCode kProcCode = 0x48530042;

// Does for the free procedures what str() does for the fixture, with conversion on.
std::string textOf(ESVal v) {
    char* s = Script::ESValGetString(v, 1);
    std::string out = s;
    Script::ESContextAlloc(Script::ESValGetContext(v), s, 0);
    return out;
}
// Notes the name it is asked for, then serves "virtual" alone; the answer 0 declines and leaves
// the read to the engine.
HSBool servePreciseGet(ESObject, const char* name, ESVal into) {
    gServed->log += std::string("get ") + name + ";";
    if (std::strcmp(name, "virtual") != 0) return 0;
    Script::ESValSetString(into, "served");
    return 1;
}
// Answering 1 for "sink" takes the write, so no property comes into being; for other names the
// engine stores the value itself.
HSBool servePreciseSet(ESObject, const char* name, ESVal value) {
    gServed->log += std::string("set ") + name + "=" + textOf(value) + ";";
    return std::strcmp(name, "sink") == 0;
}
HSBool serveCall(ESObject obj, const char* name, ESObject args, ESVal into) {
    // Raised before a value has been created, since a raise leaves the procedure and would skip
    // the clean-up.
    if (std::strcmp(name, "boom") == 0) Core::RaiseError(kProcCode);
    if (std::strcmp(name, "sum") != 0) return 0;
    double sum = 0;
    ESContext c = Script::ESObjectGetContext(obj);
    // The arguments come as an array object and are read by number: sum(1, 2, 3.5) adds three
    // elements to 6.5.
    for (uint32_t i = 0; i < Script::ESObjectGetLen(args); ++i) {
        ESVal k = Script::ESValCreateDouble(c, i), v = Script::ESValCreate(c);
        Script::ESObjectGet(args, k, v);
        sum += Script::ESValGetDouble(v);
        // Key and value are made anew in each round, so they are released in each round.
        Script::ESValDestroy(k);
        Script::ESValDestroy(v);
    }
    Script::ESValSetDouble(into, sum);
    return 1;
}
// Receives the key as a value and is asked ahead of the precise procedure, which is why "watched"
// leaves no entry in the log.
HSBool serveGet(ESObject, ESVal key, ESVal into) {
    if (textOf(key) != "watched") return 0;
    Script::ESValSetDouble(into, 7);
    return 1;
}
// Takes writes to "locked" and drops the value, so the property does not appear on the object.
HSBool serveSet(ESObject, ESVal key, ESVal) { return textOf(key) == "locked"; }
// Runs while the private data can still be read; the tag, a number carried in a pointer, tells
// which object went.
void serveDestruct(ESObject obj) {
    ++gServed->destructed;
    gServed->log +=
        "destruct " +
        std::to_string(reinterpret_cast<uintptr_t>(Script::ESObjectGetPrivateData(obj, "tag"))) +
        ";";
}

TEST_F(ScriptEngine, ProceduresOfThePlugInServeReadsWritesCallsAndCollection) {
    Served served;
    gServed = &served;
    ESObject global = Script::ESContextGetGlobalObject(ctx);
    ESObject o = Script::ESObjectCreate(ctx, "Field");
    ESVal own = Script::ESValCreateString(ctx, "own"), yes = Script::ESValCreateString(ctx, "yes");
    // Stored before the procedures are attached, so this write does not pass through them.
    ASSERT_TRUE(Script::ESObjectSet(o, own, yes));
    Script::ESObjectSetPrivateData(o, "tag", reinterpret_cast<void*>(42));
    Script::ESObjectSetPreciseGetProc(o, reinterpret_cast<HSProc>(servePreciseGet));
    Script::ESObjectSetPreciseSetProc(o, reinterpret_cast<HSProc>(servePreciseSet));
    Script::ESObjectSetPreciseCallProc(o, reinterpret_cast<HSProc>(serveCall));
    Script::ESObjectSetGetProc(o, reinterpret_cast<HSProc>(serveGet));
    Script::ESObjectSetSetProc(o, reinterpret_cast<HSProc>(serveSet));
    Script::ESObjectSetDestructProc(o, reinterpret_cast<HSProc>(serveDestruct));
    EXPECT_EQ(Script::ESObjectGetSetProc(o), reinterpret_cast<HSProc>(serveSet));
    EXPECT_EQ(Script::ESObjectGetDestructProc(o), reinterpret_cast<HSProc>(serveDestruct));
    // What the handle had stays with it.
    EXPECT_EQ(Script::ESObjectGetPrivateData(o, "tag"), reinterpret_cast<void*>(42));
    EXPECT_STREQ(Script::ESObjectGetClassName(o), "Field");
    ESVal ov = Script::ESValCreateObject(o), ko = Script::ESValCreateString(ctx, "o");
    ASSERT_TRUE(Script::ESObjectSet(global, ko, ov));

    // An empty log is as telling as a full one: the precise procedures are asked about names the
    // object lacks, and not about "own". A call such as sum first reads the name, hence "get sum;"
    // before the call procedure runs.
    struct Case {
        const char* what;
        const char* check;  // true when right
        const char* log;    // what the procedures saw
    } cases[] = {
        {"an own property", "this.o.own === 'yes'", ""},
        {"a missing one, served", "this.o.virtual === 'served'", "get virtual;"},
        {"a missing one, declined, is a method of the call procedure",
         "typeof this.o.nothing === 'function'", "get nothing;"},
        {"every read, seen first", "this.o.watched === 7", ""},
        {"a write taken",
         "(this.o.sink = 5, !Object.prototype.hasOwnProperty.call(this.o, 'sink'))", "set sink=5;"},
        {"a write declined", "(this.o.kept = 6, this.o.kept === 6)", "set kept=6;"},
        {"a write of an own property", "(this.o.own = 'no', this.o.own === 'no')", ""},
        {"every write, seen first",
         "(this.o.locked = 1, !Object.prototype.hasOwnProperty.call(this.o, 'locked'))", ""},
        {"a call", "this.o.sum(1, 2, 3.5) === 6.5", "get sum;"},
        {"a call refused",
         "(function (o) { try { o.other(); } catch (e) { return e instanceof TypeError; } "
         "})(this.o)",
         "get other;"},
        {"a raise inside",
         "(function (o) { try { o.boom(); } catch (e) { this.boom = e; return e instanceof Error; "
         "} })(this.o)",
         "get boom;"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case is judged by its own entries.
        served.log.clear();
        EXPECT_TRUE(run((std::string("if (!(") + c.check + ")) throw 1;").c_str(), global))
            << pending();
        EXPECT_EQ(served.log, c.log);
    }
    // The raise came back as a script error that carries the host's code.
    ESVal boom = get(global, "boom");
    ESObject bo = Script::ESValGetObject(boom);
    ASSERT_NE(bo, nullptr);
    EXPECT_EQ(Script::ESObjectGetPrivateData(bo, "HSRaiseERRORCODE"),
              reinterpret_cast<void*>(kProcCode));
    // The raise passed from the procedure through the script, and no exception frame was left
    // behind on the way.
    EXPECT_EQ(host.framesPushed(), 0u);
    // (The error's trace holds the method, which holds the object.)
    Script::ESValDestroy(boom);
    Script::ESObjectDestroy(bo);

    // Collected: the destructor sees the private data, once.
    Script::ESObjectDestroy(o);
    // ov still refers to the object during these collections, so it cannot go yet.
    ASSERT_TRUE(run("delete this.o; this.boom = undefined; Duktape.gc(); Duktape.gc();", global));
    Script::ESValDestroy(ov);
    // With the last reference dropped the object can be collected; the count below shows that
    // repeated collections did not run the destructor again.
    ASSERT_TRUE(run("Duktape.gc(); Duktape.gc();", global));
    EXPECT_EQ(served.destructed, 1);
    EXPECT_THAT(served.log, HasSubstr("destruct 42;"));

    // A plain object goes as soon as its last handle does.
    served.log.clear();
    ESObject plain = Script::ESObjectCreate(ctx, nullptr);
    Script::ESObjectSetPrivateData(plain, "tag", reinterpret_cast<void*>(7));
    Script::ESObjectSetDestructProc(plain, reinterpret_cast<HSProc>(serveDestruct));
    // No collection is asked for here: dropping the last reference is enough, and the log is
    // checked straight after.
    Script::ESObjectDestroy(plain);
    EXPECT_EQ(served.log, "destruct 7;");

    for (ESVal v : {own, yes, ko}) Script::ESValDestroy(v);
    Script::ESObjectDestroy(global);
    // served ends with this test, so the pointer must not outlast it.
    gServed = nullptr;
}

// Enumeration: each enumerable own property once, in order; false stops;
// a raise inside the procedure comes out of the enumeration.
struct Enumerated {
    std::vector<std::string> names;
    // The largest possible count, so that by default the procedure does not stop the enumeration.
    size_t stopAfter = SIZE_MAX;
    bool raiseAtSecond = false;
};
HSBool enumerate(ESObject, ESVal name, void* data) {
    auto& e = *static_cast<Enumerated*>(data);
    char* s = Script::ESValGetString(name, 1);
    e.names.emplace_back(s);
    // Released before the possible raise below, which would leave the procedure without getting
    // back to it.
    Script::ESContextAlloc(Script::ESValGetContext(name), s, 0);
    if (e.raiseAtSecond && e.names.size() == 2) HSRaise(kProcCode);
    // With stopAfter at 1 the first name gives 1 < 1, false, and the enumeration ends there.
    return e.names.size() < e.stopAfter;
}

TEST_F(ScriptEngine, AnObjectsPropertiesAreEnumeratedToAProcedure) {
    ESObject global = Script::ESContextGetGlobalObject(ctx);
    // hidden is defined without an enumerable attribute and must therefore not turn up.
    ASSERT_TRUE(
        run("this.e = {a: 1, b: 2, c: 3}; Object.defineProperty(this.e, 'hidden', {value: 4});",
            global));
    ESVal ev = get(global, "e");
    ESObject e = Script::ESValGetObject(ev);
    // A raised of 0 stands for no raise. In the last case b is listed too, as the procedure notes
    // the name before it raises.
    const struct {
        const char* what;
        Enumerated in;
        std::vector<std::string> names;
        HSErrorCode raised;
    } cases[] = {
        {"all", {}, {"a", "b", "c"}, 0},
        {"stopped", {{}, 1, false}, {"a"}, 0},
        {"a raise inside", {{}, SIZE_MAX, true}, {"a", "b"}, kProcCode},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy, because the table is constant and the procedure writes into the record.
        Enumerated in = c.in;
        HSFrameResult r = HSTry([&] { Script::ESObjectEnum(e, enumerate, &in); });
        EXPECT_EQ(in.names, c.names);
        EXPECT_EQ(r.raised ? r.code : 0, c.raised);
        // Also holds after the raise that came out of the enumeration.
        EXPECT_EQ(host.framesPushed(), 0u);
    }
    EXPECT_TRUE(HSTry([&] { Script::ESObjectEnum(e, nullptr, nullptr); }));
    Script::ESObjectDestroy(e);
    Script::ESValDestroy(ev);
    Script::ESObjectDestroy(global);
}

// Script calling the plug-in calling script again: one budget for all.
HSBool callBackIntoScript(ESObject obj, const char*, ESObject, ESVal into) {
    ESObject global = Script::ESContextGetGlobalObject(Script::ESObjectGetContext(obj));
    // The inner call does not come back by itself; it returns when the engine stops it. Its
    // failure is not passed on.
    Script::ESObjectCall(global, "spin", nullptr, into);
    Script::ESObjectDestroy(global);
    // Says that the call was served, so the outer script would carry on if the engine did not stop
    // it as well.
    return 1;
}

TEST_F(ScriptEngine, ARunawayInsideAProcedureIsStoppedWithinTheOuterBudget) {
    constexpr int kBudgetMs = 400;
    fh::setScriptTimeBudget(host, kBudgetMs);
    std::string seen;
    Script::ESContextInsertErrorReporter(ctx, recordReport, &seen);
    ESObject global = Script::ESContextGetGlobalObject(ctx);
    ASSERT_TRUE(run("this.spin = function () { for (;;) {} };", global));
    ESObject o = Script::ESObjectCreate(ctx, nullptr);
    // The procedure ignores the name it is called by, so this.o.back() reaches it like any other
    // method.
    Script::ESObjectSetPreciseCallProc(o, reinterpret_cast<HSProc>(callBackIntoScript));
    ESVal ov = Script::ESValCreateObject(o), ko = Script::ESValCreateString(ctx, "o");
    ASSERT_TRUE(Script::ESObjectSet(global, ko, ov));
    auto started = std::chrono::steady_clock::now();
    // Three quarters of the budget go before the call back.
    EXPECT_FALSE(
        run("var t = Date.now(); while (Date.now() - t < 300) {}"
            "this.o.back(); this.after = 1; for (;;) {}",
            global));
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, std::chrono::milliseconds(kBudgetMs));
    // A fresh budget for the inner run would end at about 300 + 400 = 700 ms, past this limit of
    // 600.
    EXPECT_LT(took, std::chrono::milliseconds(kBudgetMs + 200))
        << "the inner run had a budget of its own";
    // Stopped twice: inside, and the outer run when the procedure returned.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), ';'), 2) << seen;
    ESVal after = get(global, "after");
    // The assignment right after the call was not reached: the outer script was stopped as the
    // procedure returned.
    EXPECT_EQ(Script::ESValGetType(after), kESValUndefined);
    Script::ESContextEraseErrorReporter(ctx, recordReport, &seen);
    for (ESVal v : {ov, ko, after}) Script::ESValDestroy(v);
    for (ESObject x : {global, o}) Script::ESObjectDestroy(x);
}

TEST_F(ScriptEngine, EveryHandleIsAHostAllocation) {
    ESVal v = Script::ESValCreate(ctx);
    // Makes the next host allocation fail; it is armed again before each of the calls below.
    host.failAllocation(1);
    HSFrameResult r = HSTry([&] { Script::ESValCreateVal(v); });
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.code, kHSErrNoMemory);
    host.failAllocation(1);
    r = HSTry([&] { Script::ESObjectCreate(ctx, nullptr); });
    EXPECT_EQ(r.code, kHSErrNoMemory);
    host.failAllocation(1);
    // The allocator answers null where the calls that make handles raise, so its callers have to
    // check the result.
    EXPECT_EQ(Script::ESContextAlloc(ctx, nullptr, 16), nullptr);
    // Just v is alive: the failed copy was not counted, and neither was the failed object.
    EXPECT_EQ(fh::scriptCounts(host).values, 1u);
    EXPECT_EQ(fh::scriptCounts(host).objects, 0u);
    Script::ESValDestroy(v);
}

}  // namespace
