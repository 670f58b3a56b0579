// The text of a link file, and how a link is shown to people: the value of
// its pass= parameter never appears in the clear.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace phone {

// The link a .url file holds: the whole content (the agent writes exactly
// the link's bytes), or the URL= line of a classic internet shortcut.
// Empty when the file holds no link.
std::optional<std::string> link_from_file(std::string_view content);

// The link with the value of each pass= query parameter replaced by ***.
std::string mask_password(std::string_view link);

// The values of the pass= parameters, as written and percent-decoded, so
// that the event log can hide them wherever they turn up.
std::vector<std::string> password_values(std::string_view link);

}  // namespace phone
