/*
 * Sorts the arguments into three flags, taken at any position, and one server: the first other
 * argument, even one that begins with dashes.
 */
#include "app/WindowOptions.h"

TWindowOptions ReadWindowOptions(const std::vector<std::string>& arguments) {
  TWindowOptions options;
  for (const std::string& argument : arguments) {
    if (argument == "--settings") {
      options.settings = true;
    } else if (argument == "--tray") {
      options.tray = true;
    } else if (argument == "--first-start") {
      options.first_start = true;
    } else if (!options.server_argument) {
      options.server_argument = argument;
    }
  }
  return options;
}
