// Fuzz target: `songtool exe`'s handling of a player program and the box's text: the header
// reader, the player check (which unpacks), the packer of a linked player and the section
// adder, whose output must read again as a program holding the added bytes.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "shell/song_payload.h"
#include "tools/pack/pe_image.h"
#include "tools/pack/player_pack.h"
#include "tools/pack/program_pack.h"

namespace {
void require(bool ok) {
  if (!ok) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> stub(data, data + size);
  std::string error, ansi;
  programText(std::string(reinterpret_cast<const char*>(data), size < 400 ? size : 400), ansi, error);
  require(ansi.size() <= kPayloadMaxString || !error.empty());

  PlayerPackInfo info{};
  error.clear();
  if (!playerCheck(stub, info, error)) require(!error.empty() && error.find('\n') == std::string::npos);

  std::vector<uint8_t> packed;
  if (playerPack(stub, packed, info, error)) {
    PlayerPackInfo again{};
    require(playerCheck(packed, again, error) && again.packedBytes == info.packedBytes);
  }

  // A block whose size depends on the input, so that alignment edges are reached.
  const std::vector<uint8_t> block(1 + size % 1500, uint8_t(size));
  std::vector<uint8_t> out;
  error.clear();
  if (!peAddSection(stub, kPayloadSection, block, out, error)) {
    require(!error.empty() && error.find('\n') == std::string::npos);
    return 0;
  }
  require(out.size() <= stub.size() + block.size() + 2 * 65536);
  PeImage m;
  require(peRead(out, m, error));
  require(!m.sections.empty());
  const PeSection& s = m.sections.back();
  require(std::memcmp(s.name, kPayloadSection, 8) == 0 && s.virtualSize == block.size() &&
          s.rawSize >= block.size() && std::memcmp(out.data() + s.raw, block.data(), block.size()) == 0);
  return 0;
}
