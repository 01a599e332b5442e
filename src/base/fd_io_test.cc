/*
 * Drives LineReader from two kinds of source: real pipes, where the system decides how writes are
 * joined into reads, and a PieceSource, which gives one chosen piece per read. The pipe tests
 * compare the lines read with the bytes written, including bytes taken early through
 * buffer_available. The piece tests cut characters between reads and compare the reader's UTF-8
 * verdict with a fixed answer or with is_valid_utf8 on the whole line. Writes that may overfill a
 * pipe run on their own thread.
 */
#include "base/fd_io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "base/test_pipe.h"
#include "base/text.h"

namespace tarnwick {
namespace {

// Feeds `chunks` into a pipe from another thread (one write per chunk) and reads every
// line back with a LineReader.
std::vector<std::string> read_all_lines(const std::vector<std::string>& chunks) {
  const TestPipe fds = make_test_pipe();
  EXPECT_TRUE(is_open_handle(fds.read));
  // A pipe holds a limited number of bytes, so writing megabytes before the first read would block
  // for good.
  std::thread writer([&] {
    for (const auto& chunk : chunks) EXPECT_TRUE(write_all(fds.write, chunk).has_value());
    // Closing the write end gives the reader its end of input; left open, the last read_line would
    // wait forever.
    close_handle(fds.write);
  });
  LineReader reader(fds.read);
  std::vector<std::string> lines;
  std::string line;
  for (;;) {
    auto more = reader.read_line(line);
    EXPECT_TRUE(more.has_value());
    if (!more || !*more) break;
    lines.push_back(line);
  }
  writer.join();
  close_handle(fds.read);
  return lines;
}

TEST(LineReader, CutsAfterEachLineFeedAndKeepsTheRestBuffered) {
  using V = std::vector<std::string>;
  struct Case {
    const char* name;
    V chunks;
    V lines;
  } cases[] = {
      {"several lines in one read", {"a\nbb\n\nc\n"}, {"a\n", "bb\n", "\n", "c\n"}},
      {"a line split over reads", {"ab", "c\nd", "e\n"}, {"abc\n", "de\n"}},
      {"last line without a line feed", {"x\ny"}, {"x\n", "y"}},
      {"carriage returns are kept", {"a\r\n"}, {"a\r\n"}},
      {"empty input", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_all_lines(c.chunks), c.lines);
  }
}

TEST(LineReader, ReadsLinesFarLongerThanItsBuffer) {
  // Longer than the largest single read (1 MiB), so the line has to grow over several reads. It
  // goes out as 32 chunks, the last one 45,745 bytes.
  const std::string big(3 * 1024 * 1024 + 17, 'q');
  std::vector<std::string> chunks;
  for (std::size_t i = 0; i < big.size(); i += 100000) chunks.push_back(big.substr(i, 100000));
  chunks.push_back("\nnext\n");
  auto lines = read_all_lines(chunks);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], big + "\n");
  EXPECT_EQ(lines[1], "next\n");
}

// What read_line and buffer_available give while bytes come, and at the end of input.
const std::expected<bool, int> kMore(true);
// Given only when no byte came before the end. A failed read equals neither constant, so loops
// that compare with kMore stop on errors too.
const std::expected<bool, int> kEnd(false);

