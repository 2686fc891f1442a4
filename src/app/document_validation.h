// What an upload must satisfy before it is stored: the one-file rules of the multipart body and
// the content check of the received file against its extension.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "http/multipart.h"

namespace vantrel::app {

// Refusals of an upload, exactly as the user sees them.
inline constexpr std::string_view kUploadNotMultipartMessage = "请选择上传文件";
inline constexpr std::string_view kUploadNoPartMessage = "没有上传文件";
inline constexpr std::string_view kUploadFieldMessage = "上传字段必须为 file";
inline constexpr std::string_view kUploadTooLargeMessage = "文件超过大小限制";
inline constexpr std::string_view kUploadIncompleteMessage = "文件上传不完整，请重试";
inline constexpr std::string_view kUploadEmptyMessage = "不能上传空文件";
inline constexpr std::string_view kUploadOneFileMessage = "一次只能上传一个文件";
inline constexpr std::string_view kUnsupportedTypeMessage =
    "不支持此文件类型，请上传 PDF、Office 文档、文本或 PNG/JPG 图片";
inline constexpr std::string_view kContentMismatchMessage =
    "文件内容与扩展名不匹配，或文件格式不正确";

// The form field that carries the file.
inline constexpr std::string_view kUploadField = "file";
// The content check looks at one read of at most this many bytes from the start of the file.
inline constexpr size_t kFirstBytes = 512;
// Text files are checked in reads of this size.
inline constexpr size_t kTextCheckBuffer = 4096;

// The multipart boundary of an upload's Content-Type, or 422 "请选择上传文件".
Result<std::string> uploadBoundary(std::string_view contentType);

// The last element of a path, with "/" and "\" both separators; trailing separators are
// ignored ("C:\docs\plan.docx" and "a/b/" give "plan.docx" and "b"; a name of only
// separators gives "/", an empty name stays empty).
std::string lastPathElement(std::string_view name);

// The name to store for an upload's first part: the part must be the form field "file" with a
// non-empty file name, else 422 "上传字段必须为 file". The result is lastPathElement of the file
// name, otherwise untouched; the caller still checks it as text (blank, length).
Result<std::string> uploadFileName(const http::PartHeaders& part);

// Follows one upload body through the events of its multipart reader and answers, step by
// step, the refusal that applies: the first part must be the file, within maxFileBytes and not
// empty, and nothing but the end of the body may follow it. Not thread-safe.
class UploadRules {
 public:
  explicit UploadRules(int64_t maxFileBytes) : maxFileBytes_(maxFileBytes) {}

  // A part begins. The first: its stored name (see uploadFileName). Any later one: 422
  // "一次只能上传一个文件".
  Result<std::string> partBegin(const http::PartHeaders& part);
  // `bytes` more bytes of the file arrived; 413 "too_large" once the total exceeds maxFileBytes.
  // Call it before storing them, so that nothing beyond the limit is written.
  Status partData(size_t bytes);
  // The file part is complete; 422 "不能上传空文件" when it held nothing.
  Status partEnd();
  // The body ended cleanly; 422 "没有上传文件" when it held no part.
  Status bodyEnd();
  // The refusal for a body that could not be read on (malformed framing, broken connection, the
  // body cap) at the current step: no part yet, inside the file, or after it.
  Error readFailure() const;

  int64_t fileBytes() const { return received_; }

 private:
  enum class Step { BeforeFile, InFile, AfterFile };
  int64_t maxFileBytes_;
  int64_t received_ = 0;
  Step step_ = Step::BeforeFile;
};

// The extension of a file name: from the last "." of its final element to the end, ASCII
// lower-cased; "" when that element has no dot.
std::string fileExtension(std::string_view name);

// The WHATWG MIME Sniffing image type pattern matching: the image type that `firstBytes`
// begins with, or nullopt.
std::optional<std::string_view> sniffImageType(std::string_view firstBytes);

// Checks the received file at `path` against the extension of `name` and returns the media type
// to store. Refusals are 422 "validation" with the type or the mismatch message; a file that
// cannot be opened or read is an unexpected failure. Reads the file, never changes it.
// Thread-safe.
Result<std::string> validateFile(const std::string& path, std::string_view name);

}  // namespace vantrel::app
