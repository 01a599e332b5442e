/*
 * Checks the launch by putting a shell script in the browser's place and reading the files it
 * leaves behind. The fixture clears the environment variables that steer the choice of browser, so
 * a test begins with none and sets what it needs. Because open_browser does not wait for the
 * program, the results are polled for.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "auth/browser.h"
#include "auth/test_directory.h"

namespace tarnwick {
namespace {

class BrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"BROWSER", "DISPLAY", "WAYLAND_DISPLAY"}) {
      // Only variables that were set are saved, so TearDown can tell an unset one from an empty
      // one.
      if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
      ::unsetenv(name);
    }
  }
  void TearDown() override {
    // Unsetting comes first, so a value a test put in a variable that was unset before does not
    // outlast the test.
    for (const char* name : {"BROWSER", "DISPLAY", "WAYLAND_DISPLAY"}) ::unsetenv(name);
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
  }

  // A browser that writes its arguments, one a line, and what its standard input holds.
  std::string script(const TestDirectory& dir) {
    const std::string path = (dir.path() / "browser.sh").string();
    // The temporary stream closes at the end of this statement, so the script is complete and no
    // longer open for writing when it is run. The script renames its argument file to .done as its
    // last step: once .done exists, both it and .stdin are fully written.
    std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"$0.args\"\n"
                           "cat > \"$0.stdin\"\nmv \"$0.args\" \"$0.done\"\n";
    ::chmod(path.c_str(), 0700);
    return path;
  }

  static std::string wait_for(const std::string& path) {
    // 500 tries 10 ms apart give the script about five seconds.
    for (int i = 0; i < 500; ++i) {
      std::ifstream in(path);
      if (in) {
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "(never written)";
  }

  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(BrowserTest, RunsBrowserWithTheUrlAsItsOneArgument) {
  TestDirectory dir;
  const std::string browser = script(dir);
  ::setenv("BROWSER", browser.c_str(), 1);
  // The `&` and the space would split or cut the URL if it went through a shell or were joined
  // into a command line.
  const std::string url = "https://as/authorize?a=1&b=two words";
  EXPECT_EQ(open_browser(url), true);
  EXPECT_EQ(wait_for(browser + ".done"), url + "\n");
  EXPECT_EQ(wait_for(browser + ".stdin"), "");
}

TEST_F(BrowserTest, NoBrowserWithoutADisplay) {
  EXPECT_EQ(open_browser("https://as/authorize"), false);
}

TEST_F(BrowserTest, Failures) {
  ::setenv("BROWSER", "/nonexistent/browser", 1);
  auto missing = open_browser("https://as/authorize");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "Failed to start the browser /nonexistent/browser");
  // BROWSER still names the missing program here, so this message also shows that the scheme is
  // checked before anything is started.
  auto not_web = open_browser("file:///etc/passwd");
  ASSERT_FALSE(not_web);
  EXPECT_EQ(not_web.error().message(), "Failed to start the browser: not a web address");
}

}  // namespace
}  // namespace tarnwick
