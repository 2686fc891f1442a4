// The calls every command is made of: a JSON request with a bounded JSON answer, and printing
// one JSON document on standard output (indented by two blanks, or compact with --json).
#pragma once

#include <string>
#include <string_view>

#include "base/json_record.h"
#include "base/json_writer.h"
#include "base/result.h"
#include "client/client.h"

namespace vantrel::client {

inline constexpr size_t kMaxJsonResponse = size_t(64) << 20;

// Sends `method` to the API `path` with the JSON text `body` (none when null) and gives the
// answer, checked to be one JSON value of at most 64 MiB, as the service sent it.
Result<std::string> call(Client& c, std::string_view method, std::string_view path,
                         const std::string* body = nullptr);

// call() into `answer`, whose storage is reused: for a series of calls such as a page walk.
Status callInto(Client& c, std::string_view method, std::string_view path, std::string& answer,
                const std::string* body = nullptr);

// Writes the valid JSON text `json` and a newline to standard output in the run's layout;
// keys, strings and escapes stay as they are.
Status print(Client& c, std::string_view json);

// Writes a record (members in declared order) without HTML escaping.
template <class T>
Status printRecord(Client& c, const T& record) {
  json::Writer w(json::Writer::Html::Keep);
  json::write(w, record);
  return print(c, w.str());
}

// GET `path` and print the answer.
Status getAndPrint(Client& c, std::string_view path);

// Writes all of `data` to a file descriptor.
Status writeOut(int fd, std::string_view data);

// Prints the answer itself with --json, otherwise the text `render()` makes of it: for the
// commands whose default output is a table.
template <class Render>
Status printAnswer(Client& c, std::string_view answer, Render render) {
  if (c.options.json) return print(c, answer);
  TRY_ASSIGN(std::string text, render());
  return writeOut(c.out, text);
}

}  // namespace vantrel::client
