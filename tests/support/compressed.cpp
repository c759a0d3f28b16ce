/*
 * Compresses a whole buffer with zlib in a single deflate call and returns the bytes in either the
 * zlib wrapper or the gzip wrapper. The two public functions differ only in the windowBits they
 * pass to the shared helper.
 */
#include "support/compressed.h"

#include <zlib.h>

#include <stdexcept>

namespace quillmoss::testsupport {
namespace {

// windowBits 15 writes the zlib format, 15 + 16 the gzip one.
std::string compressedWith(std::string_view bytes, int windowBits) {
    // memLevel 9 asks zlib for the most compression memory, alongside Z_BEST_COMPRESSION. Any init
    // or finish failure throws, so a test never receives a partial body.
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2 failed");
    }
    // deflateBound gives the largest output this input size can produce, so one Z_FINISH call has
    // room to finish the stream. The string is then cut to total_out.
    std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
    return out;
}

}  // namespace

std::string gzipped(std::string_view bytes) { return compressedWith(bytes, 15 + 16); }

std::string deflated(std::string_view bytes) { return compressedWith(bytes, 15); }

}  // namespace quillmoss::testsupport
