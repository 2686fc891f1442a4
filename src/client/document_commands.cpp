// doc upload|download: streaming a file up as multipart, and a document down to a file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <boost/json/parse.hpp>

#include "base/crypto.h"
#include "base/fs.h"
#include "base/json_layout.h"
#include "base/json_writer.h"
#include "client/api_call.h"
#include "client/commands.h"
#include "client/download.h"
#include "client/error.h"
#include "client/numbers.h"

namespace vantrel::client {

namespace {

// The multipart body of one file part, read from disk as it is sent.
class MultipartFile : public BodySource {
 public:
  // The descriptor is borrowed, not owned: the caller keeps it open until the body has been sent.
  // Reading starts at its current position.
  MultipartFile(int fd, std::string boundary, std::string_view fileName)
      : fd_(fd), boundary_(std::move(boundary)) {
    head_ = "--" + boundary_ + "\r\n" +
            "Content-Disposition: form-data; name=\"file\"; filename=\"" + quoted(fileName) +
            "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
    tail_ = "\r\n--" + boundary_ + "--\r\n";
  }

  // Moves through the stages in order and may return less than `size`; 0 comes only once the tail
  // is out, or for a `size` of 0 in the head or tail. A head of 150 bytes read through a 64-byte
  // buffer comes out as 64, 64 and 22.
  Result<size_t> read(char* buffer, size_t size) override {
    if (stage_ == Stage::Head || stage_ == Stage::Tail) {
      const std::string& text = stage_ == Stage::Head ? head_ : tail_;
      const size_t n = std::min(size, text.size() - offset_);
      std::memcpy(buffer, text.data() + offset_, n);
      offset_ += n;
      if (offset_ == text.size()) {
        stage_ = stage_ == Stage::Head ? Stage::File : Stage::Done;
        offset_ = 0;
      }
      return n;
    }
    if (stage_ == Stage::File) {
      for (;;) {
        const ssize_t n = ::read(fd_, buffer, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Error::failure(std::string("read: ") + std::strerror(errno));
        if (n > 0) return static_cast<size_t>(n);
        stage_ = Stage::Tail;
        // The end of the file is not the end of the body: returning 0 here would cut off the
        // closing boundary. The call goes only one level deep, as the stage is now Tail.
        return read(buffer, size);
      }
    }
    return size_t(0);
  }

  std::string contentType() const { return "multipart/form-data; boundary=" + boundary_; }

 private:
  // The file name as a quoted-string: quotes and backslashes escaped, and line breaks, which
  // would end the part's header, percent-encoded.
  static std::string quoted(std::string_view name) {
    std::string out;
    for (char ch : name) {
      if (ch == '"') {
        out += "\\\"";
      } else if (ch == '\\') {
        out += "\\\\";
      } else if (ch == '\r') {
        out += "%0D";
      } else if (ch == '\n') {
        out += "%0A";
      } else {
        out.push_back(ch);
      }
    }
    return out;
  }

  enum class Stage { Head, File, Tail, Done };
  int fd_;
  std::string boundary_;
  std::string head_;
  std::string tail_;
  Stage stage_ = Stage::Head;
  // How much of the head or tail has been sent; it returns to 0 at each change of stage, so that
  // the tail starts from its first byte.
  size_t offset_ = 0;
};

// The upload's answer: the document record, at most 1 MiB of it.
class RecordSink : public BodySink {
 public:
  Status write(std::string_view chunk) override {
    // Takes only what still fits: with 100 bytes of room, a chunk of 300 adds its first 100. Once
    // full, it still reports success, so the transfer runs to its end.
    data.append(chunk.substr(0, kMaxRefusalBytes - std::min(kMaxRefusalBytes, data.size())));
    return {};
  }
  std::string data;
};

// The service's limit on one file, from /config.
Result<int64_t> maxFileBytes(Client& c) {
  TRY_ASSIGN(std::string config, call(c, "GET", "/config"));
  boost::system::error_code ec;
  boost::json::parse_options options;
  // Raises the parser's default nesting limit, so that a deeply nested configuration is not
  // refused for its depth.
  options.max_depth = 10000;
  boost::json::value v = boost::json::parse(config, ec, {}, options);
  if (ec || !v.is_object()) return invalidAnswer(ec.message());
  const auto* limit = v.get_object().if_contains("max_file_bytes");
  // The parser gives a plain whole number as int64, but a fraction or an exponent such as 1e6 as a
  // double, which is refused here.
  if (!limit || !limit->is_int64()) {
    return invalidAnswer("max_file_bytes");
  }
  return limit->get_int64();
}

Status upload(Client& c, const Args& args) {
  if (!args.empty()) return usageError("用法：kestrumctl doc upload --file FILE");
  TRY(c.options.check("file"));
  const std::string path = c.options.one("file");
  if (path.empty() || path == "-") return usageError("上传文档需要 --file FILE，不支持标准输入");
  fs::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return usageError(fs::errnoError("open", path).text());
  struct stat st {};
  // Examines the open descriptor, not the path, so the type and size belong to the very file that
  // is sent even if the path is replaced meanwhile.
  if (::fstat(fd.get(), &st) != 0) return fs::errnoError("stat", path);
  if (!S_ISREG(st.st_mode)) return usageError("只能上传普通文件");
  // Asked only after the local checks, so a wrong path costs no request. A file of exactly the
  // limit is accepted.
  TRY_ASSIGN(int64_t limit, maxFileBytes(c));
  if (st.st_size > limit) return usageError("文档超过服务端大小限制");

  // The boundary must not occur inside the file, which is not searched for it; a random one makes
  // a match very unlikely.
  TRY_ASSIGN(std::string random, crypto::randomHex(30));
  const size_t slash = path.find_last_of('/');
  // Only the last part of the path is sent as the name: "/tmp/a/report.pdf" becomes "report.pdf".
  MultipartFile body(fd.get(), random, slash == path.npos ? path : path.substr(slash + 1));
  const std::string contentType = body.contentType();
  RequestBody request;
  // The request only points at `body`, so the body and the descriptor under it must live until the
  // call below returns.
  request.stream = &body;
  request.contentType = contentType;
  RecordSink sink;
  TRY(c.http.request("POST", c.url("/documents"), &request, sink));
  // The text is checked before printing because the sink cuts off an oversized answer, which then
  // is no longer valid JSON.
  if (!json::validityFault(sink.data).empty()) return responseError("上传响应不是有效 JSON");
  return print(c, sink.data);
}

Status downloadDocument(Client& c, const Args& args) {
  if (args.size() != 1) return usageError("用法：kestrumctl doc download ID --output FILE");
  TRY(c.options.check("output"));
  const auto id = parseInt64(args[0]);
  if (!id || *id <= 0) return usageError("文档 ID 应为正整数");
  // The path is built from the parsed number, not from the typed word, so nothing but digits can
  // enter it.
  return download(c, "GET", "/documents/" + std::to_string(*id) + "/download", nullptr,
                  c.options.one("output"), true);
}

}  // namespace

Status documents(Client& c, const Args& args) {
  if (args.empty()) return usageError("用法：kestrumctl doc upload|download");
  // Drops the subcommand's name, so that upload and downloadDocument count only their own
  // arguments.
  const Args rest(args.begin() + 1, args.end());
  if (args[0] == "upload") return upload(c, rest);
  if (args[0] == "download") return downloadDocument(c, rest);
  return usageError("未知 doc 子命令：" + args[0]);
}

}  // namespace vantrel::client
