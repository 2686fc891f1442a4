/*
 * Hands a run to the command family that its first word names, passing on the remaining words and
 * returning the family's status unchanged. Names match exactly, and an unknown one is a usage
 * error.
 */
#include <string_view>

#include "client/baseline_commands.h"
#include "client/commands.h"
#include "client/error.h"

namespace vantrel::client {

Status execute(Client& c) {
  const Args& words = c.options.args;
  // The caller must make sure that there is at least one word, since front() on an empty list is
  // undefined.
  const std::string& command = words.front();
  const Args rest(words.begin() + 1, words.end());
  if (command == "req") return requirements(c, rest);
  if (command == "trace") return trace(c, rest);
  if (command == "baseline") return baseline(c, rest);
  if (command == "doc") return documents(c, rest);
  if (command == "config") return configuration(c, rest);
  if (command == "update") return update(c, rest);
  if (command == "dict") return dictionaries(c, rest);
  if (command == "tags") return tags(c, rest);
  if (command == "schema") return schema(c, rest);
  if (command == "server") return server(c, rest);
  if (command == "health") return health(c, rest);
  return usageError("未知命令：" + command + "，请运行 kestrumctl --help");
}

}  // namespace vantrel::client
