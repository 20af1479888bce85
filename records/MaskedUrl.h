// A server's URI as it may be shown or written down: never its password.
#pragma once

#include <string>
#include <vector>

namespace quillet::records {

// The URI (or a text holding one, "--db=postgresql://...") with each password
// in it (user:password@, password=) as "***".
std::string maskedUrl(const std::string& url);

// The passwords in it, as written there.
std::vector<std::string> passwordsIn(const std::string& url);

}  // namespace quillet::records
