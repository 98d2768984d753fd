// Sanitizer builds only: system libraries that are loaded at run time (the GL
// driver behind SDL, OpenAL's back ends) keep some allocations for the life of
// the process. Once such a library is unloaded, the leak checker can no longer
// name it and its suppression does not match. Test programs therefore keep
// every library loaded until exit.
extern "C" int dlclose(void*) { return 0; }
