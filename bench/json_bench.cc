// JSON read, write and read+write throughput on two generated documents:
//   text_result:   a ~10 MB tools/call result of text items full of quotes, angle brackets
//                  and line feeds;
//   small_objects: a ~3 MB result of 40,000 small objects with numbers and short strings.
// `json_bench --write-documents DIR` writes both to DIR (for the node baseline) and exits;
// `json_bench --cycles N DOC` reads, writes and releases document DOC (0 or 1) N times, for
// instruction counts under callgrind (see README.md); otherwise the arguments are Google
// Benchmark's. BM_Baseline... runs use the SSE2 string
// loops instead of the best ones the processor has.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "base/cpu_kernels.h"
#include "json_canonical/written_form_scan.h"
#include "json/json_reader.h"
#include "json/json_writer.h"
#include "json_canonical/written_form_rewrite.h"

namespace tarnwick {
namespace {

// A fixed-seed generator, so both documents are the same on every run and machine.
class Random {
 public:
  std::uint64_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }

 private:
  std::uint64_t state_ = 0x9E3779B97F4A7C15u;
};

constexpr std::string_view kWords[] = {"the",        "server",
                                       "returned",   "a",
                                       "list",       "of",
                                       "files",      "with",
                                       "their",      "sizes",
                                       "and",        "owners",
                                       "<div>",      "</div>",
                                       "<span",      "class=\"note\">",
                                       "\"quoted\"", "text",
                                       "line",       "=",
                                       "value",      "if",
                                       "(x",         "<",
                                       "y)",         "{",
                                       "}",          "return",
                                       "'single'",   "path/to/file.txt",
                                       "café",       "->",
                                       "error:",     "warning:",
                                       "ok",         "status",
                                       "200",        "&amp;",
                                       "done.",      "and"};

std::string text_item(Random& random, std::size_t bytes) {
  std::string text;
  while (text.size() < bytes) {
    const std::size_t words = 4 + random.below(10);
    for (std::size_t i = 0; i < words; ++i) {
      if (i != 0) text += ' ';
      text += kWords[random.below(std::size(kWords))];
    }
    text += '\n';
  }
  return text;
}

std::string text_result_document() {
  Random random;
  std::string doc = R"({"jsonrpc":"2.0","id":1,"result":{"content":[)";
  for (bool first = true; doc.size() < 10'000'000; first = false) {
    if (!first) doc += ',';
    doc += R"({"type":"text","text":)";
    write_json_string(text_item(random, 1000 + random.below(7000)), doc);
    doc += '}';
  }
  doc += R"(],"isError":false}})";
  return doc;
}

std::string small_objects_document() {
  Random random;
  constexpr std::string_view kTags[] = {"red", "green", "blue", "small", "large"};
  std::string doc = R"({"jsonrpc":"2.0","id":2,"result":{"items":[)";
  for (int i = 0; i < 40'000; ++i) {
    if (i != 0) doc += ',';
    doc += R"({"id":)" + std::to_string(i);
    doc += R"(,"name":"item )" + std::to_string(random.below(100'000)) + '"';
    doc += R"(,"price":)";
    write_json_double(static_cast<double>(random.below(1'000'000)) / 100, doc);
    doc += R"(,"delta":)" + std::to_string(static_cast<long long>(random.below(2001)) - 1000);
    doc += R"(,"ok":)";
    doc += random.below(2) == 0 ? "true" : "false";
    doc += R"(,"tag":")" + std::string(kTags[random.below(std::size(kTags))]) + "\"}";
  }
  doc += "]}}";
  return doc;
}

const std::string& document(std::int64_t which) {
  static const std::string text_result = text_result_document();
  static const std::string small_objects = small_objects_document();
  return which == 0 ? text_result : small_objects;
}

JsonValue must_read(std::string_view text) {
  auto value = read_json(text);
  if (!value) {
    std::fprintf(stderr, "%s\n", value.error().to_string().c_str());
    std::abort();
  }
  return std::move(*value);
}

