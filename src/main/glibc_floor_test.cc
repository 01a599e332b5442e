// Linked as the program is (libstdc++ and libgcc built in, with the glibc floor's
// definitions): exceptions unwind through this program's frames and through the C library's
// (each object found by _dl_find_object), _dl_find_object tells the object of an address as
// dladdr does, and arc4random gives random words. A plain program: GoogleTest comes with its
// own shared libstdc++.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <string>

namespace {

int failures = 0;

void check(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "FAILED: %s\n", what.c_str());
    ++failures;
  }
}

[[gnu::noinline]] int throw_at_depth(int depth) {
  if (depth == 0) throw std::runtime_error("thrown 40 frames down");
  return throw_at_depth(depth - 1) + 1;
}

int compare_by_throwing(const void* /*a*/, const void* /*b*/) {
  throw std::runtime_error("thrown through qsort");
}

std::string caught(void (*body)()) {
  try {
    body();
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "nothing";
}

void check_unwinding() {
  check(caught([] { (void)throw_at_depth(40); }) == "thrown 40 frames down", "through our frames");
  check(caught([] {
          int numbers[] = {3, 1, 2};
          std::qsort(numbers, 3, sizeof numbers[0], compare_by_throwing);
        }) == "thrown through qsort",
        "through the C library's frames");
}

void check_object_of(const void* address, const char* name) {
  dl_find_object found{};
  Dl_info info{};
  const bool known = dladdr(address, &info) != 0;
  const int status = _dl_find_object(const_cast<void*>(address), &found);
  check(known && status == 0, std::string("found: ") + name);
  if (status != 0 || !known) return;
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  check(found.dlfo_map_start == info.dli_fbase, std::string("object start: ") + name);
  check(reinterpret_cast<std::uintptr_t>(found.dlfo_map_start) <= at &&
            at < reinterpret_cast<std::uintptr_t>(found.dlfo_map_end),
        std::string("object range: ") + name);
  check(found.dlfo_eh_frame != nullptr, std::string("unwind table: ") + name);
}

void check_find_object() {
  check_object_of(reinterpret_cast<const void*>(&check_find_object), "this program");
  check_object_of(reinterpret_cast<const void*>(&std::qsort), "the C library");
  dl_find_object found{};
  check(_dl_find_object(nullptr, &found) == -1, "no object at address 0");
}

void check_arc4random() {
  std::set<std::uint32_t> words;
  for (int i = 0; i < 16; ++i) words.insert(arc4random());
  check(words.size() > 1, "arc4random gives different words");
}

}  // namespace

int main() {
  check_unwinding();
  check_find_object();
  check_arc4random();
  if (failures == 0) std::puts("unwinding, _dl_find_object and arc4random: ok");
  return failures == 0 ? 0 : 1;
}
