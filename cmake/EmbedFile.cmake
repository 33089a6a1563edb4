# Writes INPUT as a byte array named SYMBOL into OUTPUT (run with cmake -P).
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hexlen)
math(EXPR size "${hexlen} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX REPLACE "(([^,]*,){24})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}"
"#include <string_view>\n"
"namespace { constexpr char ${SYMBOL}Data[] = {\n${bytes}'\\0'};\n}\n"
"extern const std::string_view ${SYMBOL};\n"
"const std::string_view ${SYMBOL}{${SYMBOL}Data, ${size}};\n")
