// songtool play: plays a song image, or a MIDI file with its sources, through the sound device
// with live channel meters; with --watch it rebuilds on every save and plays on from where it was.
#if defined(BW_HAVE_AUDIO_OUT) && !defined(_WIN32)
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "audio_out/audio_out.h"
#include "player/player.h"
#include "tools/command.h"
#include "toolkit/image_loader.h"
#include "toolkit/song_sources.h"
#include "tools/render_file.h"
#include "toolkit/song_clock.h"

namespace {

constexpr int32_t kRate = 44100;
constexpr uint32_t kSwitchFade = kRate / 100;  // 10 ms out of the old build, 10 ms into the new
constexpr auto kRebuiltShown = std::chrono::seconds(2);

const CommandSpec kSpec{
    "play", "SONG", 1, 1, "plays the song through the sound device with live channel meters",
    withSourceOptions({{"--start", "POS", "starts at POS: milliseconds, M:SS, BAR:BEAT or BAR.BEAT (default the first event)"},
                       {"--watch", nullptr, "rebuilds on every save of the files and plays on from where it was"}}),
    "Enter fades out over 1000 ms; Ctrl-C ends at once. The status line shows the time heard,\n"
    "bar:beat, one meter character per channel 1 to 16 and the state."};

// One character per channel for a mean-square level: blank below -60 dB, full at 0 dB.
char meterChar(float left, float right) {
  static const char kSteps[] = " .:-=+*#%@";
  float ms = left > right ? left : right;
  if (!(ms > 1e-6f)) return kSteps[0];
  float db = 10.0f * std::log10(ms);  // display only; never reaches the samples
  int i = int((db + 60.0f) / 60.0f * 9.0f + 1.0f);
  if (i < 1) i = 1;
  if (i > 9) i = 9;
  return kSteps[i];
}

// What the feeder thread plays and how a new build takes over. The main thread fills the slot
// that is not playing and hands it over through `pending`; the render callback fades the old
// build out, starts the new one where the old one had got to, and fades it in.
struct Segment {
  int64_t streamFrame;  // first frame of the stream rendered from this start
  int64_t songFrame;    // the song position (frames from the first event) of that frame
};

struct Playback {
  std::vector<uint8_t> images[2];
  std::atomic<int> active{0};
  std::atomic<int> pending{-1};  // slot of a new build waiting to take over
  std::atomic<bool> closing{false};  // the final fade is coming: no more switches
  int32_t startMs = 0;           // where playing starts, and starts again after the end
  // Owned by the feeder thread; read by the main thread under the AudioOut lock.
  enum Phase { Steady, FadingOut, FadingIn } phase = Steady;
  uint32_t rampLeft = 0;
  int64_t streamFrames = 0;
  int64_t startTarget = 0;  // song frame of the last start
  Segment segments[8];
  int segmentCount = 0;
  std::atomic<int> switches{0};
};

Playback gPlayback;

void startAt(Playback& pb, int32_t ms) {
  playerStart(ms);
  pb.startTarget = int64_t(ms) * kRate / 1000;
  Segment s{pb.streamFrames, pb.startTarget};
  if (pb.segmentCount == 8) {
    for (int i = 1; i < 8; ++i) pb.segments[i - 1] = pb.segments[i];
    pb.segmentCount = 7;
  }
  pb.segments[pb.segmentCount++] = s;
}

// The new build takes over at the song position the old one has reached (to the millisecond,
// so within one block), with the pre-roll of a start; after the song's end, from the start.
void switchBuild(Playback& pb) {
  const int slot = pb.pending.load(std::memory_order_acquire);
  const bool playing = playerIsPlaying();
  const int64_t songFrame = pb.startTarget + int64_t(gPlayer.framePosition);
  const int32_t ms = playing ? int32_t(songFrame * 1000 / kRate) : pb.startMs;
  playerLoad(pb.images[slot].data(), kRate);
  startAt(pb, ms);
  pb.active.store(slot, std::memory_order_release);
  pb.pending.store(-1, std::memory_order_release);
  pb.switches.fetch_add(1, std::memory_order_acq_rel);
}

void playCallback(uint32_t, float* buffer, uint32_t frames) {
  Playback& pb = gPlayback;
  uint32_t done = 0;
  while (done < frames) {
    if (pb.phase == Playback::Steady && !pb.closing.load(std::memory_order_acquire) &&
        pb.pending.load(std::memory_order_acquire) >= 0) {
      pb.phase = Playback::FadingOut;
      pb.rampLeft = kSwitchFade;
    }
    uint32_t n = frames - done;
    if (pb.phase != Playback::Steady && pb.rampLeft < n) n = pb.rampLeft;
    float* out = buffer + 2 * size_t(done);
    playerRender(out, n, 0);
    if (pb.phase != Playback::Steady) {
      // A linear gain over the switch, on top of whatever the Player's own fade does.
      for (uint32_t i = 0; i < n; ++i) {
        const uint32_t k = kSwitchFade - pb.rampLeft + i + 1;
        const float g = pb.phase == Playback::FadingOut ? float(kSwitchFade - k) / kSwitchFade : float(k) / kSwitchFade;
        out[2 * i] *= g;
        out[2 * i + 1] *= g;
      }
      pb.rampLeft -= n;
    }
    pb.streamFrames += n;
    done += n;
    if (pb.phase == Playback::FadingOut && pb.rampLeft == 0) {
      switchBuild(pb);
      pb.phase = Playback::FadingIn;
      pb.rampLeft = kSwitchFade;
    } else if (pb.phase == Playback::FadingIn && pb.rampLeft == 0) {
      pb.phase = Playback::Steady;
    }
  }
}

// The song position of the sample now heard, in seconds.
double heardSeconds(Playback& pb) {
  const int32_t bytes = audioPlayPosition();
  const int64_t heard = bytes > 0 ? bytes / 4 : 0;
  audioLock();
  int64_t song = pb.startTarget;
  for (int i = pb.segmentCount - 1; i >= 0; --i) {
    if (pb.segments[i].streamFrame <= heard || i == 0) {
      song = pb.segments[i].songFrame + (heard > pb.segments[i].streamFrame ? heard - pb.segments[i].streamFrame : 0);
      break;
    }
  }
  audioUnlock();
  return double(song) / kRate;
}

// Bars and beats of the build that plays, for the status line.
std::vector<BeatPoint> gBeats;

// The timing of the loaded build; the feeder thread may load another at any time, hence the lock.
void takeBeats() {
  audioLock();
  const uint32_t count = playerBuildTimingTable();
  gBeats = songBeats(gPlayer.song, playerTimingTable(), count);
  audioUnlock();
}

// On a terminal the status line is redrawn in place; elsewhere (a file, a pipe) a plain line
// is written twice a second, and at once when the state or the message changes.
void showStatus(const char* state, const std::string& message) {
  static const bool terminal = isatty(1) != 0;
  static std::string lastState, lastMessage;
  static auto lastLine = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  const auto now = std::chrono::steady_clock::now();
  if (!terminal && now - lastLine < std::chrono::milliseconds(500) && state == lastState && message == lastMessage)
    return;
  lastLine = now;
  lastState = state;
  lastMessage = message;
  char meters[17];
  for (int c = 0; c < 16; ++c) {
    float l = 0.0f, r = 0.0f;
    playerGetLevel(c, l, r);
    meters[c] = meterChar(l, r);
  }
  meters[16] = 0;
  const double seconds = heardSeconds(gPlayback);
  const int minutes = int(seconds / 60.0);
  const std::string position = barBeatText(beatAt(gBeats, seconds * 1000.0));
  char line[128];
  std::snprintf(line, sizeof line, " %3d:%04.1f %6s  |%s|  %-8s", minutes, seconds - minutes * 60.0,
                position.c_str(), meters, state);
  std::string text = line;
  if (!message.empty()) text += "  " + message;
  if (!terminal) {
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
    return;
  }
  // On a terminal the line must not wrap, or the next redraw would not overwrite it.
  winsize ws{};
  if (ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 1 && text.size() >= ws.ws_col) text.resize(ws.ws_col - 1);
  std::printf("\r%s\033[K", text.c_str());
  std::fflush(stdout);
}

// True once a line (or any input that ends with Enter) has been typed; end of input only
// stops listening.
bool enterPressed(bool& inputOpen, int waitMs) {
  if (!inputOpen) {
    std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
    return false;
  }
  pollfd p{0, POLLIN, 0};
  if (poll(&p, 1, waitMs) <= 0) return false;
  char buf[256];
  ssize_t n = read(0, buf, sizeof buf);
  if (n <= 0) {
    inputOpen = false;
    return false;
  }
  for (ssize_t i = 0; i < n; ++i)
    if (buf[i] == '\n') return true;
  return false;
}

// What a file looked like when last seen: a save (in place or by rename) changes it.
struct FileStamp {
  bool exists = false;
  int64_t size = 0, mtimeNs = 0;
  uint64_t inode = 0;
  bool operator==(const FileStamp&) const = default;
};

FileStamp stampOf(const std::string& path) {
  FileStamp s;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return s;
  s.exists = true;
  s.size = st.st_size;
  s.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  s.inode = uint64_t(st.st_ino);
  return s;
}

void printAbove(const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  if (isatty(1)) std::printf("\r\033[K");
  std::fflush(stdout);
  for (const std::string& l : lines) std::fprintf(stderr, "%s\n", l.c_str());
}

int play(const CommandLine& args) {
  const std::string input = args.arguments()[0];
  const SongSources sources = songSourcesFrom(args);
  const bool watch = args.has("--watch");

  // The files whose saves a watch follows.
  std::vector<std::string> watched{input};
  if (hasSourceOptions(sources)) {
    std::string patchPath, error;
    if (!sources.patchPath.empty() && resolvePatchPath(sources.patchPath, patchPath, error)) watched.push_back(patchPath);
    if (!sources.settingsPath.empty()) watched.push_back(sources.settingsPath);
    if (!sources.lyricsPath.empty()) watched.push_back(sources.lyricsPath);
  }
  auto stamps = [&] {
    std::vector<FileStamp> s;
    for (const std::string& p : watched) s.push_back(stampOf(p));
    return s;
  };
  std::vector<FileStamp> seen = stamps();

  Playback& pb = gPlayback;
  std::vector<std::string> warnings, shownWarnings;
  std::string error;
  {
    LoadedSong song;
    if (!loadSongInput(input, sources, kRate, song, nullptr, warnings, error)) {
      for (const std::string& w : warnings) std::fprintf(stderr, "warning: %s\n", w.c_str());
      std::fprintf(stderr, "songtool play: %s\n", error.c_str());
      return 1;
    }
    pb.images[0] = std::move(song.bytes);
  }
  if (!startOption(args, pb.images[0].data(), kRate, pb.startMs)) return 1;
  for (const std::string& w : warnings) std::fprintf(stderr, "warning: %s\n", w.c_str());
  shownWarnings = warnings;

  gPlayer.meterMode = 1;  // mean-square meters after every initialisation
  playerLoad(pb.images[0].data(), kRate);
  startAt(pb, pb.startMs);
  if (!playerIsPlaying()) {
    if (gPlayer.ready.load() && pb.startMs > 0)
      std::fprintf(stderr, "songtool play: --start %d is past the end of the song\n", int(pb.startMs));
    else
      std::fprintf(stderr, "songtool play: '%s' was not accepted by the player\n", input.c_str());
    return 1;
  }
  if (!audioOpen(playCallback, 0, audioDefaultWindow())) {
    std::fprintf(stderr, "songtool play: no audio device could be opened\n");
    return 1;
  }
  takeBeats();
  std::printf("playing %s%s%s\n", input.c_str(), watch ? ", rebuilt on every save" : "",
              isatty(0) ? "; Enter stops" : "");

  bool inputOpen = true;
  std::string buildError;
  auto rebuiltAt = std::chrono::steady_clock::now() - kRebuiltShown;
  int switchesSeen = 0;
  auto changedAt = std::chrono::steady_clock::time_point::max();
  std::string rebuiltNote = "rebuilt";
  for (;;) {
    const bool playing = playerIsPlaying();
    if (!playing && !watch) break;
    if (pb.switches.load() != switchesSeen) {
      switchesSeen = pb.switches.load();
      rebuiltAt = std::chrono::steady_clock::now();
      takeBeats();
    }
    const auto now = std::chrono::steady_clock::now();
    const char* state = playing ? "playing" : "ended";
    std::string message = buildError;
    if (message.empty() && now - rebuiltAt < kRebuiltShown) message = rebuiltNote;
    showStatus(state, message);
    if (enterPressed(inputOpen, 50)) break;
    if (!watch) continue;

    // A change is built once the files have stayed the same for a moment (an editor may
    // write in several steps), and only once the last build has taken over.
    const std::vector<FileStamp> current = stamps();
    if (current != seen) {
      seen = current;
      changedAt = std::chrono::steady_clock::now();
      continue;
    }
    if (changedAt == std::chrono::steady_clock::time_point::max() ||
        std::chrono::steady_clock::now() - changedAt < std::chrono::milliseconds(150) ||
        pb.pending.load(std::memory_order_acquire) >= 0)
      continue;
    changedAt = std::chrono::steady_clock::time_point::max();
    LoadedSong song;
    warnings.clear();
    if (!loadSongInput(input, sources, kRate, song, nullptr, warnings, error)) {
      buildError = error;
      if (warnings != shownWarnings) printAbove(warnings);
      shownWarnings = warnings;
      continue;
    }
    buildError.clear();
    if (warnings != shownWarnings) {
      std::vector<std::string> lines;
      for (const std::string& w : warnings) lines.push_back("warning: " + w);
      printAbove(lines);
    }
    shownWarnings = warnings;
    const int active = pb.active.load(std::memory_order_acquire);
    if (song.bytes == pb.images[active] && playing) {
      rebuiltNote = "rebuilt, no change";
      rebuiltAt = std::chrono::steady_clock::now();
      continue;
    }
    rebuiltNote = "rebuilt";
    pb.images[1 - active] = std::move(song.bytes);
    pb.pending.store(1 - active, std::memory_order_release);
  }

  // A switch under way finishes first: its start would undo the fade.
  pb.closing.store(true, std::memory_order_release);
  for (bool busy = true; busy;) {
    audioLock();
    busy = pb.phase != Playback::Steady;
    audioUnlock();
    if (busy) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  playerFade(1000);
  while (gPlayer.transportState.load() != Stopped) {
    showStatus("fading", "");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // What was rendered last still has a buffer's length to play.
  for (int i = 0; i < 9; ++i) {
    showStatus("fading", "");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  showStatus("stopped", "");
  if (isatty(1)) std::printf("\n");
  audioClose();
  return 0;
}

}  // namespace

SONGTOOL_COMMAND(kSpec, play);
#endif
