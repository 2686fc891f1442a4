/*
 * Reads the paging options into numbers and writes them as query parameters, refusing values below
 * 1 and pages over the size limit.
 */
#include "client/page_options.h"

#include <string>
#include <utility>

#include "client/error.h"
#include "client/numbers.h"
#include "client/query.h"

namespace vantrel::client {

namespace {

constexpr int64_t kMaxPageSize = 100;

}  // namespace

Result<PageOptions> pageOptions(const Options& options) {
  PageOptions out;
  for (auto [option, target] :
       {std::pair{"page", &out.page}, std::pair{"page-size", &out.page_size}}) {
    // An absent option keeps the value PageOptions starts with; "0", "-3" and "x" are refused.
    if (!options.has(option)) continue;
    auto v = parseInt64(options.one(option));
    if (!v || *v < 1) return usageError("--" + std::string(option) + " 应为正整数");
    *target = *v;
  }
  // Compared after the loop, once the final size is known: 100 passes, 101 fails.
  if (out.page_size > kMaxPageSize) return usageError("每页最多 100 条");
  return out;
}

std::string pageQuery(const PageOptions& paging) {
  return encodeQuery(
      {{"page", std::to_string(paging.page)}, {"page_size", std::to_string(paging.page_size)}});
}

}  // namespace vantrel::client
