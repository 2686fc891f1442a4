// Saving an answer to the file named by --output, through a private temporary file beside it
// that is renamed into place only once the whole body has arrived and is on disk.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "client/client.h"

namespace vantrel::client {

// Without an output path (or "-"), a JSON answer is printed and a binary one is refused before
// anything is sent. Otherwise the body is saved (a JSON one checked first, at most 64 MiB, and
// kept byte for byte) and {"bytes", "path"} is printed. No partial output file is ever left.
Status download(Client& c, std::string_view method, std::string_view path, const std::string* body,
                const std::string& output, bool binary);

}  // namespace vantrel::client
