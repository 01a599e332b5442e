// The property the targets that read upstream answers check: the written-form fast path and
// the tree path give the same reply, or the same failure, for every input. Where the fast
// path gives no reply the program reads the answer into a tree, so the one case to catch is
// a fast reply (the answer read around its "result" member, that member's text in the
// written form) that differs from the tree the reader builds, or that exists where the reader
// refuses the answer: a limit (nesting, numbers, escapes, UTF-8) one path keeps and the other
// does not.
#pragma once

#include <cstdlib>

#include "base/proxy_error.h"
#include "json/json_value.h"
#include "json/json_writer.h"
#include "jsonrpc/upstream_reply.h"

namespace fuzz_paths {

// Aborts unless `fast` is what the tree path reads from the same answer, `document`: a plain
// reply equal to it, or the members besides "result" equal and "result" written as the
// writer writes the document's.
inline void expect_tree_reply(const tarnwick::UpstreamReply& fast,
                              const tarnwick::Result<tarnwick::JsonValue>& document) {
  if (!document) std::abort();
  if (fast.verbatim_result.empty()) {
    if (!(fast.message == *document)) std::abort();
    return;
  }
  const tarnwick::JsonValue* result = document->find("result");
  if (result == nullptr || tarnwick::to_json(*result) != fast.verbatim_result) std::abort();
  tarnwick::JsonValue whole = fast.message;
  whole.set("result", *result);
  if (!(whole == *document)) std::abort();
}

// Aborts unless the two outcomes are the same reply or fail alike (message and causes).
inline void expect_same_outcome(const tarnwick::Result<tarnwick::UpstreamReply>& fast,
                                const tarnwick::Result<tarnwick::JsonValue>& tree) {
  if (fast.has_value() != tree.has_value()) std::abort();
  if (fast) return expect_tree_reply(*fast, tree);
  if (fast.error().message() != tree.error().message() ||
      fast.error().causes() != tree.error().causes()) {
    std::abort();
  }
}

}  // namespace fuzz_paths
