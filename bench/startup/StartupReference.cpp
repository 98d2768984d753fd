// The reference side of startup_vs_read: a process that reads every file the
// game's start-up reads (named one per line in the file given, relative to
// the game folder it runs in), then opens a window of the game's size with an
// OpenGL 3.3 core context, clears it and shows it once.
//
// The files are read the plainest fast way: each opened, its size taken with
// fstat and its bytes read with read(2) into one buffer made once for the
// largest of them (no stdio buffering, no allocation or zero-filling per
// file), then closed. The bytes read are summed so that no read is left out.
#include <SDL2/SDL.h>
#include <epoxy/gl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace {

// The bytes of `name` read into `buffer` (at most `capacity`); -1 when it
// cannot be opened.
long long ReadWhole(const char* name, char* buffer, size_t capacity) {
  const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  long long total = 0;
  if (::fstat(fd, &st) == 0) {
    const size_t size = std::min(size_t(st.st_size), capacity);
    while (size_t(total) < size) {
      const ssize_t n = ::read(fd, buffer + total, size - size_t(total));
      if (n <= 0) break;
      total += n;
    }
  }
  ::close(fd);
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: startup_reference FILE_LIST LARGEST_SIZE WIDTH HEIGHT\n");
    return 2;
  }
  const size_t capacity = std::max<size_t>(std::strtoull(argv[2], nullptr, 10), 1);
  const std::unique_ptr<char[]> buffer(new char[capacity]);
  std::ifstream list(argv[1]);
  std::string name;
  long long bytes = 0;
  while (std::getline(list, name)) {
    const long long n = ReadWhole(name.c_str(), buffer.get(), capacity);
    if (n > 0) bytes += n;
  }
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_Window* window = SDL_CreateWindow("reference", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, std::atoi(argv[3]),
                                        std::atoi(argv[4]), SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
  if (!window) return 1;
  SDL_GLContext context = SDL_GL_CreateContext(window);
  if (!context) return 1;
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  SDL_GL_SwapWindow(window);
  glFinish();
  SDL_GL_DeleteContext(context);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return bytes > 0 ? 0 : 1;
}
