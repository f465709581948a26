// The `artifact` client executable (skeleton: the frame loop arrives with the engine core).
#include <cstdio>

#include "engine/core/version.h"

int main() {
  std::printf("artifact (%s)\n", vorta::EngineVersion());
  return 0;
}