void name_document(benchmark::State& state) {
  state.SetLabel(state.range(0) == 0 ? "text_result" : "small_objects");
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(document(state.range(0)).size()));
}

// Each benchmark runs with the best string kernels, and as BM_Baseline... with the
// baseline ones, for comparison in one program.
template <Kernels kKernels>
void BM_Read(benchmark::State& state) {
  const KernelsInUse kernels(kKernels);
  const std::string& text = document(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(must_read(text));
  name_document(state);
}

// Writes go to one reused buffer, as the request loop writes its responses.
template <Kernels kKernels>
void BM_Write(benchmark::State& state) {
  const KernelsInUse kernels(kKernels);
  const JsonValue value = must_read(document(state.range(0)));
  std::string out;
  for (auto _ : state) {
    out.clear();
    write_json(value, out);
    benchmark::DoNotOptimize(out.data());
  }
  name_document(state);
}

template <Kernels kKernels>
void BM_ReadWrite(benchmark::State& state) {
  const KernelsInUse kernels(kKernels);
  const std::string& text = document(state.range(0));
  std::string out;
  for (auto _ : state) {
    out.clear();
    write_json(must_read(text), out);
    benchmark::DoNotOptimize(out.data());
  }
  name_document(state);
}

// Scans `text` from the start, fed in 64 KiB pieces as a reply arrives.
std::optional<FoundMember> scan_in_pieces(WrittenFormScan& scan, std::string_view text) {
  constexpr std::size_t kPiece = std::size_t{64} << 10;
  scan.reset();
  for (std::size_t cut = kPiece; cut < text.size(); cut += kPiece) {
    scan.advance(text.substr(0, cut));
  }
  return scan.finish(text);
}

// The scan that finds a reply's result in the written form, over each document as Tarnwick
// writes it (the form in which the result is passed as it stands), fed in 64 KiB pieces as
// a reply arrives.
void BM_ScanWritten(benchmark::State& state) {
  const std::string text = to_json(must_read(document(state.range(0))));
  WrittenFormScan scan("result");
  for (auto _ : state) {
    if (!scan_in_pieces(scan, text)) std::abort();
  }
  state.SetLabel(state.range(0) == 0 ? "text_result" : "small_objects");
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ScanWritten)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// How other writers lay out a document: each object's members in reverse order (as writers
// that keep their own order do), and with white space after commas and colons (as Python
// writes by default).
struct OtherLayout {
  bool spaced = false;
};

// `value` laid out as `layout` says.
void write_other_layout(const JsonValue& value, OtherLayout layout, std::string& out) {
  const std::string_view comma = layout.spaced ? ", " : ",";
  if (value.is_array()) {
    out += '[';
    for (const JsonValue& item : value.as_array()) {
      write_other_layout(item, layout, out);
      out += comma;
    }
    if (out.ends_with(comma)) out.resize(out.size() - comma.size());
    out += ']';
  } else if (value.is_object()) {
    out += '{';
    const auto members = value.as_object();
    for (auto member = members.rbegin(); member != members.rend(); ++member) {
      write_json_string(member->name(), out);
      out += layout.spaced ? ": " : ":";
      write_other_layout(member->value, layout, out);
      out += comma;
    }
    if (out.ends_with(comma)) out.resize(out.size() - comma.size());
    out += '}';
  } else {
    write_json(value, out);
  }
}

// Each document with its keys in reverse order, compact or spaced (the second argument):
// scanned in 64 KiB pieces as it would arrive, then put in the written form from its text.
void BM_ScanRewrite(benchmark::State& state) {
  std::string text;
  write_other_layout(must_read(document(state.range(0))), {state.range(1) != 0}, text);
  WrittenFormScan scan("result");
  std::string out;
  for (auto _ : state) {
    const auto found = scan_in_pieces(scan, text);
    if (!found || found->as_written) std::abort();
    out.clear();
    write_in_written_form(text, *found, scan, out);
  }
  state.SetLabel(std::string(state.range(0) == 0 ? "text_result" : "small_objects") +
                 (state.range(1) == 0 ? " reversed" : " reversed, spaced"));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ScanRewrite)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

// The same documents read and written the ordinary way.
void BM_ReadWriteOtherLayout(benchmark::State& state) {
  std::string text;
  write_other_layout(must_read(document(state.range(0))), {state.range(1) != 0}, text);
  std::string out;
  for (auto _ : state) {
    out.clear();
    write_json(must_read(text), out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ReadWriteOtherLayout)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

// Kernels the processor lacks fall back to the best ones it has.
constexpr auto kBest = Kernels::Avx2;
constexpr auto kBaseline = Kernels::Baseline;
BENCHMARK(BM_Read<kBest>)->Name("BM_Read")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write<kBest>)->Name("BM_Write")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadWrite<kBest>)->Name("BM_ReadWrite")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read<kBaseline>)
    ->Name("BM_BaselineRead")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write<kBaseline>)
    ->Name("BM_BaselineWrite")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadWrite<kBaseline>)
    ->Name("BM_BaselineReadWrite")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

