// Facts about the host that the manager asks for: fresh operation IDs and file identity.
#pragma once

#include <string>

#include "base/result.h"

namespace vantrel::update {

// 16 bytes from the system's cryptographic random source as 32 lower-case hex digits.
Result<std::string> operationID();

// True only when both paths resolve through all symbolic links and the results are equal.
bool samePath(const std::string& first, const std::string& second);

// The path of the running program, as the kernel records it.
Result<std::string> executablePath();

}  // namespace vantrel::update
