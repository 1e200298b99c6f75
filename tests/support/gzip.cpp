#include "support/gzip.hpp"

#include <zlib.h>

#include <stdexcept>

namespace test_support {

std::string gzip_of_zeros(std::size_t size) {
  z_stream stream{};
  // 16 above the window bits asks for the gzip wrapper; run-length coding is the
  // quickest for a run of zeros.
  if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 9, Z_RLE) != Z_OK) {
    throw std::runtime_error("cannot start gzip");
  }
  static const std::string zeros(1 << 20, '\0');
  std::string out;
  char buffer[1 << 16];
  std::size_t left = size;
  int flush = Z_NO_FLUSH;
  do {
    if (stream.avail_in == 0) {
      const std::size_t piece = std::min(left, zeros.size());
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
      stream.avail_in = static_cast<uInt>(piece);
      left -= piece;
      if (left == 0) flush = Z_FINISH;
    }
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    if (deflate(&stream, flush) == Z_STREAM_ERROR) {
      deflateEnd(&stream);
      throw std::runtime_error("gzip failed");
    }
    out.append(buffer, sizeof buffer - stream.avail_out);
  } while (flush != Z_FINISH || stream.avail_out == 0);
  deflateEnd(&stream);
  return out;
}

}  // namespace test_support
