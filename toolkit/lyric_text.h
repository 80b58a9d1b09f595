// Lyrics as users write them: the check of a lyric's text against the singing voice's own
// phoneme table, and that table written out for the manual and the README.
#pragma once
#include <string>

// Checks one lyric string. On a fault returns false with the 1-based column of the first
// byte at fault and a message: a letter that starts no phoneme code there, a byte that is
// neither a code, a mark ("!", "_"), a digit nor a space, digits that stand before no code.
bool checkLyric(const std::string& lyric, int& column, std::string& message);

// The phoneme codes with a word each, in the order they are matched, as the README's table
// ("markdown"), the manual page's ("man") or plain lines ("text").
std::string phonemeTable(const std::string& format);
