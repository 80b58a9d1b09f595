// songtool pack: makes a self-unpacking program of one linked in the player's layout (the
// player itself, or an intro linked with the library and brackwater.ld): its code, constants
// and data packed behind the loader the library brings.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/command.h"
#include "toolkit/file_read.h"
#include "tools/pack/player_pack.h"

namespace {

constexpr size_t kProgramWarnBytes = 65536;  // what a production of this kind is commonly limited to

int fail(const std::string& msg) {
  std::fprintf(stderr, "songtool pack: %s\n", msg.c_str());
  return 1;
}

const CommandSpec kSpec{
    "pack", "LINKED.exe", 1, 1,
    "packs a 32-bit Windows program linked in the self-unpacking layout (brackwater.ld) behind its loader",
    {{"-o", "OUT.exe", "the program to write", true}}};

int packCommand(const CommandLine& args) {
  const std::string inPath = args.arguments()[0], outPath = args.value("-o");
  std::vector<uint8_t> linked, out;
  std::string error;
  PlayerPackInfo info{};
  if (!readWholeFile(inPath, linked, error)) return fail(error);
  if (!playerPack(linked, out, info, error)) return fail(inPath + ": " + error);
  if (!writeWholeFile(outPath, out, error)) return fail(error);
  chmod(outPath.c_str(), 0755);
  std::printf("%s: %zu bytes: loader %u, code, constants and data %u bytes packed to %u\n", outPath.c_str(),
              out.size(), info.loaderBytes, info.unpackedBytes, info.packedBytes);
  if (out.size() > kProgramWarnBytes)
    std::fprintf(stderr, "songtool pack: warning: %s is %zu bytes, past %zu (64 KiB)\n", outPath.c_str(), out.size(),
                 kProgramWarnBytes);
  return 0;
}

}  // namespace

SONGTOOL_COMMAND(kSpec, packCommand);
