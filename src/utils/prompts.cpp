/*
 * Both prompts rest on `read_line`, so end of input, Ctrl+C and invalid UTF-8 leave them as
 * exceptions; an empty answer counts as no.
 */
#include "utils/prompts.hpp"

#include "utils/console.hpp"
#include "utils/errors.hpp"
#include "utils/input.hpp"

#include <string>

namespace utils {

bool ask(std::string_view title) {
  std::string prompt = "\x1b[33m";
  prompt += title;
  prompt += "\x1b[0m(y/n): ";
  const std::string answer = read_line(prompt);
  return !answer.empty() && (answer.front() == 'y' || answer.front() == 'Y');
}

void exit_() {
  console::print_line("回车退出");
  read_line("");
  throw ExitRequest{0};
}

}  // namespace utils
