#pragma once
// A fresh temporary folder for one test, made the working folder while the test
// runs (the game opens its data relative to the working folder).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

class TestDir {
 public:
  TestDir() {
    char tmpl[] = "/tmp/kavel_test_XXXXXX";
    const char* made = ::mkdtemp(tmpl);
    path_ = made ? made : "/tmp";
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
  ~TestDir() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

  // Writes a file (folders are made as needed).
  static void Write(const std::string& name, const std::string& bytes) {
    std::filesystem::path p(name);
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    FILE* f = std::fopen(name.c_str(), "wb");
    if (!f) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  static std::string Read(const std::string& name) {
    std::string s;
    FILE* f = std::fopen(name.c_str(), "rb");
    if (!f) return s;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
    return s;
  }

 private:
  std::string path_;
  std::filesystem::path old_;
};
