# Writes the bytes of IN into OUT as a C++ array NAME, with one zero byte after them, and its
# size NAME##Size (cmake -P): the program's linked-in song and the plugins' built-in banks.
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
get_filename_component(from "${IN}" NAME)
file(WRITE "${OUT}.tmp" "// ${from}, embedded by the build.\n#include <cstdint>\n"
  "extern const uint32_t ${NAME}Size = ${size};\n"
  "alignas(16) extern const uint8_t ${NAME}[${size} + 1] = {\n${bytes}0};\n")
file(RENAME "${OUT}.tmp" "${OUT}")
