// Direct paths for the hottest uses of the vector3 class: its constructor,
// reading and writing x, y and z, and the arithmetic operators.
//
// vector3 stays a class of the binding library (functions take it by value,
// by reference and as an out parameter, and a script may derive from it), so
// these paths only replace metamethods. Each one handles the plain case itself
// (operands that are vector3 objects of exactly that class, numbers where a
// number is expected) and hands every other call, unchanged, to the binding
// library's own metamethod, which keeps its overload resolution and its error
// messages.
//
// The vectors made here hold their value inside the script object (no heap
// allocation) and carry a copy of the class's instance metatable without the
// finalizer: the value needs no clean-up, and a finalizer per temporary vector
// cost as much as all the rest of the arithmetic. The binding library knows
// them as vector3 objects all the same. They must not be given dependencies
// (a binding policy keeping another object alive through them): nothing would
// release those.
#include <algorithm>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "LUA/ScriptApi.h"
#include "LUA/ScriptBinding.h"
#include "LUA/ScriptFastPaths.h"
#include "LUA/ScriptTypes.h"

namespace {

using luabind::detail::cast_graph;
using luabind::detail::class_id;
using luabind::detail::class_map;
using luabind::detail::class_rep;
using luabind::detail::instance_holder;
using luabind::detail::object_rep;
using luabind::detail::registered_class;

// A vector3 held by value inside the script object's own storage.
class InlineVector3 final : public instance_holder {
 public:
  explicit InlineVector3(const vector3& v) : instance_holder(false), value_(v) {}

  std::pair<void*, int> get(cast_graph const& casts, class_id target) const override {
    const class_id self = registered_class<vector3>::id;
    if (target == self) return {&value_, 0};
    return casts.cast(&value_, self, target, self, &value_);
  }

  // The value belongs to the script object; it cannot be handed over.
  void release() override { throw std::runtime_error("a vector3 value cannot give up its ownership"); }

 private:
  mutable vector3 value_;
};

// Registry keys of the classes' shared instance metatable and of its copy
// without the finalizer.
char g_instanceMetatableKey;
char g_valueMetatableKey;

// The classes whose plain fields are read directly, by Lua state (its main
// thread).
struct DirectClass {
  lua_State* state;
  class_rep* cls;
  class_id id;
  scriptfast::FieldReader reader;
};
std::vector<DirectClass> g_directClasses;

// The state whose fast paths were installed last: its main thread and its
// two instance metatables (tables do not move while the registry holds them);
// the generation counts the installations.
struct {
  unsigned generation = 0;
  lua_State* main = nullptr;
  const void* instanceMt = nullptr;
  const void* valueMt = nullptr;
} g_lastInstalled;

// The state's main thread: scripts run in threads of their own.
lua_State* MainThread(lua_State* L) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_MAINTHREAD);
  lua_State* main = lua_tothread(L, -1);
  lua_pop(L, 1);
  return main;
}

const DirectClass* FindDirect(lua_State* L, const class_rep* cls) {
  for (const DirectClass& d : g_directClasses)
    if (d.cls == cls && d.state == MainThread(L)) return &d;
  return nullptr;
}

// Upvalues of every direct path.
constexpr int kMetatable = 1;       // the class's instance metatable
constexpr int kValueMetatable = 2;  // its copy without the finalizer, for the vectors made here
constexpr int kOriginal = 3;        // the binding library's metamethod
constexpr int kClass = 4;           // the class_rep of vector3 (light userdata)
constexpr int kTable = 5;           // the class table, every instance's user value

// The object at `idx` when it is an instance of exactly vector3; null
// otherwise (other classes, derived script classes, anything else).
object_rep* ExactRep(lua_State* L, int idx) {
  if (lua_type(L, idx) != LUA_TUSERDATA || !lua_getmetatable(L, idx)) return nullptr;
  const bool same = lua_rawequal(L, -1, lua_upvalueindex(kValueMetatable)) ||
                    lua_rawequal(L, -1, lua_upvalueindex(kMetatable));
  lua_pop(L, 1);
  return same ? static_cast<object_rep*>(lua_touserdata(L, idx)) : nullptr;
}

