// Placeholder until the unit lands.
#include "player/sequencer.h"
void sequencerReset(Player& p) {  }
void sequencerStep(Player& p) {  }
