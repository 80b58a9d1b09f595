// The program's song block unpacked, with the image's check. Apart from the header checks,
// which the loader shares, so that in the self-unpacking player this is packed with the rest.
#include "shell/lzma_decode.h"
#include "shell/song_payload.h"

bool payloadUnpack(const PayloadView& view, uint8_t* image) {
  return image && lzmaDecode(view.packed, view.packedSize, image, view.imageSize) &&
         fnv1a32(image, view.imageSize) == view.imageHash;
}
