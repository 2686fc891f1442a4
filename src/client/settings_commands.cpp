// config schema|export|import: the settings file through the service.
#include "base/json_writer.h"
#include "client/api_call.h"
#include "client/commands.h"
#include "client/download.h"
#include "client/error.h"
#include "client/input_file.h"

namespace vantrel::client {

namespace {

// The import body: the file's members re-encoded compactly, keys in byte order.
std::string importBody(const JsonMembers& file, const std::string* revision) {
  json::Writer w;
  w.beginObject();
  w.key("configuration");
  w.beginObject();
  for (const auto& [key, value] : file) {
    w.key(key);
    // The value goes in as raw JSON text; writing it as a string would quote it a second time.
    w.raw(value);
  }
  w.endObject();
  // Only an apply passes a revision, giving {"configuration":{…},"expected_revision":"…"}; a
  // preview body has the configuration alone.
  if (revision) {
    w.key("expected_revision");
    w.string(*revision);
  }
  w.endObject();
  return w.take();
}

// Without --apply this is a preview, so --preview merely spells out the default. The option rules
// are checked before readJSON, so a contradictory command line fails before the input is read or a
// request sent.
Status importSettings(Client& c) {
  TRY(c.options.check("file preview apply revision"));
  const bool apply = c.options.flag("apply");
  if (c.options.flag("preview") && apply) {
    return usageError("--preview 和 --apply 不能同时指定");
  }
  const std::string revision = c.options.one("revision");
  if (apply && revision.empty()) {
    return usageError("确认导入需要 --revision，取自同一配置文件的预览结果");
  }
  // Tests for presence rather than for a value, so that even an empty --revision is refused in a
  // preview.
  if (!apply && c.options.has("revision")) return usageError("--revision 仅用于 --apply");
  TRY_ASSIGN(JsonMembers file, readJSON(c));
  const std::string body = importBody(file, apply ? &revision : nullptr);
  TRY_ASSIGN(std::string plan,
             call(c, "POST", apply ? "/settings/import" : "/settings/import/preview", &body));
  return print(c, plan);
}

}  // namespace

Status configuration(Client& c, const Args& args) {
  if (args.size() != 1)
    return usageError("用法：kestrumctl config schema|export|import，请使用 --help");
  // The size test above guarantees this element; the reference stays valid as long as `args` does.
  const std::string& sub = args[0];
  if (sub == "schema") {
    TRY(c.options.check(""));
    return getAndPrint(c, "/settings/schema");
  }
  if (sub == "export") {
    TRY(c.options.check("output"));
    return download(c, "GET", "/settings/export", nullptr, c.options.one("output"), false);
  }
  if (sub == "import") return importSettings(c);
  return usageError("未知 config 子命令：" + sub);
}

}  // namespace vantrel::client