// Bytes buffered ahead of read_line, onto a buffer partly taken, and bytes left in the pipe
// all come out as the lines they were written as.
TEST(LineReader, BufferedBytesComeFirstAndInOrder) {
  const TestPipe fds = make_test_pipe();
  ASSERT_TRUE(is_open_handle(fds.read));
  LineReader reader(fds.read);
  std::string line;
  // Writes before it reads, so the read finds bytes waiting and does not block.
  auto buffer = [&](std::string_view text) {
    EXPECT_TRUE(write_all(fds.write, text).has_value());
    auto more = reader.buffer_available();
    EXPECT_EQ(more, kMore);
  };
  auto next_line = [&] {
    EXPECT_EQ(reader.read_line(line), kMore);
    return line;
  };
  buffer("one\ntw");
  EXPECT_EQ(next_line(), "one\n");
  // The buffer still holds "tw" behind the taken "one\n"; the new bytes must land after it to give
  // "two\n" and leave "thr".
  buffer("o\nthr");  // onto a buffer whose front is taken
  EXPECT_EQ(next_line(), "two\n");
  // The next call starts with the buffered "thr", reads on from the pipe to the feed, and puts
  // "four" back in the buffer.
  EXPECT_TRUE(write_all(fds.write, "ee\nfour").has_value());  // left in the pipe
  EXPECT_EQ(next_line(), "three\n");
  close_handle(fds.write);
  // A last line without a feed still counts as a line; the end is reported by the call after it.
  EXPECT_EQ(next_line(), "four");
  EXPECT_EQ(reader.buffer_available(), kEnd);
  EXPECT_EQ(reader.read_line(line), kEnd);
  close_handle(fds.read);
}

