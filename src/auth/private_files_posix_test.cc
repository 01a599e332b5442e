/*
 * Exercises the POSIX store on real files: where it is placed, which modes it creates, and which
 * modes and links make it refuse. The placement test changes environment variables through a
 * scoped guard; the others work below a TestDirectory and compare what the store returns with what
 * the file system shows. Expected messages are spelled out in full, so a change of wording in the
 * store must be made here too.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "auth/private_files.h"
#include "auth/test_directory.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

// lstat looks at a link itself, not its target. The mask 07777 keeps the permission, setuid,
// setgid and sticky bits and drops the file type.
mode_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Sets an environment variable for one test, restoring it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied, because the setenv below may invalidate the pointer getenv
    // returned.
    if (const char* old = std::getenv(name)) old_ = old;
    // A null value means the test wants the variable unset, which is not the same as empty.
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    // A variable that was unset before is unset again rather than left empty.
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the guard; the tests pass literals.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(PrivateFilesTest, StoreDirectoryFromTheEnvironment) {
  struct Case {
    const char* state;
    const char* home;
    std::string_view directory;  // empty: fails
  };
  // An empty and a relative state directory both fall back to HOME, like an unset one.
  const Case cases[] = {
      {"/x/state", "/home/u", "/x/state/tarnwick/auth"},
      {nullptr, "/home/u", "/home/u/.local/state/tarnwick/auth"},
      {"", "/home/u", "/home/u/.local/state/tarnwick/auth"},
      {"relative/state", "/home/u", "/home/u/.local/state/tarnwick/auth"},
      {nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directory);
    // Both guards end with the iteration, so no case sees the values of the one before.
    const ScopedEnv state("XDG_STATE_HOME", c.state);
    const ScopedEnv home("HOME", c.home);
    auto directory = store_directory();
    if (c.directory.empty()) {
      ASSERT_FALSE(directory);
      EXPECT_EQ(directory.error().message(),
                "Failed to find the token store: neither XDG_STATE_HOME nor HOME is set");
    } else {
      EXPECT_EQ(directory, c.directory);
    }
  }
}

TEST(PrivateFilesTest, ReadingCreatesNothing) {
  TestDirectory root;
  const fs::path dir = root.path() / "state" / "tarnwick" / "auth";
  // Equality with nullopt needs a successful result without a value; an error would not match.
  EXPECT_EQ(read_private_file(dir.string(), "k.json"), std::nullopt);
  // Looking at the topmost missing parent is enough, since nothing below it can exist without it.
  EXPECT_FALSE(fs::exists(root.path() / "state"));
}

TEST(PrivateFilesTest, WritesPrivateFilesAndReplacesThemWhole) {
  TestDirectory root;
  const fs::path dir = root.path() / "state" / "tarnwick" / "auth";
  const mode_t old_umask = ::umask(0);  // the modes must not depend on the umask
  ASSERT_TRUE(write_private_file(dir.string(), "k.json", "one"));
  ::umask(old_umask);
  // The parent is checked as well, because the mode applies to each directory made on the way, not
  // just the last.
  EXPECT_EQ(mode_of(root.path() / "state"), 0700u);
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_EQ(mode_of(dir / "k.json"), 0600u);
  EXPECT_EQ(read_private_file(dir.string(), "k.json"), "one");
  // This write meets an existing file, so it covers the replacing rename.
  ASSERT_TRUE(write_private_file(dir.string(), "k.json", "two"));
  EXPECT_EQ(read_private_file(dir.string(), "k.json"), "two");
  // Nothing but the file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  ASSERT_TRUE(remove_private_file(dir.string(), "k.json"));
  EXPECT_EQ(read_private_file(dir.string(), "k.json"), std::nullopt);
  // The file is already gone, and removing it again must still succeed.
  EXPECT_TRUE(remove_private_file(dir.string(), "k.json"));
}

TEST(PrivateFilesTest, RefusesWhatOthersMayOpen) {
  struct Case {
    std::string_view name;
    mode_t dir_mode;
    mode_t file_mode;
    bool link;
    // Selects the path the message must name, and whether a write is expected to be refused too.
    bool refused_path_is_dir;
  };
  const Case cases[] = {
      {"file readable by group", 0700, 0640, false, false},
      {"file writable by others", 0700, 0602, false, false},
      {"directory open to group", 0750, 0600, false, true},
      {"directory searchable by others", 0701, 0600, false, true},
      {"file is a link", 0700, 0600, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDirectory root;
    const fs::path dir = root.path() / "auth";
    ASSERT_TRUE(write_private_file(dir.string(), "k.json", "secret"));
    // The link leads to a private file in the same private directory, so only the link itself can
    // cause the refusal.
    if (c.link) {
      ASSERT_TRUE(write_private_file(dir.string(), "target.json", "secret"));
      fs::remove(dir / "k.json");
      fs::create_symlink(dir / "target.json", dir / "k.json");
    }
    // The store has just made everything private, so each row loosens only what it names. In the
    // link row the mode is set on the target.
    ASSERT_EQ(::chmod((dir / (c.link ? "target.json" : "k.json")).c_str(), c.file_mode), 0);
    ASSERT_EQ(::chmod(dir.c_str(), c.dir_mode), 0);
    const std::string refused = c.refused_path_is_dir ? dir.string() : (dir / "k.json").string();
    const std::string message = "Token store " + refused + " is open to other users; not used";
    auto read = read_private_file(dir.string(), "k.json");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message(), message);
    // Writes are tried only where the directory is refused. A file with a wrong mode does not stop
    // a write, since the rename replaces it without opening it.
    if (c.refused_path_is_dir) {
      auto written = write_private_file(dir.string(), "k.json", "new");
      ASSERT_FALSE(written);
      EXPECT_EQ(written.error().message(), message);
    }
  }
}

TEST(PrivateFilesTest, RefusesADirectoryThatIsALink) {
  TestDirectory root;
  // The target is a properly private directory, so the refusal must come from the link.
  ASSERT_TRUE(make_private_directory((root.path() / "real").string()));
  fs::create_directory_symlink(root.path() / "real", root.path() / "auth");
  auto read = read_private_file((root.path() / "auth").string(), "k.json");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message(),
            "Token store " + (root.path() / "auth").string() + " is open to other users; not used");
}

}  // namespace
}  // namespace tarnwick
