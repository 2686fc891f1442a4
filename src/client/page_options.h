// The --page and --page-size options of the commands that print one page of a list.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"
#include "client/options.h"

namespace vantrel::client {

struct PageOptions {
  int64_t page = 1;
  int64_t page_size = 20;
};

// Positive integers, at most 100 a page (the service's limit), refused before any request.
Result<PageOptions> pageOptions(const Options& options);

// The page and page_size query parameters, encoded.
std::string pageQuery(const PageOptions& paging);

}  // namespace vantrel::client
