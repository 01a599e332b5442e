// _dl_find_object for the static libgcc unwinder, defined in the program over
// dl_iterate_phdr(3), the search the unwinder made itself before glibc 2.35 offered this call.
// With it the unwinder stays built in: the program needs glibc 2.34 at most and has no
// libgcc_s.so.1 to load at every start. Hidden, so that no shared library binds to it.
#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstdint>

namespace {

struct Search {
  std::uintptr_t address;
  dl_find_object* result;
};

// Fills the result and stops the walk at the object one of whose loaded segments holds the
// address.
int find_in_object(dl_phdr_info* info, std::size_t /*size*/, void* data) {
  auto& search = *static_cast<Search*>(data);
  std::uintptr_t low = UINTPTR_MAX;
  std::uintptr_t high = 0;
  std::uintptr_t eh_frame = 0;
  bool holds_address = false;
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
    if (segment.p_type == PT_GNU_EH_FRAME) eh_frame = start;
    if (segment.p_type != PT_LOAD) continue;
    const std::uintptr_t end = start + segment.p_memsz;
    low = std::min(low, start);
    high = std::max(high, end);
    holds_address = holds_address || (search.address >= start && search.address < end);
  }
  if (!holds_address) return 0;
  *search.result = dl_find_object{};
  search.result->dlfo_map_start = reinterpret_cast<void*>(low);
  search.result->dlfo_map_end = reinterpret_cast<void*>(high);
  search.result->dlfo_eh_frame = reinterpret_cast<void*>(eh_frame);
  return 1;
}

}  // namespace

extern "C" [[gnu::visibility("hidden")]] int _dl_find_object(void* address,
                                                             dl_find_object* result) noexcept {
  Search search{reinterpret_cast<std::uintptr_t>(address), result};
  return dl_iterate_phdr(find_in_object, &search) != 0 ? 0 : -1;
}