TEST(LineReader, BuffersMegabytesReadInSmallPiecesWhole) {
  const TestPipe fds = make_test_pipe();
  ASSERT_TRUE(is_open_handle(fds.read));
  std::string lines;
  for (int i = 0; lines.size() < 3'000'000; ++i) lines += std::to_string(i) + '\n';
  lines += std::string(500'000, 'z');  // ends in a long line that the pipe completes later
  LineReader reader(fds.read);
  // One thread is enough here: a read asks for at least 8192 bytes, so each 4000-byte piece is
  // drained before the next is written.
  for (std::size_t at = 0; at < lines.size(); at += 4000) {
    ASSERT_TRUE(write_all(fds.write, std::string_view(lines).substr(at, 4000)).has_value());
    ASSERT_EQ(reader.buffer_available(), kMore);
  }
  // These 100,000 bytes may be more than the pipe holds, so they need a reader running at the same
  // time. They complete the line of z's begun in the buffer.
  std::thread writer([&] {
    EXPECT_TRUE(write_all(fds.write, std::string(100'000, 'z') + "\nlast\n").has_value());
    close_handle(fds.write);
  });
  std::string all;
  std::string line;
  while (reader.read_line(line) == kMore) all += line;
  writer.join();
  close_handle(fds.read);
  // Compares inside EXPECT_TRUE so that a failure prints the size and not megabytes of text.
  EXPECT_TRUE(all == lines + std::string(100'000, 'z') + "\nlast\n") << all.size();
}

// A source that gives exactly one of its pieces per read, so a test decides where reads
// cut the text.
struct PieceSource {
  std::vector<std::string> pieces;
  std::size_t next = 0;

  static std::expected<std::size_t, int> read(const void* source, char* data, std::size_t size) {
    // ReadFunction takes a const source, but reading must move next on. The cast is valid because
    // lines_and_checks makes an object that is not const.
    auto& self = *const_cast<PieceSource*>(static_cast<const PieceSource*>(source));
    // 0 means end of input, so an empty piece would end the text early too.
    if (self.next == self.pieces.size()) return 0;
    const std::string& piece = self.pieces[self.next++];
    // A piece longer than the read would lose its tail, as next has already moved past it.
    EXPECT_LE(piece.size(), size);
    piece.copy(data, size);
    return std::min(piece.size(), size);
  }
};

// Each line with whether the reader found it well-formed UTF-8.
std::vector<std::pair<std::string, bool>> lines_and_checks(std::vector<std::string> pieces) {
  // Declared before the reader, which keeps a pointer to it and must not outlive it.
  PieceSource source{std::move(pieces)};
  LineReader reader(&PieceSource::read, &source);
  std::vector<std::pair<std::string, bool>> out;
  std::string line;
  while (reader.read_line(line) == kMore) out.emplace_back(line, reader.line_is_utf8());
  return out;
}

TEST(LineReader, ChecksUtf8AcrossReadsAsIfTheLineCameWhole) {
  using V = std::vector<std::pair<std::string, bool>>;
  // Some literals are written in two parts because a hex escape takes in every hex digit after it:
  // \xA9 followed directly by b would be read as one escape.
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    V lines;
  } cases[] = {
      {"two-byte character split",
       {"a\xC3",
        "\xA9"
        "b\n"},
       {{"a\xC3\xA9"
         "b\n",
         true}}},
      {"four bytes split 1|3", {"\xF0", "\x9F\x98\x80\n"}, {{"\xF0\x9F\x98\x80\n", true}}},
      {"four bytes split 2|2", {"\xF0\x9F", "\x98\x80\n"}, {{"\xF0\x9F\x98\x80\n", true}}},
      {"four bytes split 3|1", {"\xF0\x9F\x98", "\x80\n"}, {{"\xF0\x9F\x98\x80\n", true}}},
      {"cut short by the line feed", {"a\xE2\x82", "\n"}, {{"a\xE2\x82\n", false}}},
      {"cut short by a plain byte", {"\xE2\x82", "x\n"}, {{"\xE2\x82x\n", false}}},
      {"surrogate split", {"\xED", "\xA0\x80\n"}, {{"\xED\xA0\x80\n", false}}},
      {"overlong split", {"\xE0", "\x80\x80\n"}, {{"\xE0\x80\x80\n", false}}},
      {"stray continuation after a read", {"ab", "\x80\n"}, {{"ab\x80\n", false}}},
      {"last line ends inside a character", {"ok\na\xC3"}, {{"ok\n", true}, {"a\xC3", false}}},
      {"a bad line does not taint the next",
       {"\xFF\nok\n", "\xC3", "\xA9\n"},
       {{"\xFF\n", false}, {"ok\n", true}, {"\xC3\xA9\n", true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lines_and_checks(c.pieces), c.lines);
  }
}

TEST(LineReader, Utf8CheckAgreesWithTheWholeLineCheckWhereverReadsCut) {
  // Fragments of well-formed and ill-formed UTF-8, cut into reads at random places.
  const std::vector<std::string> fragments = {"a",
                                              "\n",
                                              "\xC3\xA9",
                                              "\xE2\x82\xAC",
                                              "\xF0\x9F\x98\x80",
                                              "\xC3",
                                              "\x80",
                                              "\xED\xA0\x80",
                                              "\xF4\x90\x80\x80",
                                              "\xE0\xA0",
                                              "\xFF",
                                              std::string(70, 'x')};
  // A fixed seed gives the same texts and cuts on each run, so a failure can be repeated.
  std::uint32_t state = 12345;
  auto next = [&state](std::uint32_t bound) {
    state = state * 1103515245u + 12345u;
    // Drops the low bits, which repeat after short periods in a generator of this kind.
    return (state >> 8) % bound;
  };
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const std::uint32_t count = 1 + next(12);
    for (std::uint32_t i = 0; i < count; ++i)
      text += fragments[next(static_cast<std::uint32_t>(fragments.size()))];
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < text.size();) {
      // One to six bytes, so cuts often fall inside a character. The size may pass the end of the
      // text; substr then shortens the last piece, which still has at least one byte.
      const std::size_t size = 1 + next(6);
      pieces.push_back(text.substr(at, size));
      at += size;
    }
    std::string joined;
    for (const auto& [line, valid] : lines_and_checks(pieces)) {
      ASSERT_EQ(valid, is_valid_utf8(line)) << testing::PrintToString(text);
      joined += line;
    }
    // The verdicts alone would not show a byte lost, repeated or moved between lines.
    ASSERT_EQ(joined, text);
  }
}

TEST(LineReader, ClosedDescriptorReadsAsEndOfInput) {
  // read_some turns the invalid handle into end of input, so read_line gives false and no error.
  LineReader reader(kNoHandle);
  std::string line;
  auto more = reader.read_line(line);
  ASSERT_TRUE(more.has_value());
  EXPECT_FALSE(*more);
}

}  // namespace
}  // namespace tarnwick
