#pragma once
// The configuration-file updater: `handler(filename, loader, dumper)` gives a maker,
// the maker applied to a function gives a wrapper, and every call of the wrapper loads
// the file, hands the data and the call's arguments to the function, and writes the
// data back, reporting in "开始配置"/"完成配置" lines (or "不存在,跳过" / "错误:").

#include "utils/config/text_file.hpp"
#include "utils/config/value.hpp"
#include "utils/config/yaml.hpp"

#include <functional>
#include <string>
#include <utility>

namespace utils {

/// Reads the configuration data from the open file.
template <class Data>
using Loader = std::function<Data(TextFile& fp)>;
/// Writes the configuration data into the open (empty) file.
template <class Data>
using Dumper = std::function<void(Data& config, TextFile& fp)>;

namespace detail {
/// One update of `filename`: the steps and their guard, with the data kept by the
/// caller. `load` reads the open file, `apply` runs the function, `dump` writes into
/// the in-memory file; the file is rewritten only once the dumper has succeeded.
void update_file(const std::string& filename, const std::function<void(TextFile&)>& load,
                 const std::function<void()>& apply, const std::function<void(TextFile&)>& dump);
}  // namespace detail

/// The wrapper: each call is one complete update; its arguments reach `func` after the
/// data, unchanged and in order. Only an interrupt and a request to end the process
/// (and a failure to print) leave it.
template <class Data, class Func>
class UpdateWrapper {
 public:
  UpdateWrapper(std::string filename, Loader<Data> loader, Dumper<Data> dumper, Func func)
      : filename_(std::move(filename)), loader_(std::move(loader)), dumper_(std::move(dumper)), func_(std::move(func)) {}

  template <class... Args>
  void operator()(Args&&... args) const {
    Data config{};
    detail::update_file(
        filename_, [&](TextFile& fp) { config = loader_(fp); },
        [&] { static_cast<void>(std::invoke(func_, config, std::forward<Args>(args)...)); },
        [&](TextFile& fp) { dumper_(config, fp); });
  }

 private:
  std::string filename_;
  Loader<Data> loader_;
  Dumper<Data> dumper_;
  mutable Func func_;  // a function object may keep state of its own between calls
};

/// The wrapper maker `a`: opens and tests nothing.
template <class Data>
class UpdateHandler {
 public:
  UpdateHandler(std::string filename, Loader<Data> loader, Dumper<Data> dumper)
      : filename_(std::move(filename)), loader_(std::move(loader)), dumper_(std::move(dumper)) {}

  template <class Func>
  UpdateWrapper<Data, Func> operator()(Func func) const {
    return UpdateWrapper<Data, Func>(filename_, loader_, dumper_, std::move(func));
  }

 private:
  std::string filename_;
  Loader<Data> loader_;
  Dumper<Data> dumper_;
};

/// The default loader and dumper: YAML.
Value default_loader(TextFile& fp);
void default_dumper(Value& config, TextFile& fp);

/// `handler(filename, loader, dumper)` → `a`; an omitted loader or dumper is the YAML one.
inline UpdateHandler<Value> handler(std::string filename, Loader<Value> loader = default_loader,
                                    Dumper<Value> dumper = default_dumper) {
  return UpdateHandler<Value>(std::move(filename), std::move(loader), std::move(dumper));
}

/// The same for data of another type, with its own loader and dumper.
template <class Data>
UpdateHandler<Data> handler(std::string filename, Loader<Data> loader, Dumper<Data> dumper) {
  return UpdateHandler<Data>(std::move(filename), std::move(loader), std::move(dumper));
}

}  // namespace utils
