// Raw LZMA as a program packs its song and its player, through liblzma on the build machine.
#include "toolkit/lzma_pack.h"

#include <lzma.h>

bool lzmaEncode(const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
  lzma_options_lzma options;
  if (lzma_lzma_preset(&options, 9 | LZMA_PRESET_EXTREME)) return false;
  options.lc = 0;
  options.lp = 0;
  options.pb = 0;
  options.nice_len = 273;
  options.depth = 0;
  // A window as large as the image finds every match; the preset's 64 MiB would only cost memory.
  uint32_t dict = LZMA_DICT_SIZE_MIN;
  while (dict < in.size() && dict < (1u << 30)) dict <<= 1;
  options.dict_size = dict;
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_raw_encoder(&stream, filters) != LZMA_OK) return false;
  out.assign(in.size() + in.size() / 2 + 4096, 0);
  stream.next_in = in.data();
  stream.avail_in = in.size();
  stream.next_out = out.data();
  stream.avail_out = out.size();
  const lzma_ret r = lzma_code(&stream, LZMA_FINISH);
  out.resize(out.size() - stream.avail_out);
  lzma_end(&stream);
  return r == LZMA_STREAM_END;
}
