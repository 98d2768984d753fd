#pragma once
// Direct paths for the hottest script calls, beside the binding library.
//
// A hot function stays registered through the binding library; its global is
// then wrapped by a plain C function that handles the plain case itself
// (arguments of exactly the expected classes, numbers where numbers are
// expected) and hands every other call, unchanged, to the binding library's
// function, which keeps its overload resolution and its error messages.
//
// Values such a path returns are objects of their binding-library class all
// the same, held inside the script object (no heap allocation) and without a
// finalizer: their classes must be trivially destructible, and they must not
// be given dependencies (nothing would release those).
//
// Include it only in the translation units that register script names.
#include <cstddef>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "LUA/ScriptBinding.h"

namespace scriptfast {

using luabind::detail::cast_graph;
using luabind::detail::class_id;
using luabind::detail::class_rep;
using luabind::detail::instance_holder;
using luabind::detail::object_rep;
using luabind::detail::registered_class;

// The class_rep of a registered class; null when it is not registered.
class_rep* ClassRep(lua_State* L, class_id id);

// Counts the installations of the fast paths (a new state each time).
unsigned Generation();
// The main thread of the state of `L`.
lua_State* MainThreadOf(lua_State* L);

// The class_rep of T, looked up once per state.
template <class T>
class_rep* ClassOf(lua_State* L) {
  static struct {
    unsigned generation = 0;
    lua_State* main = nullptr;
    class_rep* cls = nullptr;
  } known;
  lua_State* main = MainThreadOf(L);
  if (known.generation != Generation() || known.main != main || !known.cls)
    known = {Generation(), main, ClassRep(L, registered_class<T>::id)};
  return known.cls;
}

// The object at `idx` when it is an instance of a registered class (made by
// the binding library or by PushValue); null otherwise.
object_rep* InstanceRep(lua_State* L, int idx);

// The value at `idx` when it is an instance of exactly class T (not a class
// derived from it, in C++ or in a script); null otherwise.
template <class T>
T* ExactInstance(lua_State* L, int idx) {
  object_rep* rep = InstanceRep(L, idx);
  if (!rep || rep->crep() != ClassOf<T>(L)) return nullptr;
  return static_cast<T*>(rep->get_instance(registered_class<T>::id).first);
}

// A T held by value inside the script object's own storage.
template <class T>
class InlineValue final : public instance_holder {
 public:
  explicit InlineValue(const T& v) : instance_holder(false), value_(v) {}

  std::pair<void*, int> get(cast_graph const& casts, class_id target) const override {
    const class_id self = registered_class<T>::id;
    if (target == self) return {&value_, 0};
    return casts.cast(&value_, self, target, self, &value_);
  }

  // The value belongs to the script object; it cannot be handed over.
  void release() override { throw std::runtime_error("a value held by a script object cannot give up its ownership"); }

 private:
  mutable T value_;
};

// Pushes a new instance of `cls` with room for a holder of `holderSize`
// bytes after it; the storage for the holder.
void* NewValueObject(lua_State* L, class_rep* cls, std::size_t holderSize, object_rep** rep);

// Pushes a copy of `v` as an object of its registered class; 1.
template <class T>
int PushValue(lua_State* L, const T& v) {
  static_assert(std::is_trivially_destructible<T>::value, "no finalizer runs for it");
  static_assert(alignof(InlineValue<T>) <= alignof(void*), "script objects are aligned to pointers");
  class_rep* cls = ClassOf<T>(L);
  if (!cls) return luaL_error(L, "a value class is not registered");
  object_rep* rep = nullptr;
  void* storage = NewValueObject(L, cls, sizeof(InlineValue<T>), &rep);
  rep->set_instance(new (storage) InlineValue<T>(v));
  return 1;
}

// Replaces the global function `name` with `fast`, which receives the
// binding library's function as its first upvalue. Nothing happens when the
// global is not a function.
void WrapGlobalFunction(lua_State* L, const char* name, lua_CFunction fast);

// Calls the wrapped function (the first upvalue) with all arguments; what it returns.
int CallWrapped(lua_State* L);

// Reads the field named `key` (of `length` bytes) of `object` onto the stack;
// false leaves the stack alone and the binding library answers.
using FieldReader = bool (*)(lua_State* L, const void* object, const char* key, std::size_t length);

// Field reads of instances of exactly class `id` go to `reader` first. For
// fields that are plain numbers of the class: the binding library reads the
// others (members it hands out by reference, methods, script additions).
void AddDirectFields(lua_State* L, class_id id, FieldReader reader);

}  // namespace scriptfast