bool write_documents(const std::string& dir) {
  for (const auto& [name, which] : {std::pair{"text_result.json", 0}, {"small_objects.json", 1}}) {
    std::ofstream file(dir + "/" + name, std::ios::binary);
    file << document(which);
    if (!file) return false;
  }
  return true;
}

// One read, write and release of `text`, on its own so callgrind can count it
// (--toggle-collect=tarnwick::read_write_cycle*).
[[gnu::noinline]] std::size_t read_write_cycle(std::string_view text, std::string& out) {
  out.clear();
  write_json(must_read(text), out);
  return out.size();
}

// One scan of `text` in 64 KiB pieces and its result put in the written form, as a reply
// takes it (--toggle-collect=tarnwick::scan_cycle*).
[[gnu::noinline]] std::size_t scan_cycle(std::string_view text, WrittenFormScan& scan,
                                         std::string& out) {
  const auto found = scan_in_pieces(scan, text);
  if (!found) std::abort();
  out.clear();
  if (found->as_written) {
    out.append(text.substr(found->span.begin, found->span.end - found->span.begin));
  } else {
    write_in_written_form(text, *found, scan, out);
  }
  return out.size();
}

// --cycles COUNT DOCUMENT [LAYOUT [scan]]: COUNT read and write cycles of a document (0 or
// 1), laid out as written, "reversed" or "reversed-spaced"; with "scan", scan cycles.
int run_cycles(int argc, char** argv) {
  const JsonValue value = must_read(document(std::string_view(argv[3]) == "0" ? 0 : 1));
  const std::string_view layout = argc > 4 ? argv[4] : "written";
  std::string text;
  if (layout == "written") {
    text = to_json(value);
  } else {
    write_other_layout(value, {layout == "reversed-spaced"}, text);
  }
  const bool scan_only = argc > 5 && std::string_view(argv[5]) == "scan";
  WrittenFormScan scan("result");
  std::string out;
  std::size_t written = 0;
  for (int i = std::stoi(argv[2]); i > 0; --i) {
    written += scan_only ? scan_cycle(text, scan, out) : read_write_cycle(text, out);
  }
  std::printf("%zu bytes written\n", written);
  return 0;
}

}  // namespace
}  // namespace tarnwick

int main(int argc, char** argv) {
  // Keep freed memory in the process, as a long-running program's heap does, so that the
  // figures measure the reader and writer rather than the kernel's page faults.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  if (argc == 3 && std::string_view(argv[1]) == "--write-documents") {
    return tarnwick::write_documents(argv[2]) ? 0 : 1;
  }
  if (argc >= 4 && std::string_view(argv[1]) == "--cycles") return tarnwick::run_cycles(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