// Its value, or null (also when it holds none).
vector3* ExactVector(lua_State* L, int idx) {
  object_rep* rep = ExactRep(L, idx);
  if (!rep) return nullptr;
  return static_cast<vector3*>(rep->get_instance(registered_class<vector3>::id).first);
}

bool IsNumber(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TNUMBER; }

float Number(lua_State* L, int idx) { return static_cast<float>(lua_tonumber(L, idx)); }

int Push(lua_State* L, const vector3& v) {
  auto* cls = static_cast<class_rep*>(lua_touserdata(L, lua_upvalueindex(kClass)));
  object_rep* rep = new (lua_newuserdata(L, sizeof(object_rep))) object_rep(nullptr, cls);
  lua_pushvalue(L, lua_upvalueindex(kTable));
  lua_setuservalue(L, -2);
  lua_pushvalue(L, lua_upvalueindex(kValueMetatable));
  lua_setmetatable(L, -2);
  static_assert(sizeof(InlineVector3) <= 32, "held in the object's own buffer");
  static_assert(std::is_trivially_destructible<vector3>::value, "no finalizer runs for it");
  void* storage = rep->allocate(sizeof(InlineVector3));
  rep->set_instance(new (storage) InlineVector3(v));
  return 1;
}

// Everything the direct path does not handle goes to the original metamethod.
int Forward(lua_State* L) {
  const int n = lua_gettop(L);
  lua_pushvalue(L, lua_upvalueindex(kOriginal));
  lua_insert(L, 1);
  lua_call(L, n, LUA_MULTRET);
  return lua_gettop(L);
}

// The component named by the key at index 2 ("x", "y" or "z"), or -1.
int Component(lua_State* L) {
  if (lua_type(L, 2) != LUA_TSTRING) return -1;
  size_t n = 0;
  const char* k = lua_tolstring(L, 2, &n);
  return n == 1 && k[0] >= 'x' && k[0] <= 'z' ? k[0] - 'x' : -1;
}

float& At(vector3& v, int c) { return c == 0 ? v.x : c == 1 ? v.y : v.z; }

// Fields of vector3 objects and the plain fields of the classes given to
// AddDirectFields; the rest goes to the binding library.
int Index(lua_State* L) {
  object_rep* rep = ExactRep(L, 1);
  if (!rep || lua_type(L, 2) != LUA_TSTRING) return Forward(L);
  const class_rep* cls = rep->crep();
  if (cls != lua_touserdata(L, lua_upvalueindex(kClass))) {
    if (const DirectClass* d = FindDirect(L, cls)) {
      size_t n = 0;
      const char* key = lua_tolstring(L, 2, &n);
      const void* object = rep->get_instance(d->id).first;
      return object && d->reader(L, object, key, n) ? 1 : Forward(L);
    }
  }
  // vector3 itself, and classes derived from it in C++.
  const int c = Component(L);
  if (c >= 0) {
    if (vector3* v = static_cast<vector3*>(rep->get_instance(registered_class<vector3>::id).first)) {
      lua_pushnumber(L, At(*v, c));
      return 1;
    }
  }
  return Forward(L);
}

int NewIndex(lua_State* L) {
  const int c = Component(L);
  if (c >= 0 && IsNumber(L, 3)) {
    object_rep* rep = ExactRep(L, 1);
    if (rep && !rep->is_const()) {
      if (auto* v = static_cast<vector3*>(rep->get_instance(registered_class<vector3>::id).first)) {
        At(*v, c) = Number(L, 3);
        return 0;
      }
    }
  }
  return Forward(L);
}

int Add(lua_State* L) {
  const vector3* a = ExactVector(L, 1);
  const vector3* b = a ? ExactVector(L, 2) : nullptr;
  return b ? Push(L, *a + *b) : Forward(L);
}

