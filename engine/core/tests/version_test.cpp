/*
 * Checks that the engine's version string begins with "vorta".
 */
#include "engine/core/version.h"

#include <gtest/gtest.h>

#include <string>

TEST(EngineVersion, Named) { EXPECT_EQ(std::string(vorta::EngineVersion()).rfind("vorta", 0), 0u); }
