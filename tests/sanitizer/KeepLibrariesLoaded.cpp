// Sanitizer builds only: system libraries that are loaded at run time (the GL
// driver behind SDL, OpenAL's back ends) keep some allocations for the life of
// the process. Once such a library is unloaded, the leak checker can no longer
// name it and its suppression does not match. Test programs (and the game in a
// sanitizer build) therefore keep every library loaded until exit, and tell the
// leak checker which libraries' allocations are not the game's own.
extern "C" int dlclose(void*) { return 0; }

// The sanitizer runtime's record of dynamic thread-local blocks is left off.
// It guesses a block's extent from the 16 bytes before it whenever the block
// begins 16 bytes into a page, a header older C libraries put there; with this
// C library the block is an ordinary heap chunk (the GL driver's compiler
// library's, first touched by a thread that compiles a shader), so what it
// reads is the chunk's own header and the leak checker then scans from an
// address near zero and dies ("Tracer caught signal 11", at about one run in a
// few hundred, wherever the heap happened to place that block). Without the
// record the blocks are found as any heap chunk is, through the C library's
// thread data.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }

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
