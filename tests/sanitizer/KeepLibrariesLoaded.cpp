// Sanitizer builds only: system libraries that are loaded at run time (the GL
// driver behind SDL, OpenAL's back ends) keep some allocations for the life of
// the process. Once such a library is unloaded, the leak checker can no longer
// name it and its suppression does not match. Test programs (and the game in a
// sanitizer build) therefore keep every library loaded until exit, and tell the
// leak checker which libraries' allocations are not the game's own.
extern "C" int dlclose(void*) { return 0; }

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libEGL\n"
         "leak:libEGL_mesa\n"
         "leak:libGLX\n"
         "leak:libGLdispatch\n"
         "leak:libgallium\n"
         "leak:_dri.so\n"
         "leak:libLLVM\n"
         "leak:libdbus\n"
         "leak:libSDL2\n"
         "leak:libopenal\n"
         "leak:libfontconfig\n"
         "leak:libasound\n";
}
