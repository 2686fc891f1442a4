// A workbook in a memory file, sent with its download headers.
#include "app/workbook_download.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "base/time.h"

namespace vantrel::app {

namespace {

// Streams the memory file to the client.
Status sendFile(http::ResponseWriter& w, int fd, off_t size) {
  // One 64 KiB buffer serves all rounds, so memory use does not grow with the workbook.
  std::string buffer(1 << 16, '\0');
  off_t offset = 0;
  while (offset < size) {
    // pread works from `offset` and ignores the descriptor's own position, wherever writing left
    // it.
    ssize_t n = ::pread(fd, buffer.data(), buffer.size(), offset);
    // Zero means the file ended before `size` bytes; the announced Content-Length cannot be met
    // then.
    if (n <= 0) return Error::failure("workbook: read failed");
    TRY(w.write(std::string_view(buffer.data(), static_cast<size_t>(n))));
    offset += n;
  }
  return {};
}

}  // namespace

Status sendWorkbook(http::ResponseWriter& w, const MemoryFile& file, std::string_view prefix,
                    std::chrono::system_clock::time_point now, const cctz::time_zone& zone) {
  // Comes before writeHeader: the size is needed for Content-Length, and a failure here leaves the
  // response unstarted.
  struct stat info {};
  if (::fstat(file.fd(), &info) != 0) return Error::failure("workbook: fstat failed");
  w.header().set("Content-Type", kWorkbookMediaType);
  w.header().set("Content-Length", std::to_string(info.st_size));
  // The prefix joins the timestamp directly, so any separator between them must be part of the
  // prefix.
  w.header().set("Content-Disposition", "attachment; filename=\"" + std::string(prefix) +
                                            timeutil::formatIn(now, zone, "%Y%m%d-%H%M%S") +
                                            ".xlsx\"");
  w.writeHeader(200);
  return sendFile(w, file.fd(), info.st_size);
}

}  // namespace vantrel::app
