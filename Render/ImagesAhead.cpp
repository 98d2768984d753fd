#include "Render/ImagesAhead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "Platform/DataPath.h"
#include "Platform/FileStatus.h"
#include "Platform/Image/ImageCodec.h"
#include "Platform/ProcessorCount.h"
#include "file_system/file_system.h"

namespace {

struct Job {
  std::string found;    // the plain file read
  FileStatus status;    // its status when queued
  bool later = false;   // queued behind the others (a learned list's)
  bool started = false, done = false, decoded = false;
  size_t held = 0;      // bytes counted against the budget while held
  D3DXImage image;
};

size_t ImageBytes(const D3DXImage& image) {
  size_t n = 0;
  for (const auto& s : image.surfaces) n += s.size();
  return n;
}

// Reads the plain file `found` if it still has `status` and is a data file
// (the checks ResReadFile makes), without the file layer's shared state.
bool ReadPlainFile(const std::string& found, const FileStatus& status, std::vector<uint8_t>& bytes) {
  const int fd = ::open(found.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  std::string why;
  struct stat st;
  bool ok = CheckDataFile(fd, found, kMaxDataFileBytes, why) && ::fstat(fd, &st) == 0 &&
            uint64_t(st.st_dev) == status.device && uint64_t(st.st_ino) == status.inode &&
            int64_t(st.st_size) == status.size &&
            int64_t(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec == status.modifiedNs;
  if (ok) {
    bytes.resize(size_t(st.st_size));
    size_t at = 0;
    while (ok && at < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + at, bytes.size() - at);
      if (n <= 0) ok = false;
      else at += size_t(n);
    }
  }
  ::close(fd);
  return ok;
}

class DecodePool {
 public:
  ~DecodePool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      queue_.clear();
    }
    work_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  // True when queued now (not queued already, and a settled plain file).
  bool Add(const std::string& file, bool later) {
    std::string found;
    FileStatus status;
    // A file written within the file system's clock tick may change unseen.
    if (!ResPlainDataFile(file.c_str(), found, status) || !FileStatusSettled(status)) return false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (jobs_.count(file)) return false;
      auto job = std::make_shared<Job>();
      job->found = found;
      job->status = status;
      job->later = later;
      jobs_.emplace(file, job);
      // The others go before the learned ones still waiting.
      auto at = later ? queue_.end()
                      : std::find_if(queue_.begin(), queue_.end(), [](const auto& j) { return j->later; });
      queue_.insert(at, std::move(job));
      StartThreads();
    }
    work_.notify_one();
    return true;
  }

