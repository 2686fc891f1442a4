/*
 * Turns instants into text and zone names into cctz zones. It installs a factory through which
 * cctz opens zone data, so loadZone reaches the compiled-in rules just when the fallback opener
 * finds nothing. The formatting functions take a zone that is already resolved.
 */
#include "base/time.h"

#include <cctz/zone_info_source.h>

#include <cstring>
#include <memory>

#include "base/embedded.h"

std::span<const vantrel::EmbeddedFile> embeddedZoneinfo();

namespace {

// Serves zone rules from the bytes compiled into the program.
class EmbeddedZoneSource : public cctz::ZoneInfoSource {
 public:
  explicit EmbeddedZoneSource(std::string_view data) : data_(data) {}
  std::size_t Read(void* ptr, std::size_t size) override {
    // Caps the request at what is left, so a read near the end gives a short count and a read at
    // the end gives 0.
    size = std::min(size, data_.size() - pos_);
    std::memcpy(ptr, data_.data() + pos_, size);
    pos_ += size;
    return size;
  }
  int Skip(std::size_t offset) override {
    // With 10 bytes left, skipping 10 succeeds and skipping 11 fails without moving the position.
    if (offset > data_.size() - pos_) return -1;
    pos_ += offset;
    return 0;
  }

 private:
  // A view, not a copy: the bytes must outlive the source.
  std::string_view data_;
  std::size_t pos_ = 0;
};

std::unique_ptr<cctz::ZoneInfoSource> zoneSourceFactory(
    const std::string& name,
    const std::function<std::unique_ptr<cctz::ZoneInfoSource>(const std::string&)>& fallback) {
  if (auto source = fallback(name)) return source;
  if (const auto* file = vantrel::findEmbedded(embeddedZoneinfo(), name)) {
    return std::make_unique<EmbeddedZoneSource>(file->data);
  }
  return nullptr;
}

}  // namespace

namespace cctz_extension {
// cctz looks for this variable by its exact name and namespace; renaming or moving it would cut
// off the embedded rules.
ZoneInfoSourceFactory zone_info_source_factory = zoneSourceFactory;
}  // namespace cctz_extension

namespace vantrel::timeutil {

std::string formatInstant(Clock::time_point t) {
  auto ns = std::chrono::time_point_cast<std::chrono::nanoseconds>(t);
  // %E*S prints as many fractional digits as the value needs: "07.5Z" for half a second, "07Z" for
  // none.
  std::string s = cctz::format("%Y-%m-%dT%H:%M:%E*SZ", ns, cctz::utc_time_zone());
  return s;
}

std::string timestamp() {
  return formatInstant(Clock::now());
}

Result<cctz::time_zone> loadZone(std::string_view name) {
  if (name.empty() || name == "UTC") return cctz::utc_time_zone();
  if (name == "Local") return cctz::local_time_zone();
  // Names are relative paths into the zone database; never let one climb out of it.
  if (name.find("..") != std::string_view::npos || name.front() == '/' || name.front() == '\\') {
    return Error::failure("time: invalid location name");
  }
  cctz::time_zone zone;
  if (!cctz::load_time_zone(std::string(name), &zone)) {
    return Error::failure("unknown time zone " + std::string(name));
  }
  return zone;
}

std::string formatDate(Clock::time_point t, const cctz::time_zone& zone) {
  return formatIn(t, zone, "%Y-%m-%d");
}

std::string formatIn(Clock::time_point t, const cctz::time_zone& zone, const char* pattern) {
  return cctz::format(pattern, std::chrono::time_point_cast<std::chrono::seconds>(t), zone);
}

}  // namespace vantrel::timeutil
