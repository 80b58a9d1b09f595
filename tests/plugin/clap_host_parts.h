// What every small CLAP host of the tests and fuzz targets needs beside the plugin: a host record's empty callbacks and state streams over bytes in memory.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "clap/host.h"
#include "clap/stream.h"

namespace claphost {

inline const void* noExtension(const clap_host_t*, const char*) { return nullptr; }
inline void nothing(const clap_host_t*) {}

// A host record that offers no extension and ignores every request.
inline clap_host_t plainHost(const char* name) {
  return clap_host_t{CLAP_VERSION, nullptr, name, "", "", "1", noExtension, nothing, nothing, nothing};
}

// A saved state in memory: written at its end, read from `read` on.
struct Bytes {
  std::string data;
  size_t read = 0;
};
inline int64_t writeBytes(const clap_ostream_t* s, const void* buffer, uint64_t size) {
  static_cast<Bytes*>(s->ctx)->data.append(static_cast<const char*>(buffer), size_t(size));
  return int64_t(size);
}
inline int64_t readBytes(const clap_istream_t* s, void* buffer, uint64_t size) {
  auto* b = static_cast<Bytes*>(s->ctx);
  const size_t n = std::min<size_t>(size_t(size), b->data.size() - b->read);
  std::memcpy(buffer, b->data.data() + b->read, n);
  b->read += n;
  return int64_t(n);
}

}  // namespace claphost