  bool Take(const std::string& file, D3DXImage& image) {
    std::shared_ptr<Job> job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      auto it = jobs_.find(file);
      if (it == jobs_.end()) return false;
      job = it->second;
      jobs_.erase(it);
      if (!job->started) {
        // Decoded here sooner than waited for.
        queue_.erase(std::find(queue_.begin(), queue_.end(), job));
        return false;
      }
      finished_.wait(lock, [&] { return job->done; });
      Release(*job);
    }
    work_.notify_all();
    std::string found;
    FileStatus status;
    if (!job->decoded || !ResPlainDataFile(file.c_str(), found, status) || found != job->found ||
        status != job->status)
      return false;
    image = std::move(job->image);
    std::lock_guard<std::mutex> lock(mutex_);
    ++taken_;
    return true;
  }

  size_t Decoding() {
    std::lock_guard<std::mutex> lock(mutex_);
    return size_t(std::count_if(jobs_.begin(), jobs_.end(), [](const auto& j) { return !j.second->done; }));
  }
  uint64_t Taken() {
    std::lock_guard<std::mutex> lock(mutex_);
    return taken_;
  }

  void DropAll() {
    std::unique_lock<std::mutex> lock(mutex_);
    queue_.clear();
    finished_.wait(lock, [&] {
      return std::all_of(jobs_.begin(), jobs_.end(), [](const auto& j) { return !j.second->started || j.second->done; });
    });
    for (auto& j : jobs_) Release(*j.second);
    jobs_.clear();
  }

  void Drop(const std::vector<std::string>& files) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      for (const std::string& file : files) {
        auto it = jobs_.find(file);
        if (it == jobs_.end()) continue;
        std::shared_ptr<Job> job = it->second;
        jobs_.erase(it);
        if (!job->started) {
          queue_.erase(std::find(queue_.begin(), queue_.end(), job));
          continue;
        }
        finished_.wait(lock, [&] { return job->done; });
        Release(*job);
      }
    }
    work_.notify_all();
  }

  size_t Held() {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_;
  }

  void SetBudget(size_t bytes) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      budget_ = bytes;
    }
    work_.notify_all();
  }

  void WaitIdle() {
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [&] {
      return !MayStart() && std::all_of(jobs_.begin(), jobs_.end(),
                                        [](const auto& j) { return !j.second->started || j.second->done; });
    });
  }

 private:
  // Up to three workers, started at the first job (fewer on a small machine).
  void StartThreads() {
    const size_t wanted = std::min<size_t>(3, ProcessorCount() - 1);
    while (threads_.size() < std::max<size_t>(1, wanted)) {
      try {
        threads_.emplace_back([this] { Run(); });
      } catch (const std::system_error&) {
        break;  // no thread: the loaders decode everything themselves
      }
    }
  }

  // A queued job may start while the images held (decoded, or being decoded
  // counted at their file's size) stay under the budget; one always may when
  // none is held, so that an image larger than the budget is still decoded.
  // The learned ones go one at a time: decoded in the order they are needed,
  // one worker keeps ahead of the loaders, and fewer threads faulting in
  // fresh memory at once leave the game thread's own faults faster.
  bool MayStart() const {
    if (queue_.empty() || (queue_.front()->later && laterRunning_)) return false;
    return held_ == 0 || held_ + Estimate(*queue_.front()) <= budget_;
  }
  static size_t Estimate(const Job& job) { return size_t(std::max<int64_t>(0, job.status.size)); }

  void Release(Job& job) {
    held_ -= job.held;
    job.held = 0;
  }

  void Run() {
    for (;;) {
      std::shared_ptr<Job> job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        work_.wait(lock, [&] { return stopping_ || MayStart(); });
        if (stopping_) return;
        job = queue_.front();
        queue_.pop_front();
        job->started = true;
        job->held = Estimate(*job);
        held_ += job->held;
        if (job->later) laterRunning_ = true;
      }
      std::vector<uint8_t> bytes;
      const bool decoded =
          ReadPlainFile(job->found, job->status, bytes) && D3DXDecodeImage(bytes.data(), bytes.size(), job->image);
      std::vector<uint8_t>().swap(bytes);
      if (!decoded) job->image = D3DXImage();
      {
        std::lock_guard<std::mutex> lock(mutex_);
        job->decoded = decoded;
        job->done = true;
        if (job->later) laterRunning_ = false;
        // Counted at its decoded size from now on (nothing when it failed);
        // a job dropped meanwhile was released already.
        if (job->held) {
          held_ -= job->held;
          job->held = ImageBytes(job->image);
          held_ += job->held;
        }
      }
      finished_.notify_all();
      work_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable work_, finished_;
  std::deque<std::shared_ptr<Job>> queue_;
  std::unordered_map<std::string, std::shared_ptr<Job>> jobs_;  // by the name the loader is given
  std::vector<std::thread> threads_;
  bool stopping_ = false;
  uint64_t taken_ = 0;
  size_t held_ = 0;
  bool laterRunning_ = false;
  size_t budget_ = kImagesAheadBudget;
};

DecodePool& Pool() {
  static DecodePool pool;
  return pool;
}

}  // namespace

std::vector<std::string> DecodeImagesAhead(const std::vector<std::string>& files, bool later) {
  std::vector<std::string> queued;
  for (const std::string& f : files)
    if (!f.empty() && Pool().Add(f, later)) queued.push_back(f);
  return queued;
}

void DropImagesDecodedAhead(const std::vector<std::string>& files) { Pool().Drop(files); }

size_t ImagesHeldAhead() { return Pool().Held(); }

void SetImagesAheadBudget(size_t bytes) { Pool().SetBudget(bytes); }

void WaitForImagesAhead() { Pool().WaitIdle(); }

bool TakeImageDecodedAhead(const std::string& file, D3DXImage& image) { return Pool().Take(file, image); }

void DropImagesDecodedAhead() { Pool().DropAll(); }

size_t ImagesDecodingAhead() { return Pool().Decoding(); }

uint64_t ImagesTakenDecodedAhead() { return Pool().Taken(); }
