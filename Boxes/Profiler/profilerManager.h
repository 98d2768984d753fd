#pragma once
// Measures named stretches of code with a high-resolution counter. A scoped
// ProfileSample starts its name's sample and stops it when the scope ends; one
// record per name keeps running statistics of the finished samples.
#include <cstdint>
#include <map>
#include <string>

// Counter ticks (nanoseconds of a monotonic clock).
int64_t ReadPerformanceCounter();
int64_t PerformanceFrequency();

struct ProfileRecord {
  int64_t start = 0;      // counter value of the last start
  int64_t stop = 0;       // counter value of the last stop
  int startCount = 0;     // starts so far
  int stopCount = 0;      // stops so far (a stop without a start counts too)
  bool running = false;   // set by a start, cleared by a stop

  // Finished samples (a stop that follows a start), in counter ticks.
  int64_t sampleCount = 0;
  int64_t totalTicks = 0;
  int64_t minTicks = 0;
  int64_t maxTicks = 0;
  int64_t lastTicks = 0;

  void Start();
  void Stop();
};

class ProfilerManager {
 public:
  ProfilerManager();
  ~ProfilerManager();
  ProfilerManager(const ProfilerManager&) = delete;
  ProfilerManager& operator=(const ProfilerManager&) = delete;

  // Find (or create) the record of `name`, then start or stop it.
  void StartSample(const std::string& name);
  void StopSample(const std::string& name);

  // Null when no sample of that name was ever taken.
  const ProfileRecord* Find(const std::string& name) const;
  const std::map<std::string, ProfileRecord>& Records() const { return records_; }
  int64_t Frequency() const { return frequency_; }

 private:
  std::map<std::string, ProfileRecord> records_;
  int64_t frequency_;
};

// The manager, created on the first call.
ProfilerManager* GetProfilerManager();

// Logs every sample still running ("<name> started ", level 1), then destroys
// the manager; the next sample makes a fresh one. Nothing happens without one.
void ReleaseProfilerManager();

class ProfileSample {
 public:
  // The flag is handed over by callers and not used.
  explicit ProfileSample(const char* name, unsigned char flag = 0);
  ~ProfileSample();
  ProfileSample(const ProfileSample&) = delete;
  ProfileSample& operator=(const ProfileSample&) = delete;
  const std::string& name() const { return name_; }
  unsigned char flag() const { return flag_; }

 private:
  std::string name_;
  unsigned char flag_;
};
