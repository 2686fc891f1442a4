// libFuzzer target: the update journal decoder and the SHA256SUMS parser take any bytes
// without crashing, and what they accept is well formed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "update/identity.h"
#include "update/journal.h"
#include "update/package_checksum.h"

using namespace vantrel;
using namespace vantrel::update;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);

  if (auto op = decodeJournal(bytes)) {
    if (!isOperationID(op->ID) || !isStableVersion(op->TargetVersion)) std::abort();
    // What was accepted is written back in a form that reads again to the same text.
    std::string once = json::toJson(*op);
    auto again = decodeJournal(once);
    if (!again || json::toJson(*again) != once) std::abort();
  }

  if (auto sum = packageChecksum(bytes, "kestrum-0.7.4-linux-amd64.run")) {
    if (!isSHA256(*sum)) std::abort();
  }
  return 0;
}
