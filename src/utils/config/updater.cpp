#include "utils/config/updater.hpp"

#include "utils/config/config_file.hpp"
#include "utils/console.hpp"
#include "utils/errors.hpp"
#include "utils/interrupt.hpp"

namespace utils {
namespace {

std::string error_text(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& known) {
    return known.what();
  } catch (...) {
    // Something thrown that is no exception object has no text of its own.
    return "unknown error";
  }
}

}  // namespace

namespace detail {

void update_file(const std::string& filename, const std::function<void(TextFile&)>& load,
                 const std::function<void()>& apply, const std::function<void(TextFile&)>& dump) {
  console::print_line("开始配置" + filename);
  if (!config_file::exists(filename)) {
    console::print_line(filename + "不存在,跳过");
    return;
  }
  try {
    TextFile input(filename, config_file::read_for_update(filename));
    // The bytes as read, kept once, to be put back should the write fail.
    const std::string& previous = input.bytes();
    load(input);
    // Loading and the function may compute for long without a blocking point that
    // would notice Ctrl+C; it must stop the update before the file is touched.
    interrupt::raise_if_pending();
    apply();
    interrupt::raise_if_pending();
    // The dumper writes into memory first, so that a failing dumper leaves the file as it was.
    TextFile output(filename);
    // The new text is mostly about as long as the old one.
    output.expect_size(previous.size());
    dump(output);
    interrupt::raise_if_pending();
    config_file::write_back(filename, output.bytes(), previous);
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    if (!is_ordinary(error)) throw;
    console::print_line("错误:" + error_text(error));
    return;
  }
  console::print_line("完成配置" + filename);
}

}  // namespace detail

Value default_loader(TextFile& fp) { return yaml::load_file(fp); }

void default_dumper(Value& config, TextFile& fp) { yaml::dump_file(config, fp); }

}  // namespace utils
