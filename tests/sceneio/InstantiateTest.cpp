// Instantiation of collections into live scenes.
#include <gtest/gtest.h>

#include "LiveSceneTest.h"
#include "ScnTestUtil.h"
