// playerpack: makes the self-unpacking player from the linked one (a step of the Windows build).
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "toolkit/file_read.h"
#include "tools/pack/player_pack.h"

int main(int argc, char** argv) {
  const std::string args = argc > 1 ? argv[1] : "";
  if (argc != 4 || std::string(argv[2]) != "-o") {
    std::fprintf(stderr, "usage: playerpack LINKED.exe -o PLAYER.exe\n"
                         "packs the player's code, constants and data behind its loader\n");
    return args == "--help" ? 0 : 1;
  }
  std::vector<uint8_t> linked, out;
  std::string error;
  PlayerPackInfo info{};
  if (!readWholeFile(argv[1], linked, error)) {
    std::fprintf(stderr, "playerpack: %s\n", error.c_str());
    return 1;
  }
  if (!playerPack(linked, out, info, error)) {
    std::fprintf(stderr, "playerpack: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  FILE* f = std::fopen(argv[3], "wb");
  const bool ok = f && std::fwrite(out.data(), 1, out.size(), f) == out.size();
  if (!f || std::fclose(f) != 0 || !ok) {
    std::fprintf(stderr, "playerpack: %s: cannot write\n", argv[3]);
    std::remove(argv[3]);
    return 1;
  }
  chmod(argv[3], 0755);
  std::printf("%s: %zu bytes: loader %u, player %u bytes packed to %u\n", argv[3], out.size(), info.loaderBytes,
              info.unpackedBytes, info.packedBytes);
  return 0;
}
