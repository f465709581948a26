/*
 * Reads the command line into an Options object in one pass from left to right. An option that
 * needs a value takes the next argument, and the first bad argument ends the parse with a message
 * in error, leaving in out what was read before it. The two clock switches are kept in locals and
 * weighed after the loop, so their order does not matter.
 */
#include "client/options.h"

#include <charconv>
#include <string_view>

namespace client {

const char* Usage() {
  return "usage: artifact [--persistent DIR] [--shipped DIR] [--data DIR] [--content ROOT]\n"
         "                [--frames N] [--realtime | --manual] [--debug] [--batch] [--help]\n";
}

bool ParseOptions(int argc, const char* const* argv, Options& out, std::string& error) {
  bool realtime = false, manual = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // Moves the loop index onto the value, so it is not read again as an option. Leading dashes
    // are not looked at: "--data --debug" sets data to "--debug".
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) {
        error = "option " + std::string(arg) + " needs a value";
        return false;
      }
      into = argv[++i];
      if (into.empty()) {
        error = "option " + std::string(arg) + " needs a non-empty value";
        return false;
      }
      return true;
    };
    if (arg == "--persistent") {
      if (!value(out.persistent)) return false;
    } else if (arg == "--shipped") {
      if (!value(out.shipped)) return false;
    } else if (arg == "--data") {
      if (!value(out.data)) return false;
    } else if (arg == "--content") {
      if (!value(out.content)) return false;
    } else if (arg == "--frames") {
      std::string text;
      if (!value(text)) return false;
      int64_t n = 0;
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
      // from_chars stops at the first character it cannot use: "3x" gives 3 with end short of the
      // text, and is refused. 0 is accepted.
      if (ec != std::errc() || end != text.data() + text.size() || n < 0) {
        error = "--frames needs a whole number of frames, not '" + text + "'";
        return false;
      }
      out.frames = n;
    } else if (arg == "--realtime") {
      realtime = true;
    } else if (arg == "--manual") {
      manual = true;
    } else if (arg == "--debug") {
      out.debug = true;
    } else if (arg == "--batch") {
      out.batch = true;
    } else if (arg == "--help" || arg == "-h") {
      out.help = true;
    } else {
      error = "unknown option '" + std::string(arg) + "'";
      return false;
    }
  }
  if (realtime && manual) {
    error = "--realtime and --manual exclude each other";
    return false;
  }
  out.realtime = realtime;
  return true;
}

}  // namespace client
