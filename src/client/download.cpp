/*
 * Fetches one answer from the service and either prints it or saves it to a named file. For
 * saving, a binary body streams chunk by chunk through FileSink into a TempFile, while a JSON body
 * is collected in HeldSink, checked, and only then passed to the same TempFile. Both paths end in
 * commit(), which puts the finished file in place. An earlier return leaves the output path
 * untouched, and the TempFile destructor removes what was written.
 */
#include "client/download.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>

#include "base/crypto.h"
#include "base/fs.h"
#include "base/json_layout.h"
#include "client/api_call.h"
#include "client/error.h"

namespace vantrel::client {

namespace {

constexpr std::string_view kTempPrefix = ".kestrumctl-";

// The temporary file must share the output's directory, since rename() cannot cross file systems.
// "out.json" gives ".", "/out.json" gives "/", and "a/b/out.json" gives "a/b".
std::string directoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The temporary file: created on demand with mode 0600, removed unless it was renamed.
class TempFile {
 public:
  explicit TempFile(std::string output) : output_(std::move(output)) {}
  ~TempFile() {
    // A non-empty path_ means the file was created but not renamed, so it is still this object's
    // to delete.
    fd_.reset();
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  Status create() {
    if (fd_) return {};
    TRY_ASSIGN(std::string suffix, crypto::randomHex(8));
    std::string path = directoryOf(output_) + "/" + std::string(kTempPrefix) + suffix;
    fs::Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd) return fs::errnoError("create", path);
    fd_ = std::move(fd);
    // Set only after open() succeeded. With O_EXCL, a name that already exists fails above, so the
    // destructor cannot unlink somebody else's file.
    path_ = std::move(path);
    return {};
  }

  // A failed write counts with the transfer it belongs to.
  Status write(std::string_view chunk) {
    TRY(create());
    if (auto st = fs::writeAll(fd_.get(), chunk); !st) {
      return networkError(st.error().text() + " " + path_);
    }
    bytes_ += chunk.size();
    return {};
  }

  // Flushes, closes and renames the file over the output path.
  Status commit() {
    // With an empty body write() may never have run; creating the file here still produces an
    // empty output file.
    TRY(create());
    // Syncing before the rename keeps a crash from leaving the final name on data that never
    // reached the disk.
    if (::fsync(fd_.get()) != 0) return fs::errnoError("sync", path_);
    // release() gives up ownership first, so the destructor does not close the same descriptor
    // again, even when close() fails.
    if (::close(fd_.release()) != 0) return fs::errnoError("close", path_);
    if (::rename(path_.c_str(), output_.c_str()) != 0) return fs::errnoError("rename", output_);
    // The file now belongs to the output path; clearing path_ stops the destructor from unlinking
    // the old name.
    path_.clear();
    return {};
  }

  uint64_t bytes() const { return bytes_; }

 private:
  std::string output_;
  std::string path_;
  fs::Fd fd_;
  uint64_t bytes_ = 0;
};

class FileSink : public BodySink {
 public:
  explicit FileSink(TempFile& file) : file_(file) {}
  Status write(std::string_view chunk) override { return file_.write(chunk); }

 private:
  TempFile& file_;
};

// A JSON answer to be saved: held, at most 64 MiB, so that it is checked before it is written.
class HeldSink : public BodySink {
 public:
  Status write(std::string_view chunk) override {
    if (data.size() + chunk.size() > kMaxJsonResponse)
      return responseError(std::string(kInvalidSaved));
    data.append(chunk);
    return {};
  }
  static constexpr std::string_view kInvalidSaved =
      "服务返回的配置或接口说明不是有效 JSON，或超过 64 MiB";
  std::string data;
};

struct Saved {
  uint64_t bytes = 0;
  std::string path;
  static constexpr auto jsonFields() {
    return std::tuple{json::field("bytes", &Saved::bytes), json::field("path", &Saved::path)};
  }
};

}  // namespace

Status download(Client& c, std::string_view method, std::string_view path, const std::string* body,
                const std::string& output, bool binary) {
  const bool toStdout = output.empty() || output == "-";
  if (binary && toStdout) {
    return usageError("二进制下载必须指定 --output FILE，以保持 stdout 可解析");
  }
  if (toStdout) {
    TRY_ASSIGN(std::string answer, call(c, method, path, body));
    return print(c, answer);
  }
  RequestBody request;
  if (body) {
    // Only a view of the caller's string, which must stay unchanged until request() returns.
    request.bytes = *body;
    request.contentType = "application/json";
  }
  TempFile file(output);
  if (binary) {
    FileSink sink(file);
    TRY(c.http.request(method, c.url(path), body ? &request : nullptr, sink));
  } else {
    HeldSink sink;
    TRY(c.http.request(method, c.url(path), body ? &request : nullptr, sink));
    // An empty fault text means valid JSON. Nothing has been created on disk yet, so a rejected
    // answer needs no cleanup.
    if (!json::validityFault(sink.data).empty()) {
      return responseError(std::string(HeldSink::kInvalidSaved));
    }
    TRY(file.write(sink.data));
  }
  TRY(file.commit());
  return printRecord(c, Saved{file.bytes(), output});
}

}  // namespace vantrel::client
