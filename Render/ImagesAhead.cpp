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
#include "file_system/file_system.h"

namespace {

struct Job {
  std::string found;    // the plain file read
  FileStatus status;    // its status when queued
  bool started = false, done = false, decoded = false;
  D3DXImage image;
};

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

  void Add(const std::string& file) {
    std::string found;
    FileStatus status;
    // A file written within the file system's clock tick may change unseen.
    if (!ResPlainDataFile(file.c_str(), found, status) || !FileStatusSettled(status)) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (jobs_.count(file)) return;
      auto job = std::make_shared<Job>();
      job->found = found;
      job->status = status;
      jobs_.emplace(file, job);
      queue_.push_back(std::move(job));
      StartThreads();
    }
    work_.notify_one();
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
    }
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
    jobs_.clear();
  }

 private:
  // Up to three workers, started at the first job (fewer on a small machine).
  void StartThreads() {
    const size_t wanted = std::min<size_t>(3, std::max(1u, std::thread::hardware_concurrency()) - 1);
    while (threads_.size() < std::max<size_t>(1, wanted)) {
      try {
        threads_.emplace_back([this] { Run(); });
      } catch (const std::system_error&) {
        break;  // no thread: the loaders decode everything themselves
      }
    }
  }

  void Run() {
    for (;;) {
      std::shared_ptr<Job> job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        work_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        job = queue_.front();
        queue_.pop_front();
        job->started = true;
      }
      std::vector<uint8_t> bytes;
      const bool decoded =
          ReadPlainFile(job->found, job->status, bytes) && D3DXDecodeImage(bytes.data(), bytes.size(), job->image);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        job->decoded = decoded;
        job->done = true;
      }
      finished_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable work_, finished_;
  std::deque<std::shared_ptr<Job>> queue_;
  std::unordered_map<std::string, std::shared_ptr<Job>> jobs_;  // by the name the loader is given
  std::vector<std::thread> threads_;
  bool stopping_ = false;
  uint64_t taken_ = 0;
};

DecodePool& Pool() {
  static DecodePool pool;
  return pool;
}

}  // namespace

void DecodeImagesAhead(const std::vector<std::string>& files) {
  for (const std::string& f : files)
    if (!f.empty()) Pool().Add(f);
}

bool TakeImageDecodedAhead(const std::string& file, D3DXImage& image) { return Pool().Take(file, image); }

void DropImagesDecodedAhead() { Pool().DropAll(); }

size_t ImagesDecodingAhead() { return Pool().Decoding(); }

uint64_t ImagesTakenDecodedAhead() { return Pool().Taken(); }
