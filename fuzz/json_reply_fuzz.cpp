// The reader of JSON reply bodies. No crash and no sanitizer report on any input; what
// it reads is written back as JSON that reads as the same value, and a whole number
// too long for 64 bits is written as the very digits of the input.

#include "select-server/json_reply.hpp"
#include "select-server/json_request.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using nlohmann::json;

void check_written_back(const std::string& input, const json& value) {
  const std::string written = select_server::compact_json(value);
  if (select_server::parse_json_reply(written) != value) std::abort();
  (void)select_server::plain_text(value);
  if (select_server::is_whole_number(value) && !value.is_number_integer() &&
      input.find(written) == std::string::npos) {
    std::abort();
  }
}

}  // namespace

// Undefined behaviour fails the run, as a crash would, so that a replay of the seeds
// catches it.
extern "C" const char* __ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  json value;
  try {
    value = select_server::parse_json_reply(input);
  } catch (const json::exception&) {
    return 0;  // no JSON
  } catch (const select_server::JsonTooDeep&) {
    return 0;
  } catch (const select_server::JsonTooLarge&) {
    return 0;
  }
  check_written_back(input, value);
  return 0;
}
