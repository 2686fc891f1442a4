// Upload rules and file content checks. The content check reads as little as it can: one short
// read for signatures, the ZIP directory for Office Open XML, and a streamed pass for text.
#include "app/document_validation.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <array>
#include <cerrno>
#include <memory>
#include <system_error>

namespace vantrel::app {

namespace {

constexpr std::string_view kMediaPdf = "application/pdf";
constexpr std::string_view kMediaOctetStream = "application/octet-stream";
constexpr std::string_view kMediaText = "text/plain; charset=utf-8";

constexpr std::string_view kPdfSignature = "%PDF-";
constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";
constexpr std::string_view kJpegSignature = "\xff\xd8\xff";
constexpr std::string_view kOle2Signature = "\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1";

enum class Check { Pdf, Image, Ole2, Docx, Xlsx, Text };

struct FileType {
  std::string_view extension;
  Check check;
  std::string_view signature;  // for the checks that compare the first bytes
};

constexpr std::array kFileTypes = {
    FileType{".pdf", Check::Pdf, kPdfSignature},
    FileType{".png", Check::Image, kPngSignature},
    FileType{".jpg", Check::Image, kJpegSignature},
    FileType{".jpeg", Check::Image, kJpegSignature},
    FileType{".doc", Check::Ole2, kOle2Signature},
    FileType{".xls", Check::Ole2, kOle2Signature},
    FileType{".docx", Check::Docx, {}},
    FileType{".xlsx", Check::Xlsx, {}},
    FileType{".txt", Check::Text, {}},
    FileType{".md", Check::Text, {}},
};

Error validation(std::string_view message) {
  return Error::api(422, "validation", std::string(message));
}

Error ioFailure(std::string_view what, const std::string& path, int err) {
  return Error::failure(std::string(what) + " " + path + ": " +
                        std::generic_category().message(err));
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// One pread, retried only when interrupted; returns the byte count or -1 with errno set.
ssize_t readAt(int fd, char* buffer, size_t size, off_t offset) {
  for (;;) {
    const ssize_t n = ::pread(fd, buffer, size, offset);
    if (n >= 0 || errno != EINTR) return n;
  }
}

// UTF-8 as RFC 3629 defines it (no overlong forms, surrogates or values above U+10FFFF), fed in
// pieces that may split a character anywhere. NUL counts as a failure: text files must not
// hold it.
class Utf8Check {
 public:
  // False at the first invalid byte or NUL.
  bool feed(std::string_view bytes) {
    for (char ch : bytes) {
      const auto b = static_cast<unsigned char>(ch);
      if (need_ > 0) {
        if (b < lo_ || b > hi_) return false;
        lo_ = 0x80;
        hi_ = 0xbf;
        --need_;
        continue;
      }
      if (b == 0) return false;
      if (b < 0x80) continue;
      if (b >= 0xc2 && b <= 0xdf) {
        need_ = 1;
      } else if (b >= 0xe0 && b <= 0xef) {
        need_ = 2;
        if (b == 0xe0) lo_ = 0xa0;  // overlong
        if (b == 0xed) hi_ = 0x9f;  // surrogates
      } else if (b >= 0xf0 && b <= 0xf4) {
        need_ = 3;
        if (b == 0xf0) lo_ = 0x90;  // overlong
        if (b == 0xf4) hi_ = 0x8f;  // above U+10FFFF
      } else {
        return false;
      }
    }
    return true;
  }
  // No character is left unfinished.
  bool complete() const { return need_ == 0; }

 private:
  int need_ = 0;
  unsigned char lo_ = 0x80;
  unsigned char hi_ = 0xbf;
};

// Streams the whole file through the UTF-8 check.
Result<bool> isUtf8Text(int fd, const std::string& path) {
  std::array<char, kTextCheckBuffer> buffer;
  Utf8Check check;
  off_t offset = 0;
  for (;;) {
    const ssize_t n = readAt(fd, buffer.data(), buffer.size(), offset);
    if (n < 0) return ioFailure("read", path, errno);
    if (n == 0) return check.complete();
    if (!check.feed(std::string_view(buffer.data(), static_cast<size_t>(n)))) return false;
    offset += n;
  }
}

struct ZipDiscard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};

// Opens the file as a ZIP archive (reading only its directory) and looks for an entry named
// exactly `entry`. An archive that does not open simply lacks the entry.
bool zipHasEntry(const std::string& path, const char* entry) {
  int error = 0;
  std::unique_ptr<zip_t, ZipDiscard> archive(zip_open(path.c_str(), ZIP_RDONLY, &error));
  if (!archive) return false;
  return zip_name_locate(archive.get(), entry, ZIP_FL_ENC_RAW) >= 0;
}

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

}  // namespace

Result<std::string> uploadBoundary(std::string_view contentType) {
  auto boundary = http::multipartBoundary(contentType);
  if (!boundary) return validation(kUploadNotMultipartMessage);
  return std::move(*boundary);
}

std::string lastPathElement(std::string_view name) {
  std::string path(name);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  while (!path.empty() && path.back() == '/') path.pop_back();
  if (path.empty()) return name.empty() ? std::string() : "/";
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

Result<std::string> uploadFileName(const http::PartHeaders& part) {
  if (part.formName() != kUploadField || !part.filename || part.filename->empty()) {
    return validation(kUploadFieldMessage);
  }
  return lastPathElement(*part.filename);
}

Result<std::string> UploadRules::partBegin(const http::PartHeaders& part) {
  if (step_ != Step::BeforeFile) return validation(kUploadOneFileMessage);
  TRY_ASSIGN(std::string name, uploadFileName(part));
  step_ = Step::InFile;
  return name;
}

Status UploadRules::partData(size_t bytes) {
  received_ += static_cast<int64_t>(bytes);
  if (received_ > maxFileBytes_)
    return Error::api(413, "too_large", std::string(kUploadTooLargeMessage));
  return okStatus();
}

Status UploadRules::partEnd() {
  step_ = Step::AfterFile;
  if (received_ == 0) return validation(kUploadEmptyMessage);
  return okStatus();
}

Status UploadRules::bodyEnd() {
  if (step_ == Step::BeforeFile) return validation(kUploadNoPartMessage);
  return okStatus();
}

Error UploadRules::readFailure() const {
  switch (step_) {
    case Step::BeforeFile:
      return validation(kUploadNoPartMessage);
    case Step::InFile:
      return validation(kUploadIncompleteMessage);
    case Step::AfterFile:
      break;
  }
  return validation(kUploadOneFileMessage);
}

std::string fileExtension(std::string_view name) {
  const size_t at = name.find_last_of("./");
  if (at == std::string_view::npos || name[at] != '.') return {};
  std::string ext(name.substr(at));
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext;
}

std::optional<std::string_view> sniffImageType(std::string_view b) {
  if (startsWith(b, std::string_view("\x00\x00\x01\x00", 4)) ||
      startsWith(b, std::string_view("\x00\x00\x02\x00", 4))) {
    return "image/x-icon";
  }
  if (startsWith(b, "BM")) return "image/bmp";
  if (startsWith(b, "GIF87a") || startsWith(b, "GIF89a")) return "image/gif";
  if (b.size() >= 14 && startsWith(b, "RIFF") && b.substr(8, 6) == "WEBPVP") return "image/webp";
  if (startsWith(b, kPngSignature)) return "image/png";
  if (startsWith(b, kJpegSignature)) return "image/jpeg";
  return std::nullopt;
}

Result<std::string> validateFile(const std::string& path, std::string_view name) {
  const std::string ext = fileExtension(name);

  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return ioFailure("open", path, errno);
  std::array<char, kFirstBytes> buffer;
  const ssize_t n = readAt(file.get(), buffer.data(), buffer.size(), 0);
  if (n < 0) return ioFailure("read", path, errno);
  const std::string_view first(buffer.data(), static_cast<size_t>(n));

  const FileType* type = nullptr;
  for (const FileType& t : kFileTypes) {
    if (t.extension == ext) type = &t;
  }
  if (type == nullptr) return validation(kUnsupportedTypeMessage);

  bool matches = false;
  std::string_view media = kMediaOctetStream;
  switch (type->check) {
    case Check::Pdf:
      matches = startsWith(first, type->signature);
      media = kMediaPdf;
      break;
    case Check::Image:
      // Sniffing rules that come before the image patterns all need a first byte that neither
      // signature has, so the image patterns alone decide.
      matches = startsWith(first, type->signature);
      media = sniffImageType(first).value_or(kMediaOctetStream);
      break;
    case Check::Ole2:
      matches = startsWith(first, type->signature);
      break;
    case Check::Docx:
      matches = zipHasEntry(path, "word/document.xml");
      break;
    case Check::Xlsx:
      matches = zipHasEntry(path, "xl/workbook.xml");
      break;
    case Check::Text: {
      TRY_ASSIGN(matches, isUtf8Text(file.get(), path));
      media = kMediaText;
      break;
    }
  }
  if (!matches) return validation(kContentMismatchMessage);
  return std::string(media);
}

}  // namespace vantrel::app
