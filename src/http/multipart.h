// Streaming reader of multipart/form-data bodies (RFC 2046 framing, RFC 7578 form parts). The
// body arrives in chunks cut anywhere; parts are reported as events and their content is passed
// on as it arrives, so memory stays bounded by the part-header cap whatever the part sizes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "http/message.h"

namespace vantrel::http {

// Largest header block of one part, its closing blank line included.
inline constexpr size_t kMaxPartHeaderBytes = 16 * 1024;

// The header block of one part, with what form handling needs already parsed.
struct PartHeaders {
  // Every field in arrival order; folded lines unfolded, values trimmed.
  Headers fields;
  // From the first Content-Disposition field; all empty when it is missing or malformed.
  std::string disposition;  // the disposition type, lower-cased, e.g. "form-data"
  std::string name;         // the parameter "name"
  // The parameter "filename" as sent (no path stripping); an RFC 2231 "filename*" in UTF-8 or
  // US-ASCII takes its place. nullopt when the parameter is absent.
  std::optional<std::string> filename;
  // The first Content-Type field as sent, or "".
  std::string contentType;

  // The form field name: `name` when the disposition is "form-data", else "".
  std::string_view formName() const;
};

// Receives the events of one body, in order: per part onPartBegin, onPartData zero or more
// times and onPartEnd; then onBodyEnd once, when the close delimiter has been read. A failed
// Status stops the reader, which returns it unchanged from feed().
class MultipartHandler {
 public:
  virtual ~MultipartHandler() = default;
  virtual Status onPartBegin(const PartHeaders& headers) = 0;
  // A piece of the part's content; `data` is valid only during the call and never empty.
  virtual Status onPartData(std::string_view data) = 0;
  virtual Status onPartEnd() = 0;
  virtual Status onBodyEnd() = 0;
};

// Why the reader gave up on a body, when the handler did not stop it first.
enum class MultipartFault {
  None,
  Malformed,       // bad delimiter line, header line or line ending
  HeaderTooLarge,  // a part's header block exceeds kMaxPartHeaderBytes
  Truncated,       // the input ended before the close delimiter
};

// The failure text that feed() and finish() return for a fault.
std::string_view faultText(MultipartFault fault);

// RFC 2046 boundary: 1 to 70 characters of bchars, not ending in a blank.
bool isValidBoundary(std::string_view boundary);

// The boundary parameter of a Content-Type value naming multipart/form-data (or
// multipart/mixed); nullopt when the value is another type, malformed, or lacks a valid boundary.
std::optional<std::string> multipartBoundary(std::string_view contentType);

// Parses one multipart body incrementally. Costs linear time in the body length; holds at most
// one part header block and one delimiter's worth of bytes. Not thread-safe; one body per reader.
class MultipartReader {
 public:
  // REQUIRES: isValidBoundary(boundary); otherwise the first feed fails as Malformed.
  // `handler` must outlive the reader.
  MultipartReader(std::string_view boundary, MultipartHandler& handler);
  MultipartReader(const MultipartReader&) = delete;
  MultipartReader& operator=(const MultipartReader&) = delete;

  // Consumes the next bytes of the body. After the close delimiter the rest (the epilogue) is
  // ignored. After a failure every call returns that failure again.
  Status feed(std::string_view chunk);
  // Declares the end of the input: fails as Truncated unless the close delimiter was read.
  Status finish();

  // The reader's own reason for a failure; None while healthy or when the handler stopped it.
  MultipartFault fault() const { return fault_; }
  // The close delimiter has been read and onBodyEnd delivered.
  bool done() const { return state_ == State::Epilogue; }

 private:
  static constexpr size_t kLineBreak = 2;

  enum class State {
    Scan,           // looking for a delimiter, in the preamble or in a part's content
    AfterBoundary,  // "CRLF--boundary" seen; the next byte decides
    AfterDash,      // ... followed by "-"; a second "-" closes the body
    Padding,        // transport padding after a delimiter
    ExpectLf,       // CR seen after a delimiter
    Headers,        // collecting a part's header block
    Epilogue,
    Failed,
  };

  Status fail(MultipartFault fault);
  Status stop(Error error);
  Status emit(std::string_view data);
  Status commitDelimiter(std::string_view chunk, size_t runStart);
  Status release();
  Status headerByte(char c);

  MultipartHandler& handler_;
  // "CRLF--boundary-": the delimiter and the first dash of a close delimiter, so that bytes held
  // back while a delimiter may be forming are always a prefix of it.
  std::string pattern_;
  size_t delimiterSize_;
  State state_ = State::Scan;
  bool inPart_ = false;
  // Bytes held back as a possible delimiter: pattern_[0, held_).
  size_t held_ = kLineBreak;
  // Of those, the leading ones that were never received: the body and each part's content may
  // open with the delimiter's dashes, as if a line break came before them.
  size_t virtual_ = kLineBreak;
  // Of those, the bytes that came in earlier chunks.
  size_t carried_ = 0;
  // Where the held bytes begin in the current chunk, when they began in it.
  size_t matchStart_ = 0;
  std::string header_;
  size_t lineStart_ = 0;
  MultipartFault fault_ = MultipartFault::None;
  std::optional<Error> error_;
};

}  // namespace vantrel::http
