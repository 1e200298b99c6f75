// Any file that loads must dump to lines that load back to the same entries.

#include "utils/config/properties.hpp"
#include "utils/errors.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  utils::TextFile input("fuzz.properties", std::string(reinterpret_cast<const char*>(data), size));
  utils::Value loaded;
  try {
    loaded = utils::ServerPropLoader::load(input);
  } catch (const utils::Error&) {
    return 0;
  }
  utils::TextFile written("fuzz.properties");
  utils::ServerPropLoader::dump(loaded, written);
  utils::TextFile again("fuzz.properties", written.bytes());
  if (!(utils::ServerPropLoader::load(again) == loaded)) std::abort();
  return 0;
}
