// dict, tags, schema, server and health: one read each.
#include <array>
#include <map>
#include <utility>

#include "client/api_call.h"
#include "client/commands.h"
#include "client/download.h"
#include "client/error.h"
#include "client/query.h"

namespace vantrel::client {

namespace {

// Maps the word typed after "dict list" to its API path. A new dictionary needs a row here, a
// higher array size and a mention in the usage text.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kDictionaryPaths = {{
    {"domains", "/functional-domains"},
    {"platforms", "/platforms"},
    {"models", "/models"},
    {"types", "/requirement-types"},
}};

}  // namespace

Status dictionaries(Client& c, const Args& args) {
  if (args.size() != 2 || args[0] != "list") {
    return usageError("用法：kestrumctl dict list domains|platforms|models|types");
  }
  TRY(c.options.check(""));
  // A linear search over the four rows: "types" reads /requirement-types, while an unknown word
  // leaves the loop and is reported without a request.
  for (const auto& [name, path] : kDictionaryPaths) {
    if (args[1] == name) return getAndPrint(c, path);
  }
  return usageError("未知字典：" + args[1]);
}

Status tags(Client& c, const Args& args) {
  if (args.size() != 1 || args[0] != "list") {
    return usageError(
        "用法：kestrumctl tags list --namespace requirement|section [--keyword TEXT]");
  }
  TRY(c.options.check("namespace keyword"));
  const std::string ns = c.options.one("namespace");
  // A missing --namespace fails this test too, since neither accepted word matches it.
  if (ns != "requirement" && ns != "section") {
    return usageError("请选择标签类别：--namespace requirement 或 section");
  }
  // q is always sent, empty when no keyword was given.
  return getAndPrint(c,
                     "/tags?" + encodeQuery({{"namespace", ns}, {"q", c.options.one("keyword")}}));
}

Status schema(Client& c, const Args& args) {
  if (!args.empty()) return usageError("用法：kestrumctl schema [--output FILE]");
  TRY(c.options.check("output"));
  // The request has no body, hence the null pointer; the answer goes through download rather than
  // getAndPrint because --output may name a file.
  return download(c, "GET", "/openapi.json", nullptr, c.options.one("output"), false);
}

Status server(Client& c, const Args& args) {
  if (!args.empty()) return usageError("用法：kestrumctl server");
  TRY(c.options.check(""));
  // Unlike its neighbours this command builds no API path: what it prints is taken from the client
  // itself.
  return printRecord(c, c.server);
}

Status health(Client& c, const Args& args) {
  if (!args.empty()) return usageError("用法：kestrumctl health");
  TRY(c.options.check(""));
  return getAndPrint(c, "/health");
}

}  // namespace vantrel::client
