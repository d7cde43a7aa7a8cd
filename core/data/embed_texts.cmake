# Turns the built-in text table (id, tab, text per line) into a C++ source file.
# Run as: cmake -DIN=<tsv> -DOUT=<cpp> -P embed_texts.cmake
file(READ "${IN}" content)
if(content MATCHES "\\)vnt_texts\"")
  message(FATAL_ERROR "${IN} contains the raw-string delimiter")
endif()
set(head "// Generated from core/data/builtin_texts.tsv; do not edit.\n#include <cstddef>\n\nnamespace vnt::detail {\nextern const char kBuiltinTextsData[];\nextern const std::size_t kBuiltinTextsSize;\nconst char kBuiltinTextsData[] = R\"vnt_texts(")
set(tail ")vnt_texts\";\nconst std::size_t kBuiltinTextsSize = sizeof(kBuiltinTextsData) - 1;\n} // namespace vnt::detail\n")
file(WRITE "${OUT}.tmp" "${head}${content}${tail}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
