#pragma once

#include <filesystem>
#include <random>
#include <string>

namespace tarnwick {

/// A fresh directory under the system's temporary directory, removed with what it holds when
/// this goes (unit tests only).
class TestDirectory {
 public:
  TestDirectory() {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() /
            ("tarnwick-auth-test-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(path_);
  }
  ~TestDirectory() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TestDirectory(const TestDirectory&) = delete;
  TestDirectory& operator=(const TestDirectory&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] std::string str() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace tarnwick
