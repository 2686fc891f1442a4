/*
 * Builds package file names and raw-file paths. packageName validates its parts first, while
 * rawPath escapes the version and file but inserts the commit unchanged, so the caller must pass
 * one that fits a path.
 */
#include "update/release_paths.h"

#include "update/identity.h"

namespace vantrel::update {

namespace {

constexpr std::string_view kRawPrefix = "/released/kestrum_release/raw/commit/";

bool passesUnescaped(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-._~$&+,:;=@").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

Result<std::string> packageName(std::string_view version, std::string_view os,
                                std::string_view arch) {
  if (!isStableVersion(version)) return Error::failure("invalid stable version");
  if (os != "linux" || (arch != "amd64" && arch != "arm64")) {
    return Error::failure("unsupported platform " + std::string(os) + "/" + std::string(arch));
  }
  return "kestrum-" + std::string(version) + "-linux-" + std::string(arch) + ".run";
}

std::string pathEscape(std::string_view segment) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(segment.size());
  // Unsigned, so that bytes above 127 shift to a valid index into kHex.
  for (unsigned char c : segment) {
    if (passesUnescaped(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // A slash, 0x2F, becomes %2F: the high four bits pick 2, the low four F. It therefore cannot
      // split the segment.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string rawPath(std::string_view commit, std::string_view version, std::string_view file) {
  std::string path(kRawPrefix);
  path.append(commit).append("/service/").append(pathEscape("v" + std::string(version)));
  path.append("/").append(pathEscape(file));
  return path;
}

}  // namespace vantrel::update
