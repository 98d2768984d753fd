#pragma once
// Mesa's GL drivers can do their work (vertex processing, draw set-up, the
// hand-offs to the rasteriser) on a thread of their own, the calling thread
// only queuing the calls, as a graphics card's driver does. The option is
// read when the driver is loaded, so it is asked for before the video
// subsystem starts; a value the user set is kept ("mesa_glthread=false"
// turns it off). Other drivers ignore it. The driver says on the error
// output that an option was set from the environment unless its messages
// are asked to be silent: they are, unless the user asked otherwise.
#include <cstdlib>
#include <cstring>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "Platform/HeapPagesAhead.h"

// The driver's thread allocates and frees storage the size of each draw's
// vertices; the C library gave a thread's freed memory back to the system
// as soon as 128 kB were free at its heap's top and faulted it in again at
// the next draw (the particle pass took 40 ms a frame instead of 12 ms), so
// up to 64 MB freed are kept. Setting that turns off the library's own rise
// of the size from which blocks get memory of their own from the system
// (which would then stay 128 kB: every larger block mapped and unmapped, its
// pages faulted in anew), so it is set by hand to the library's largest,
// 32 MB: the load's large passing blocks (a file read whole, a decoded
// 2048 x 2048 sheet) are then taken from and given back to the heap, and the
// next picture reuses their pages. At 4 MB each of them was mapped anew and
// its pages faulted in: the demo's load took 680 to 840 ms instead of 460 to
// 520 ms, for 8 to 10 MB less of the run's peak (about 300 MiB either way).
// (A start that loads a level at once sets these first: its heap is written
// ahead from there, before the window is made.)
inline void SetDriverHeapSettings() {
#ifdef __GLIBC__
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
#endif
  SetHeapTrimThreshold(size_t(64) << 20);
}

inline void AskForDriverThread() {
  setenv("mesa_glthread", "true", 0);
  setenv("MESA_DEBUG", "silent", 0);
  SetDriverHeapSettings();
}

// Every thread allocates from the one heap. The driver's thread makes the
// storage of every texture and buffer (cleared by the driver: each page
// written for the first time); with a heap of its own (the C library's
// default) it faulted in fresh pages through a process's first load, the
// load's critical path, while the game thread's heap held the pages the load
// writes ahead (HeapPagesAhead) and those freed since. Asked for before the
// program starts any thread (a thread keeps the heap it was first given).
inline void OneHeapForEveryThread() {
#ifdef __GLIBC__
  mallopt(M_ARENA_MAX, 1);
#endif
}

// The tools' drawing is nearly all driver work and is read back every few
// dozen pictures: a driver thread only adds a hand-off. Asked for before the
// video subsystem starts (a value the user set is kept).
inline void KeepDriverWorkOnCallingThread() {
  setenv("mesa_glthread", "false", 0);
  setenv("MESA_DEBUG", "silent", 0);
}

inline bool DriverThreadAsked() {
  const char* v = std::getenv("mesa_glthread");
  return v && std::strcmp(v, "true") == 0;
}
