/*
 * Opens four shared libraries with dlopen and fills a table of function pointers from them by
 * name. The first call of LoadFFmpeg does the work; later calls return the same table, or null
 * again after a failure, since a failed load is not retried.
 */
#include "Platform/Video/FFmpegLibs.h"

#include <dlfcn.h>

#include <cstdio>
#include <initializer_list>

namespace {

struct Library {
  const char* file;
  void* handle = nullptr;
};

// Each library by the file name of its major version (set by the build).
Library g_avutil{KAVEL_AVUTIL_LIBRARY}, g_swscale{KAVEL_SWSCALE_LIBRARY}, g_avcodec{KAVEL_AVCODEC_LIBRARY},
    g_avformat{KAVEL_AVFORMAT_LIBRARY};

bool Open(Library& l) {
  l.handle = ::dlopen(l.file, RTLD_NOW | RTLD_LOCAL);
  if (!l.handle) std::fprintf(stderr, "Videos cannot be played: %s\n", ::dlerror());
  return l.handle != nullptr;
}

// Fills `f`; false when anything is missing.
bool Load(FFmpegLibs& f) {
  for (Library* l : {&g_avutil, &g_swscale, &g_avcodec, &g_avformat})
    if (!Open(*l)) return false;
  // A missing name does not end the lookup, so one run reports all the functions that are absent.
  bool all = true;
#define KAVEL_FFMPEG_LOOKUP(lib, name)                                                        \
  f.name = reinterpret_cast<decltype(&::name)>(::dlsym(g_##lib.handle, #name));              \
  if (!f.name) {                                                                              \
    std::fprintf(stderr, "Videos cannot be played: %s has no %s\n", g_##lib.file, #name);    \
    all = false;                                                                              \
  }
  KAVEL_FFMPEG_FUNCTIONS(KAVEL_FFMPEG_LOOKUP)
#undef KAVEL_FFMPEG_LOOKUP
  return all;
}

}  // namespace

const FFmpegLibs* LoadFFmpeg() {
  static FFmpegLibs functions;
  // The language runs this initialiser once; a thread arriving meanwhile waits for its result.
  static const bool loaded = Load(functions);
  return loaded ? &functions : nullptr;
}
