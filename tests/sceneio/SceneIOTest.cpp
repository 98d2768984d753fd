/*
 * Registers a single empty test that passes without checking anything.
 */
#include <gtest/gtest.h>
#include "SceneIO/ScnCollection.h"
TEST(X, Y) {}
