#include "update/update_log.h"

#include <fcntl.h>

#include "base/fs.h"
#include "update/instant.h"
#include "update/paths.h"

namespace vantrel::update {

void logUpdateEvent(Logger& logger, const std::string& updatesDir, std::string_view message) {
  logger.print(message);
  const std::string path = joinPath(updatesDir, kUpdateLogName);
  fs::Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  if (!fd) return;
  std::string line = Instant::now().formatSeconds();
  line.append(" ").append(message).append("\n");
  // One write per line keeps lines whole when two processes append.
  (void)fs::writeAll(fd.get(), line);
}

}  // namespace vantrel::update
