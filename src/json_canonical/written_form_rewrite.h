#pragma once

#include <string>
#include <string_view>

#include "json_canonical/written_form_scan.h"

namespace tarnwick {

/// Appends to `out` the member `found` of `text` in the written form: what write_json writes
/// for the value read_json reads from it. The member must be the one `scan` found: its keys
/// and most of its tokens are already written as the writer writes them, so the text is
/// copied token by token with its white space dropped and each object's members in
/// ascending key order, the last of repeated keys kept; a string or number in another form
/// is read and written again on its own. Values the scan recorded in the written form are
/// copied whole, records it wrote are copied from what it wrote, and recorded member values
/// are stepped over without reading them again, so the work stays linear in the text.
void write_in_written_form(std::string_view text, const FoundMember& found,
                           const WrittenFormScan& scan, std::string& out);

}  // namespace tarnwick