int Sub(lua_State* L) {
  const vector3* a = ExactVector(L, 1);
  const vector3* b = a ? ExactVector(L, 2) : nullptr;
  return b ? Push(L, *a - *b) : Forward(L);
}

int Mul(lua_State* L) {
  const vector3* a = ExactVector(L, 1);
  if (a) {
    if (IsNumber(L, 2)) return Push(L, *a * Number(L, 2));
    if (const vector3* b = ExactVector(L, 2)) return Push(L, *a * *b);
  } else if (IsNumber(L, 1)) {
    if (const vector3* b = ExactVector(L, 2)) return Push(L, Number(L, 1) * *b);
  }
  return Forward(L);
}

int Div(lua_State* L) {
  const vector3* a = ExactVector(L, 1);
  return a && IsNumber(L, 2) ? Push(L, *a / Number(L, 2)) : Forward(L);
}

// __call of the classes' shared metatable: builds vector3() and
// vector3(x, y, z) directly; every other class and form goes on as before.
int Construct(lua_State* L) {
  if (lua_touserdata(L, 1) == lua_touserdata(L, lua_upvalueindex(kClass))) {
    const int n = lua_gettop(L);
    if (n == 1) return Push(L, vector3());
    if (n == 4 && IsNumber(L, 2) && IsNumber(L, 3) && IsNumber(L, 4))
      return Push(L, vector3(Number(L, 2), Number(L, 3), Number(L, 4)));
  }
  return Forward(L);
}

// Replaces table[name] (a function) at index `t` by `fn`, with the upvalues
// above; `up` is the index of the first of them, the replaced one excepted.
void Replace(lua_State* L, int t, int up, const char* name, lua_CFunction fn) {
  lua_getfield(L, t, name);
  if (!lua_isfunction(L, -1)) {  // no such metamethod: leave it as it is
    lua_pop(L, 1);
    return;
  }
  const int original = lua_gettop(L);
  lua_pushvalue(L, up);
  lua_pushvalue(L, up + 1);
  lua_pushvalue(L, original);
  lua_pushvalue(L, up + 2);
  lua_pushvalue(L, up + 3);
  lua_pushcclosure(L, fn, 5);
  lua_setfield(L, t, name);
  lua_pop(L, 1);
}

}  // namespace

void InstallVector3FastPaths(lua_State* L) {
  const int top = lua_gettop(L);
  lua_rawgetp(L, LUA_REGISTRYINDEX, &luabind::detail::class_map_tag);
  const auto* classes = static_cast<const class_map*>(lua_touserdata(L, -1));
  class_rep* cls = classes ? classes->get(registered_class<vector3>::id) : nullptr;
  if (cls) lua_rawgeti(L, LUA_REGISTRYINDEX, cls->metatable_ref());
  if (!cls || !lua_istable(L, -1)) {  // the class is not registered: nothing to speed up
    lua_settop(L, top);
    return;
  }
  // The upvalues, in their order.
  const int mt = lua_gettop(L);
  lua_newtable(L);
  const int valueMt = lua_gettop(L);
  lua_pushlightuserdata(L, cls);
  cls->get_table(L);

  const struct {
    const char* name;
    lua_CFunction fn;
  } paths[] = {{"__index", Index}, {"__newindex", NewIndex}, {"__add", Add},
               {"__sub", Sub},     {"__mul", Mul},           {"__div", Div}};
  for (const auto& p : paths) Replace(L, mt, mt, p.name, p.fn);
  // The copy shares every entry (and so the identity of __eq), less __gc.
  lua_pushnil(L);
  while (lua_next(L, mt)) {
    lua_pushvalue(L, -2);
    lua_insert(L, -2);
    lua_rawset(L, valueMt);
  }
  lua_pushnil(L);
  lua_setfield(L, valueMt, "__gc");
  lua_pushvalue(L, mt);
  lua_rawsetp(L, LUA_REGISTRYINDEX, &g_instanceMetatableKey);
  lua_pushvalue(L, valueMt);
  lua_rawsetp(L, LUA_REGISTRYINDEX, &g_valueMetatableKey);
  g_lastInstalled.generation++;
  g_lastInstalled.main = MainThread(L);
  g_lastInstalled.instanceMt = lua_topointer(L, mt);
  g_lastInstalled.valueMt = lua_topointer(L, valueMt);
  // A new state: the classes of an earlier one at the same address are gone.
  g_directClasses.erase(std::remove_if(g_directClasses.begin(), g_directClasses.end(),
                                       [main = MainThread(L)](const DirectClass& d) { return d.state == main; }),
                        g_directClasses.end());

  // The constructor: the class object is the global of that name, itself
  // the class_rep; its metatable is shared by all classes.
  lua_getglobal(L, "vector3");
  if (lua_touserdata(L, -1) == cls && lua_getmetatable(L, -1)) Replace(L, lua_gettop(L), mt, "__call", Construct);
  lua_settop(L, top);
}

