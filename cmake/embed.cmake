# Writes the bytes of IN as a C++ array into OUT (used for the recipe schema).
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" n)
math(EXPR size "${n} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
file(WRITE ${OUT}
  "// Generated from ${IN}; do not edit.\n#include <cstddef>\n"
  "namespace tovo::recipe {\nextern const unsigned char kSchemaData[] = {${body} 0};\n"
  "extern const std::size_t kSchemaSize = ${size};\n}\n")
