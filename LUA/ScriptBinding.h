#pragma once
// The binding library, for the translation units that register script names.
// Include it only there (it is heavy); it is precompiled for them.
extern "C" {
#include <lauxlib.h>
#include <lua.h>
}
#include <luabind/luabind.hpp>
#include <luabind/operator.hpp>
#include <luabind/out_value_policy.hpp>
