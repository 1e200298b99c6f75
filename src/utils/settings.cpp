#include "utils/settings.hpp"

namespace utils {

Settings built_in_settings() {
  Settings settings;
  settings.author_name = "Quarnix";
  settings.repository_address = "https://github.com/Quarnix/select-server";
  settings.banner_line4 = "本工具以 MIT 许可证发布";
  // A public image counter that answers "/get/@:NAME"; the reply is dropped unread.
  settings.usage_counter_base = "https://count.getloli.com";
  settings.github_web_host = "github.com";
  // A volunteer-run download mirror that takes the whole GitHub URL after its base.
  // Such mirrors come and go: replace this value when it stops answering.
  settings.github_mirror_base = "https://gh-proxy.com/";
  return settings;
}

}  // namespace utils
