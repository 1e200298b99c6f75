#pragma once
// URI references resolved against the URL of the request they came with, as a
// "Location" header's value is (RFC 3986, section 5).

#include <string>
#include <string_view>

namespace select_server::github {

/// The target URI of `reference` (absolute or relative) against the absolute `base`,
/// dot segments removed, by the algorithm of RFC 3986 section 5.2. Nothing is checked
/// or encoded: what comes out is vetted where it is used.
std::string resolve_reference(std::string_view base, std::string_view reference);

}  // namespace select_server::github
