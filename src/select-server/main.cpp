/*
 * Runs the program with its built-in settings and returns the result as exit status.
 */
#include "select-server/app.hpp"

int main() {
  const select_server::Settings settings = select_server::built_in_settings();
  return select_server::run(settings);
}
