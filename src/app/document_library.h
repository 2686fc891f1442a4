// The liveness rule of documents, shared by every endpoint that reads a file back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantrel::app {

// A file is live when it is not 'deleting' and does not expire before `now`. Instants are
// compared as text: both are written in the same UTC form.
bool isLive(std::string_view state, const std::optional<std::string>& expiresAt,
            std::string_view now);

}  // namespace vantrel::app
