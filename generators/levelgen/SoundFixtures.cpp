/*
 * Synthesises a mono sine and encodes it in memory as a complete Ogg Vorbis stream. Samples pass
 * through libvorbis analysis into packets, the Ogg stream gathers these into pages, and TakePages
 * appends the pages to the returned string.
 */
#include "generators/levelgen/SoundFixtures.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace sndtest {

namespace {
void TakePages(ogg_stream_state& os, std::string& out, bool flush) {
  ogg_page page;
  // Pageout yields a page only once enough data has gathered; flush also forces out a partly
  // filled one.
  while (flush ? ogg_stream_flush(&os, &page) : ogg_stream_pageout(&os, &page)) {
    out.append(reinterpret_cast<const char*>(page.header), size_t(page.header_len));
    out.append(reinterpret_cast<const char*>(page.body), size_t(page.body_len));
  }
}
}  // namespace

std::string EncodeOggSine(double hz, double seconds) {
  const int rate = 44100;
  vorbis_info vi;
  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, 1, rate, 0.1f) != 0) return std::string();
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 1234);
  ogg_packet header, comments, codebooks;
  vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &comments);
  ogg_stream_packetin(&os, &codebooks);
  std::string out;
  // Vorbis audio must begin on a fresh page, so the three header packets are flushed first.
  TakePages(os, out, true);

  const int total = int(seconds * rate);
  int done = 0;
  bool eos = false;
  bool finished = false;
  while (!eos) {
    // Half a second is 22050 samples: 21 blocks of 1024, then one of 546.
    int n = std::min(1024, total - done);
    if (n > 0) {
      float** buf = vorbis_analysis_buffer(&vd, n);
      for (int i = 0; i < n; ++i) buf[0][i] = float(0.5 * std::sin(2.0 * M_PI * hz * (done + i) / rate));
      vorbis_analysis_wrote(&vd, n);
      done += n;
    } else if (!finished) {
      // Without this the encoder never marks a last packet, and the outer loop would not end.
      vorbis_analysis_wrote(&vd, 0);  // end of the stream
      finished = true;
    }
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet op;
      while (vorbis_bitrate_flushpacket(&vd, &op)) {
        ogg_stream_packetin(&os, &op);
        TakePages(os, out, false);
        if (op.e_o_s) eos = true;
      }
    }
  }
  TakePages(os, out, true);
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

}  // namespace sndtest
