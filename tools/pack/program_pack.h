// Makes a program from a prebuilt player: the packed song block and the section that holds it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/lzma_pack.h"


// The song block of shell/song_payload.h; text and caption are the box's bytes (checked by
// programText), packed is lzmaEncode of image.
std::vector<uint8_t> payloadBuild(const std::vector<uint8_t>& image, const std::vector<uint8_t>& packed,
                                  const std::string& text, const std::string& caption, bool seedFixed,
                                  uint32_t seed);

// The box's text from a command-line string (UTF-8): printable ASCII and the Latin-1
// characters U+00A0 to U+00FF, which become single ANSI bytes; at most 255 of them. On
// failure `error` says what is wrong and the limit.
bool programText(const std::string& utf8, std::string& ansi, std::string& error);

// Copies the 32-bit Windows program `stub` to `out` with one more initialised, read-only
// section `name` holding `data`, and with its headers made as small as they go when nothing
// else in the file refers to file offsets. Refuses (with the reason in `error`) what is not a
// 32-bit program, a signed one, one that already has such a section and one without room for
// another section header.
bool peAddSection(const std::vector<uint8_t>& stub, const char name[8], const std::vector<uint8_t>& data,
                  std::vector<uint8_t>& out, std::string& error);
