#include "service/json_writer.h"

namespace tarnwick {

void write_json(const JsonValue&, std::string& out) { out += "null"; }
std::string to_json(const JsonValue& value) {
  std::string out;
  write_json(value, out);
  return out;
}
void write_json_string(std::string_view, std::string& out) { out += "\"\""; }
void write_json_double(double, std::string& out) { out += "null"; }

}  // namespace tarnwick
