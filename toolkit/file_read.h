// Whole-file reads and writes for the toolkit, with errors that name the file and the reason.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Reads the file at path into bytes. On failure error is "PATH: cannot open: REASON" or
// "PATH: cannot read: REASON" (a directory reads as "Is a directory" on every system).
bool readWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);

// Writes bytes to the file at path, replacing it. On failure error is "PATH: cannot write:
// REASON" and no partial file is left.
bool writeWholeFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);