namespace scriptfast {

unsigned Generation() { return g_lastInstalled.generation; }

lua_State* MainThreadOf(lua_State* L) { return MainThread(L); }

class_rep* ClassRep(lua_State* L, class_id id) {
  lua_rawgetp(L, LUA_REGISTRYINDEX, &luabind::detail::class_map_tag);
  const auto* classes = static_cast<const luabind::detail::class_map*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  return classes ? classes->get(id) : nullptr;
}

object_rep* InstanceRep(lua_State* L, int idx) {
  if (lua_type(L, idx) != LUA_TUSERDATA || !lua_getmetatable(L, idx)) return nullptr;
  // The metatables of the state installed last, known by their addresses.
  const void* mt = lua_topointer(L, -1);
  if ((mt == g_lastInstalled.valueMt || mt == g_lastInstalled.instanceMt) && MainThread(L) == g_lastInstalled.main) {
    lua_pop(L, 1);
    return static_cast<object_rep*>(lua_touserdata(L, idx));
  }
  lua_rawgetp(L, LUA_REGISTRYINDEX, &g_valueMetatableKey);
  bool same = lua_rawequal(L, -1, -2);
  if (!same) {
    lua_pop(L, 1);
    lua_rawgetp(L, LUA_REGISTRYINDEX, &g_instanceMetatableKey);
    same = lua_rawequal(L, -1, -2);
  }
  lua_pop(L, 2);
  return same ? static_cast<object_rep*>(lua_touserdata(L, idx)) : nullptr;
}

void* NewValueObject(lua_State* L, class_rep* cls, std::size_t holderSize, object_rep** rep) {
  constexpr std::size_t kAlign = alignof(void*);
  constexpr std::size_t offset = (sizeof(object_rep) + kAlign - 1) / kAlign * kAlign;
  void* block = lua_newuserdata(L, offset + holderSize);
  *rep = new (block) object_rep(nullptr, cls);
  cls->get_table(L);
  lua_setuservalue(L, -2);
  lua_rawgetp(L, LUA_REGISTRYINDEX, &g_valueMetatableKey);
  lua_setmetatable(L, -2);
  return static_cast<char*>(block) + offset;
}

void WrapGlobalFunction(lua_State* L, const char* name, lua_CFunction fast) {
  lua_getglobal(L, name);
  if (!lua_isfunction(L, -1)) {
    lua_pop(L, 1);
    return;
  }
  lua_pushcclosure(L, fast, 1);
  lua_setglobal(L, name);
}

int CallWrapped(lua_State* L) {
  const int n = lua_gettop(L);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, n, LUA_MULTRET);
  return lua_gettop(L);
}

void AddDirectFields(lua_State* L, class_id id, FieldReader reader) {
  if (class_rep* cls = ClassRep(L, id)) g_directClasses.push_back({MainThread(L), cls, id, reader});
}

}  // namespace scriptfast
