/*
 * Drains the named file or standard input into memory in 64 KiB reads, gives up as soon as the
 * size limit would be passed, and only then parses the text into members.
 */
#include "client/input_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/fs.h"
#include "client/error.h"

namespace vantrel::client {

Result<JsonMembers> readJSON(Client& c) {
  const std::string path = c.options.one("file");
  if (path.empty()) return usageError("需要 --file FILE，或 --file - 从标准输入读取 JSON");
  // Holds only a descriptor opened here; with "-" it stays empty, so c.in is borrowed and never
  // handed to it.
  fs::Fd own;
  int fd = c.in;
  if (path != "-") {
    own = fs::Fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!own) return usageError(fs::errnoError("open", path).text());
    fd = own.get();
  }
  std::string data;
  char buf[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return usageError(fs::errnoError("read", path).text());
    if (n == 0) break;
    // Tested before the append, so data never grows past the limit; exactly 8388608 bytes still
    // pass.
    if (data.size() + static_cast<size_t>(n) > kMaxInputFile) {
      return usageError("输入文件不能超过 8 MiB");
    }
    data.append(buf, static_cast<size_t>(n));
  }
  auto members = objectMembers(data, true);
  if (!members) return usageError("输入必须为一个 JSON 对象");
  return std::move(*members);
}

}  // namespace vantrel::client
