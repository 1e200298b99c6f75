#pragma once
// Whole numbers in service replies: build ids that go into links as the digits the
// reply wrote, however long, and are compared as numbers.

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace select_server {

/// The decimal text of a whole number ("-" before a negative one, no leading zero);
/// nothing for any other value, a fraction such as 3.0 included.
std::optional<std::string> whole_number_text(const nlohmann::json& value);

/// The decimal text of the whole number `value`; `JsonError` naming `what` when it is
/// none, as when the member were missing.
std::string expect_whole_number(const nlohmann::json& value, std::string_view what);

/// Whether the whole number written `a` is less than the one written `b`; both as
/// `whole_number_text` gives them, of any length.
bool whole_number_less(std::string_view a, std::string_view b);

}  // namespace select_server
