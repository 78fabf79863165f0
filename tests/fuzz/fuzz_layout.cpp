// libFuzzer target for the layout reader: any text is either refused with
// an error or read into a layout whose expressions evaluate or fail with an
// error; nothing else may happen.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "tools/layout.h"

namespace {

void evaluateAll(const layout::Element& e, const std::map<std::string, int64_t>& vars,
                 const layout::Environment& env) {
    for (const auto& a : e.attributes)
        if (a.value.type == layout::Value::Type::Expr) layout::evaluate(a.value.expr, vars, env);
    for (const auto& c : e.children) evaluateAll(c, vars, env);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    layout::Environment env;
    env.hostVariables = {{"gPrefsPanelWidth", 420}, {"gStaticTextHeight", 14}};
    env.zstringWidth = [](const std::string& s) { return static_cast<int64_t>(s.size()) * 7; };
    env.maxCharWidth = 9;
    try {
        layout::Layout l = layout::parse(std::string_view(reinterpret_cast<const char*>(data), size));
        evaluateAll(l.root, layout::evaluateVariables(l, env), env);
        layout::keys(l);
    } catch (const layout::Error&) {
    }
    return 0;
}
