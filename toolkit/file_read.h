// Whole-file reads for the toolkit, with errors that name the file and the reason.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Reads the file at path into bytes. On failure error is "PATH: cannot open: REASON" or
// "PATH: cannot read: REASON" (a directory reads as "Is a directory" on every system).
bool readWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);
