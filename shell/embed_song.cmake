# Writes the song image IN as a constant byte array into the source file OUT.
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
get_filename_component(name "${IN}" NAME)
file(WRITE "${OUT}.tmp" "// The linked-in song image, made from ${name} by the build.
#include <cstdint>
extern const uint32_t kSongImageSize = ${size};
alignas(16) extern const uint8_t kSongImage[${size} + 1] = {
${bytes}0};
")
file(RENAME "${OUT}.tmp" "${OUT}")
