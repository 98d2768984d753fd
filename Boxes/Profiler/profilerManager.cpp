/*
 * Times named scopes: a ProfileSample's constructor and destructor each look up a record by name
 * in one shared manager, and the record turns the two counter readings into running statistics.
 * The manager is made on first use and lives until it is released. Neither its pointer nor its map
 * has a lock, so callers have to keep to one thread.
 */
#include "Boxes/Profiler/profilerManager.h"

#include <chrono>

#include "Misc/LogMgr.h"

namespace {
ProfilerManager* g_profilerManager = nullptr;
}

int64_t ReadPerformanceCounter() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t PerformanceFrequency() { return 1000000000; }

void ProfileRecord::Start() {
  start = ReadPerformanceCounter();
  ++startCount;
  running = true;
}

void ProfileRecord::Stop() {
  stop = ReadPerformanceCounter();
  ++stopCount;
  if (running) {
    const int64_t ticks = stop - start;
    // The first sample sets both limits whatever its length, since the fields begin at 0 and no
    // later sample could lower that minimum. Samples of 50, 30 and 80 ticks leave minimum 30,
    // maximum 80 and total 160.
    if (sampleCount == 0 || ticks < minTicks) minTicks = ticks;
    if (sampleCount == 0 || ticks > maxTicks) maxTicks = ticks;
    totalTicks += ticks;
    lastTicks = ticks;
    ++sampleCount;
  }
  running = false;
}

ProfilerManager::ProfilerManager() : frequency_(PerformanceFrequency()) {}
ProfilerManager::~ProfilerManager() = default;

void ProfilerManager::StartSample(const std::string& name) { records_[name].Start(); }
void ProfilerManager::StopSample(const std::string& name) { records_[name].Stop(); }

const ProfileRecord* ProfilerManager::Find(const std::string& name) const {
  auto it = records_.find(name);
  return it == records_.end() ? nullptr : &it->second;
}

ProfilerManager* GetProfilerManager() {
  if (!g_profilerManager) g_profilerManager = new ProfilerManager;
  return g_profilerManager;
}

void ReleaseProfilerManager() {
  if (!g_profilerManager) return;
  for (const auto& entry : g_profilerManager->Records())
    if (entry.second.running) LOG_MSG(1, entry.first + " started ");
  delete g_profilerManager;
  g_profilerManager = nullptr;
}

ProfileSample::ProfileSample(const char* name, unsigned char flag)
    : name_(name ? name : ""), flag_(flag) {
  GetProfilerManager()->StartSample(name_);
}

ProfileSample::~ProfileSample() { GetProfilerManager()->StopSample(name_); }
