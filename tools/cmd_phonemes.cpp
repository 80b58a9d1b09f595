// songtool phonemes: the codes a lyric is written in, with a word for each.
#include <cstdio>
#include <string>

#include "tools/command.h"
#include "toolkit/lyric_text.h"

namespace {

// Prints the phoneme table in one of three formats and needs no song. phonemesCommand only checks
// the format's name and leaves the table itself to phonemeTable.
const CommandSpec kSpec{"phonemes", "", 0, 0, "lists the phoneme codes lyrics are written in, with a word for each",
                        {{"--format", "FORMAT", "text (default), markdown or man: the tables of the README and manual"}},
                        "A lyric spells phonemes with these codes in any letter case; '!' waits for the next\n"
                        "note-on of channel 16, '_' for its next note-off, digits before a code lengthen it\n"
                        "(4ah is four times as long) and a space sings a pause. See songtool(1), LYRICS."};

int phonemesCommand(const CommandLine& args) {
  const std::string format = args.value("--format", "text");
  // Without --format the value is already "text", so that case passes too. Names must match
  // exactly, in lower case, and anything else ends the command before output.
  if (format != "text" && format != "markdown" && format != "man")
    return args.fail("--format takes text, markdown or man, not '" + format + "'");
  std::fputs(phonemeTable(format).c_str(), stdout);
  return 0;
}

}  // namespace

SONGTOOL_COMMAND(kSpec, phonemesCommand);
