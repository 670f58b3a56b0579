// The text of a link file, and how a link is shown to people: the values of
// its secret parameters (the phone's secret fields) never appear in the
// clear.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace phone {

// The link a .url file holds: the whole content (the agent writes exactly
// the link's bytes), or the URL= line of a classic internet shortcut.
// Empty when the file holds no link.
std::optional<std::string> link_from_file(std::string_view content);

// The link with the value of each query parameter of these names replaced
// by ***.
std::string mask_parameters(std::string_view link, std::span<const std::string> names);

// The values of those parameters, as written and percent-decoded, so that
// the event log can hide them wherever they turn up.
std::vector<std::string> parameter_values(std::string_view link, std::span<const std::string> names);

}  // namespace phone
