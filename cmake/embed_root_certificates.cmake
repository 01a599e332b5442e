# cmake -DCERT_DIR=dir -DOUTPUT=file -P embed_root_certificates.cmake
# Writes the PEM certificates of CERT_DIR (*.crt, in name order) as one C++ string constant,
# kBuiltInRoots, for the program's built-in trust roots. GCC and clang take a literal this
# long; the standard asks a compiler for 65,536 characters only, hence the pragma.
cmake_minimum_required(VERSION 3.25)
file(GLOB certificates ${CERT_DIR}/*.crt)
list(SORT certificates)
if(NOT certificates)
  message(FATAL_ERROR "No certificates in ${CERT_DIR} (is Debian's ca-certificates installed?)")
endif()
set(text "")
foreach(certificate IN LISTS certificates)
  # PEM lines only: the markers and base64, nothing that would need escaping.
  file(STRINGS ${certificate} lines REGEX "^[-A-Za-z0-9+/= ]+$")
  foreach(line IN LISTS lines)
    string(APPEND text "    \"${line}\\n\"\n")
  endforeach()
endforeach()
list(LENGTH certificates count)
file(WRITE ${OUTPUT}.new
  "// Generated from ${count} certificates of ${CERT_DIR}; do not edit.\n"
  "#pragma GCC diagnostic push\n"
  "#pragma GCC diagnostic ignored \"-Woverlength-strings\"\n"
  "constexpr char kBuiltInRoots[] =\n${text};\n"
  "#pragma GCC diagnostic pop\n")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
