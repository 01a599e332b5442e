#include <cstddef>
#include <span>

#include "main/startup.h"

int main(int argc, char** argv) {
  return tarnwick::run_main(std::span<const char* const>(argv, static_cast<std::size_t>(argc)));
}
