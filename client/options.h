#pragma once
// Command-line options of the `artifact` executable.
#include <cstdint>
#include <string>

namespace client {

class Options {
 public:
  Options() {}
  std::string persistent;  // --persistent DIR: persistent data folder
  std::string shipped;     // --shipped DIR: shipped data folder
  std::string data;        // --data DIR: application data folder
  std::string content;     // --content ROOT: content-server root (URL or folder) in full
  int64_t frames = -1;     // --frames N: stop after N frames (default: until a quit request)
  bool realtime = false;   // --realtime: steady clock at the target frame rate; --manual: not
  bool debug = false;      // --debug: log viewer and "debugmode", engine log echoed to stderr
  bool batch = false;      // --batch: the engine's batch mode (a build machine)
  bool help = false;       // --help
};

// False with a message in `error` on an unknown option, a missing value, a bad number or
// --realtime together with --manual.
bool ParseOptions(int argc, const char* const* argv, Options& out, std::string& error);
const char* Usage();

}  // namespace client
