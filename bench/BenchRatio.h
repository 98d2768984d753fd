#pragma once
// The comparison lines every benchmark ends with:
//
//   ratio NAME ours/reference X.XX goal <= Y     (times: lower is better)
//   ratio NAME ours/reference X.XX goal >= Y     (rates: higher is better)
//
// Each side's figure is the mean wall-clock time per iteration over all its
// repetitions (--benchmark_repetitions=N): the per-repetition runs are
// averaged, the aggregate rows (mean, median, stddev ...) are ignored.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      std::string key = r.run_name.function_name;
      if (!r.run_name.args.empty()) key += "/" + r.run_name.args;
      if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
        Sum& s = sums_[key];
        s.seconds += r.real_accumulated_time / double(r.iterations);
        s.runs++;
      } else if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "mean") {
        // Only the aggregates are reported (--benchmark_report_aggregates_only).
        means_[key] = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Mean wall-clock seconds per iteration of a benchmark ("BM_Name" or
  // "BM_Name/arg"); 0 when it did not run.
  double Mean(const std::string& name) const {
    auto it = sums_.find(name);
    if (it != sums_.end() && it->second.runs > 0) return it->second.seconds / it->second.runs;
    auto m = means_.find(name);
    return m == means_.end() ? 0.0 : m->second;
  }

  // Prints the comparison of `ours` with `reference` (times per iteration).
  // With `rate` the ratio is of speeds (reference time / our time), so that
  // higher is better and the goal is a lower bound. Returns false when a side
  // did not run or the goal is missed.
  bool Print(const char* name, const std::string& ours, const std::string& reference, double goal,
             bool rate = false) {
    const double o = Mean(ours), r = Mean(reference);
    if (o <= 0 || r <= 0) {
      std::printf("ratio %s ours/reference n/a goal %s %g (%s or %s did not run)\n", name, rate ? ">=" : "<=",
                  goal, ours.c_str(), reference.c_str());
      missed_ = true;
      return false;
    }
    return PrintValues(name, o, r, goal, rate);
  }

  // The same line for two figures a benchmark measured itself (times, or
  // speeds with `rate`); 0 for a side that did not run.
  bool PrintValues(const char* name, double o, double r, double goal, bool rate = false) {
    const char* op = rate ? ">=" : "<=";
    if (o <= 0 || r <= 0) {
      std::printf("ratio %s ours/reference n/a goal %s %g (a side did not run)\n", name, op, goal);
      missed_ = true;
      return false;
    }
    const double ratio = rate ? r / o : o / r;
    std::printf("ratio %s ours/reference %.2f goal %s %g\n", name, ratio, op, goal);
    const bool met = rate ? ratio >= goal : ratio <= goal;
    if (!met) missed_ = true;
    return met;
  }

  bool AnyMissed() const { return missed_; }

 private:
  struct Sum {
    double seconds = 0;
    int runs = 0;
  };
  std::map<std::string, Sum> sums_;
  std::map<std::string, double> means_;
  bool missed_ = false;
};
