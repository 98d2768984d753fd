// The thread that builds listed programs in a context of its own (see
// ProgramWorker in DeviceGL.h).
#include <utility>

#include "Platform/D3D/DeviceGL.h"

std::unique_ptr<ProgramWorker> ProgramWorker::Make(SDL_Window* window, SDL_GLContext context) {
  // A hidden window of its own: a surface may be current in one thread only.
  SetContextAttributes();
  SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
  SDL_Window* own = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  SDL_GLContext made = own ? SDL_GL_CreateContext(own) : nullptr;
  SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
  // Making a context makes it current here: the device's is again.
  SDL_GL_MakeCurrent(window, context);
  if (!made) {
    if (own) SDL_DestroyWindow(own);
    return nullptr;
  }
  return std::unique_ptr<ProgramWorker>(new ProgramWorker(own, made));
}

ProgramWorker::ProgramWorker(SDL_Window* window, SDL_GLContext context) : window_(window), context_(context) {
  thread_ = std::thread(&ProgramWorker::Run, this);
}

ProgramWorker::~ProgramWorker() {
  if (thread_.joinable()) Stop();
  SDL_GL_DeleteContext(context_);
  SDL_DestroyWindow(window_);
}

void ProgramWorker::Run() {
  // Without its context current nothing is built: the builds come back
  // failed and the device's thread builds them.
  const bool current = SDL_GL_MakeCurrent(window_, context_) == 0;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (stopping_) break;
    ProgramBuild b = std::move(queue_.front());
    queue_.pop_front();
    underWay_ = b.key;
    lock.unlock();
    if (current) {
      BuildListedProgram(b);
      glFinish();  // complete before another context uses it
    }
    lock.lock();
    underWay_.clear();
    done_.push_back(std::move(b));
    built_.notify_all();
  }
  lock.unlock();
  if (current) SDL_GL_MakeCurrent(window_, nullptr);
}

void ProgramWorker::Add(std::vector<ProgramBuild> builds) {
  if (builds.empty()) return;
  for (const ProgramBuild& b : builds) pending_.insert(b.key);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (ProgramBuild& b : builds) queue_.push_back(std::move(b));
  }
  wake_.notify_one();
}

std::vector<ProgramBuild> ProgramWorker::Take(const std::string* key) {
  std::vector<ProgramBuild> taken;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    built_.wait(lock, [&] {
      if (!key) return queue_.empty() && underWay_.empty();
      if (underWay_ == *key) return false;
      for (const ProgramBuild& b : queue_)
        if (b.key == *key) return false;
      return true;
    });
    taken.swap(done_);
  }
  for (const ProgramBuild& b : taken) pending_.erase(b.key);
  return taken;
}

std::vector<ProgramBuild> ProgramWorker::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  wake_.notify_one();
  thread_.join();
  pending_.clear();
  std::vector<ProgramBuild> taken;
  taken.swap(done_);
  return taken;
}
