// songtool exe: a standalone 32-bit Windows program that plays a song image, made from the
// prebuilt player with the packed song, the box's text and caption added as a section.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/song_payload.h"
#include "tools/command.h"
#include "toolkit/file_read.h"
#include "toolkit/image_loader.h"
#include "tools/pack/player_pack.h"
#include "tools/pack/program_pack.h"

namespace {

// Builds a Windows program by adding one section, the payload with the packed song and its box
// texts, to a copy of a ready-made player. exeCommand checks the options, the image and the texts
// first, then finds and checks the player, packs the song and writes the result. Each step that
// fails prints one message and ends with exit code 1, and the output file is not touched before
// everything has been built in memory.
const char kPlayerName[] = "songplayer.exe";
// A program of exactly 65536 bytes draws no warning.
constexpr uint32_t kProgramWarnBytes = 65536;  // what a production of this kind is commonly limited to

int fail(const std::string& msg) {
  std::fprintf(stderr, "songtool exe: %s\n", msg.c_str());
  return 1;
}

// The player beside this songtool (an installed pair), else the one the windows preset
// builds in this checkout.
std::vector<std::string> playerCandidates() {
  // The order is the preference, as the caller takes the first candidate that is a file. If the
  // link to the running program cannot be read, only the build directory is left, and without
  // BW_WINDOWS_BUILD_DIR the list is empty.
  std::vector<std::string> c;
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) c.push_back((self.parent_path() / kPlayerName).string());
#ifdef BW_WINDOWS_BUILD_DIR
  c.push_back(std::string(BW_WINDOWS_BUILD_DIR) + "/shell/" + kPlayerName);
#endif
  return c;
}

// The mode is set only after a complete write; 0755 lets everyone run the file and the owner
// replace it.
bool writeProgram(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
  if (!writeWholeFile(path, bytes, error)) return false;
  chmod(path.c_str(), 0755);
  return true;
}

const CommandSpec kSpec{
    "exe", "SONG.img", 1, 1, "makes a standalone 32-bit Windows program that plays the image while its box is open",
    {{"-o", "OUT.exe", "the program to write", true},
     {"--text", "TEXT", "the box's text (default: the image's file name without its extension)"},
     {"--caption", "CAPTION", "the box's caption (default: as the text)"},
     {"--stub", "PLAYER.exe", "the player to start from (default: songplayer.exe beside songtool, or this checkout's)"},
     {"--seed", "N", "fixes the sample-and-hold seed, as render --seed N does, for checks"}}};

int exeCommand(const CommandLine& args) {
  const std::string imagePath = args.arguments()[0], outPath = args.value("-o");
  std::string stubPath = args.value("--stub");
  const std::string text = args.value("--text"), caption = args.value("--caption");
  // Whether an option was given is kept apart from its value: an empty --text is still the user's
  // text, and 0 is a valid seed that must not be taken for no seed.
  const bool textGiven = args.has("--text"), captionGiven = args.has("--caption"), seedFixed = args.has("--seed");
  long long seedValue = 0;
  // The limits are exactly those of 32 unsigned bits, so the cast below loses nothing.
  if (!args.integer("--seed", 0, 4294967295ll, seedValue, "a number from 0 to 4294967295")) return 1;
  const uint32_t seed = uint32_t(seedValue);

  LoadedSong song;
  std::string error;
  if (!loadSongImage(imagePath, song, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  // The limit is on the unpacked image, so it can be checked before any packing is done.
  if (song.bytes.size() > kPayloadMaxImage)
    return fail(imagePath + ": " + std::to_string(song.bytes.size()) + " bytes is more than a program carries (" +
                std::to_string(kPayloadMaxImage) + ")");

  // The file name without its extension stands in for a text or caption not given.
  const std::string stem = std::filesystem::path(imagePath).stem().string();
  std::string boxText, boxCaption;
  // The stem goes through the same conversion as a given text, so an odd file name can fail here
  // too; the message then names the option that gets around it.
  if (!programText(textGiven ? text : stem, boxText, error))
    return fail(std::string(textGiven ? "--text" : "the image's file name (give --text)") + ": " + error);
  if (!programText(captionGiven ? caption : stem, boxCaption, error))
    return fail(std::string(captionGiven ? "--caption" : "the image's file name (give --caption)") + ": " + error);

  // The search runs only without --stub; a path given there is used as it is, with no fallback.
  if (stubPath.empty()) {
    const std::vector<std::string> candidates = playerCandidates();
    for (const std::string& c : candidates) {
      std::error_code ec;
      // The overload with an error code reports a missing or unreadable path as false instead of
      // throwing, so the loop moves on to the next candidate.
      if (std::filesystem::is_regular_file(c, ec)) {
        stubPath = c;
        break;
      }
    }
    if (stubPath.empty())
      return fail(std::string("no player program ") + kPlayerName +
                  " found beside songtool or in this checkout's build/windows; build it with "
                  "'cmake --preset windows && cmake --build --preset windows --target songplayer' or give --stub PLAYER.exe");
  }
  std::vector<uint8_t> stub;
  if (!readWholeFile(stubPath, stub, error)) return fail(error);
  PlayerPackInfo player{};
  // Checking before the song is packed turns down a wrong --stub file early, with its path in the
  // message.
  if (!playerCheck(stub, player, error)) return fail(stubPath + ": " + error);

  std::vector<uint8_t> packed;
  if (!lzmaEncode(song.bytes, packed)) return fail(imagePath + ": the image could not be packed");
  const std::vector<uint8_t> payload = payloadBuild(song.bytes, packed, boxText, boxCaption, seedFixed, seed);
  std::vector<uint8_t> program;
  if (!peAddSection(stub, kPayloadSection, payload, program, error)) return fail(stubPath + ": " + error);
  if (!writeProgram(outPath, program, error)) return fail(error);
  std::printf("%s: %zu bytes: player %zu, song %zu bytes packed to %zu\n", outPath.c_str(), program.size(),
              stub.size(), song.bytes.size(), packed.size());
  // Only a warning: the program is already written and the exit code stays 0. The song's share is
  // the growth over the player, so it counts whatever the new section adds besides the packed
  // bytes.
  if (program.size() > kProgramWarnBytes)
    std::fprintf(stderr,
                 "songtool exe: warning: %s is %zu bytes, past %u (64 KiB): the player takes %zu of them and the "
                 "song %zu (its %zu bytes packed to %zu, with text and caption)\n",
                 outPath.c_str(), program.size(), kProgramWarnBytes, stub.size(), program.size() - stub.size(),
                 song.bytes.size(), packed.size());
  return 0;
}

}  // namespace

SONGTOOL_COMMAND(kSpec, exeCommand);
