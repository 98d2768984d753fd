#pragma once
// The most memory the script state may hold (256 MB): growth beyond it is a
// memory error of the script that asked for it (LUA/ScriptRuntime.cpp).
#include <cstddef>

extern size_t ScriptMemoryLimit;
