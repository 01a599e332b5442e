/*
 * Checks find_program against sets of invented paths, so no real file or Windows system is needed.
 * The first test runs a table of commands, each with its own set of existing files, and compares
 * the path or the error. The second lets every probe fail and records the paths asked for, which
 * shows the order of the search and not just its winner.
 */
#include "transports/stdio/program_lookup.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace tarnwick {
namespace {

// The directories mix both forms that join must handle, with and without a closing backslash. PATH
// starts with an empty entry and has another between two semicolons, so each lookup that reaches
// C:\second has passed both.
const ProgramSearchPlaces kPlaces = {
    .own_directory = R"(C:\own)",
    .system_directory = R"(C:\Windows\system32)",
    .windows_directory = R"(C:\Windows\)",
    .path = R"(;C:\first;;C:\second\;C:\third)",
};

struct Case {
  const char* command;
  std::set<std::string> files;
  const char* found;  // null when the lookup fails
  // Must be set whenever found is null, since the failure branch builds the expected error from
  // it.
  const char* cause = nullptr;
};

TEST(FindProgram, ResolvesCommandsAsTheWindowsLauncherDoes) {
  const Case cases[] = {
      // Our own directory first, then the system and Windows directories, then PATH.
      {"server", {R"(C:\own\server.exe)", R"(C:\first\server.exe)"}, R"(C:\own\server.exe)"},
      {"cmd",
       {R"(C:\Windows\system32\cmd.exe)", R"(C:\Windows\cmd.exe)"},
       R"(C:\Windows\system32\cmd.exe)"},
      {"notepad",
       {R"(C:\Windows\notepad.exe)", R"(C:\first\notepad.exe)"},
       R"(C:\Windows\notepad.exe)"},
      {"server", {R"(C:\second\server.exe)", R"(C:\third\server.exe)"}, R"(C:\second\server.exe)"},
      {"server", {R"(C:\third\server.exe)"}, R"(C:\third\server.exe)"},
      // ".exe" is appended only to a name without a dot.
      {"server", {R"(C:\own\server)"}, nullptr, "program not found"},
      {"server.exe", {R"(C:\first\server.exe)"}, R"(C:\first\server.exe)"},
      {"npx.cmd", {R"(C:\second\npx.cmd)", R"(C:\second\npx.cmd.exe)"}, R"(C:\second\npx.cmd)"},
      {"npx", {R"(C:\second\npx.cmd)"}, nullptr, "program not found"},
      {"v1.2", {R"(C:\first\v1.2.exe)"}, nullptr, "program not found"},
      {"nothing", {}, nullptr, "program not found"},
      // A directory part: used as given, or with ".exe" when that file exists.
      {R"(C:\tools\server)", {R"(C:\tools\server.exe)"}, R"(C:\tools\server.exe)"},
      {R"(C:\tools\server)", {R"(C:\tools\server)"}, R"(C:\tools\server)"},
      {R"(C:\tools\server)", {}, R"(C:\tools\server)"},
      {R"(C:\tools\server.EXE)", {R"(C:\tools\server.EXE.exe)"}, R"(C:\tools\server.EXE)"},
      {R"(tools/run.bat)", {R"(tools/run.bat.exe)"}, R"(tools/run.bat.exe)"},
      {R"(.\server)", {R"(C:\own\server.exe)"}, R"(.\server)"},
      {"", {R"(C:\own\.exe)"}, nullptr, "program path has no file name"},
      {R"(C:\tools\)", {}, nullptr, "program path has no file name"},
      {"tools/", {}, nullptr, "program path has no file name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // The set compares paths exactly, including case and separators. A doubled backslash such as
    // C:\Windows\\notepad.exe would therefore count as missing and fail the case.
    auto found = find_program(c.command, kPlaces,
                              [&](const std::string& path) { return c.files.contains(path); });
    if (c.found != nullptr) {
      ASSERT_TRUE(found.has_value()) << found.error().message();
      EXPECT_EQ(c.found, *found);
    } else {
      ASSERT_FALSE(found.has_value()) << *found;
      EXPECT_EQ(ProxyError(c.cause), found.error());
    }
  }
}

TEST(FindProgram, AsksEachPlaceOnceInOrderAndSkipsEmptyOnes) {
  std::vector<std::string> asked;
  ProgramSearchPlaces places = kPlaces;
  // Empties one of the fixed places, which kPlaces always fills, to cover the skip in the first
  // loop too.
  places.system_directory.clear();
  auto found = find_program("srv", places, [&](const std::string& path) {
    asked.push_back(path);
    // Answering false keeps the search going to its end; a true would stop it at that place.
    return false;
  });
  ASSERT_FALSE(found.has_value());
  const std::vector<std::string> expected = {R"(C:\own\srv.exe)", R"(C:\Windows\srv.exe)",
                                             R"(C:\first\srv.exe)", R"(C:\second\srv.exe)",
                                             R"(C:\third\srv.exe)"};
  // Comparing whole vectors catches a repeated, missing or misplaced probe: own, Windows, then
  // three PATH entries make five.
  EXPECT_EQ(expected, asked);
}

}  // namespace
}  // namespace tarnwick
