/*
 * Builds each stamped line in local memory, then writes it out under the lock until done or
 * failed.
 */
#include "base/log.h"

#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace vantrel {

void Logger::print(std::string_view message) {
  time_t now = ::time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  char prefix[32];
  int n =
      std::snprintf(prefix, sizeof prefix, "%04d/%02d/%02d %02d:%02d:%02d ", local.tm_year + 1900,
                    local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  std::string line;
  line.reserve(static_cast<size_t>(n) + message.size() + 1);
  line.append(prefix, static_cast<size_t>(n));
  line.append(message);
  // The prefix ends in a space, so back() is valid even for an empty message.
  if (line.back() != '\n') line.push_back('\n');
  // Held across the loop, so a line needing several writes is not interleaved with another from
  // this logger.
  std::lock_guard lock(mu_);
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t w = ::write(fd_, p, left);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;  // nowhere left to report a failing standard error
    p += w;
    left -= static_cast<size_t>(w);
  }
}

}  // namespace vantrel
