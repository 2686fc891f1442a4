// multipart/form-data bodies for upload tests, written byte for byte so that a test can also
// build the odd ones: extra parts, fields without a file name, cut-off bodies.
#pragma once

#include <optional>
#include <string>

namespace testing_support {

inline constexpr char kFormBoundary[] = "vantrel-form-boundary";

inline std::string formContentType(const std::string& boundary = kFormBoundary) {
  return "multipart/form-data; boundary=" + boundary;
}

// One part: its delimiter line, a form-data disposition naming `field` (with a filename
// parameter when `filename` is given, sent as is inside quotes), a Content-Type and the content.
// The line break after the content belongs to the next delimiter, which formPart or formEnd
// write.
inline std::string formPart(const std::string& field, const std::optional<std::string>& filename,
                            const std::string& content,
                            const std::string& boundary = kFormBoundary) {
  std::string part = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + field + "\"";
  if (filename) part += "; filename=\"" + *filename + "\"";
  part += "\r\nContent-Type: application/octet-stream\r\n\r\n" + content + "\r\n";
  return part;
}

// The close delimiter.
inline std::string formEnd(const std::string& boundary = kFormBoundary) {
  return "--" + boundary + "--\r\n";
}

// The body a browser sends for one file chosen in the field "file".
inline std::string fileForm(const std::string& filename, const std::string& content) {
  return formPart("file", filename, content) + formEnd();
}

}  // namespace testing_support
