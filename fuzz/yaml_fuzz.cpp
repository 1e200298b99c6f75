// Any text that loads must dump to text that loads back to equal data, and dumping that
// again must give the same text. The dumper may refuse, with a YamlError, data that the
// loader takes but would not take back (aliases that nest it too deep); it may not crash.

#include "utils/config/yaml.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  utils::Value loaded;
  try {
    loaded = utils::yaml::load(text);
  } catch (const utils::yaml::YamlError&) {
    return 0;
  } catch (const utils::Error&) {
    std::abort();  // every load failure must be a YamlError
  }
  std::string written;
  try {
    written = utils::yaml::dump(loaded);
  } catch (const utils::yaml::YamlError&) {
    return 0;
  }
  const utils::Value reloaded = utils::yaml::load(written);
  if (!(reloaded == loaded)) std::abort();
  if (utils::yaml::dump(reloaded) != written) std::abort();
  return 0;
}
