#pragma once
// BuildVerHelper: the build count of the client, a one-field record.
#include <cstdint>

class BuildVerHelper {
 public:
  BuildVerHelper() {}
  int32_t BuildCount = 102;
};
