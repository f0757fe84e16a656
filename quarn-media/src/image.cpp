/*
 * Checks, resizes and encodes BGRA pictures stored as packed rows of four bytes a pixel, and words
 * the capture errors. new_opaque accepts a buffer only if it matches its size, resize_bgra blends
 * four source pixels for each target pixel through tables of Taps, and encode_capture writes an
 * RGB PNG. The encoder splits the rows into Bands that deflate_band compresses on several threads;
 * these share only the source picture, which they read, and each fills its own Band.
 */
#include "quarn/media/image.hpp"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include <fmt/format.h>

namespace quarn::media {
namespace {

// Past this pixel count the byte count of a picture would not fit 64 bits.
constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 62;

struct CaptureErrorText {
  std::string operator()(const CaptureError::BufferSize& e) const {
    return fmt::format("a {}\u00D7{} BGRA image needs {} bytes, got {}", e.width, e.height,
                       e.needed, e.got);
  }
  std::string operator()(const CaptureError::TooLarge& e) const {
    return fmt::format("a {}\u00D7{} image is too large to address", e.width, e.height);
  }
  std::string operator()(const CaptureError::EmptyRect&) const {
    return "the capture rect is empty";
  }
  std::string operator()(const CaptureError::Black&) const {
    return "the captured pixels are uniformly black";
  }
  std::string operator()(const CaptureError::Os& e) const { return e.error.display(); }
};

// Where one destination column or row samples the source: the two source
// indices (already multiplied by the step) and the weight of the second.
struct Tap {
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  std::uint32_t weight = 0;  // 0..256
};

// Both lengths must be at least 1, as resize_bgra ensures: source - 1 would wrap and target
// divides. Going from 4 to 2 samples, the first target sits at 2 * 0.5 - 0.5 = 0.5, so it takes
// samples 0 and 1 with weight 128.
std::vector<Tap> sample_taps(std::uint32_t source, std::uint32_t target, std::uint32_t step) {
  std::vector<Tap> taps(target);
  const double ratio = static_cast<double>(source) / static_cast<double>(target);
  const double last = static_cast<double>(source - 1);
  for (std::uint32_t i = 0; i < target; ++i) {
    // The halves line up pixel centres rather than left edges, which would shift the picture.
    const double position = ratio * (static_cast<double>(i) + 0.5) - 0.5;
    // Enlarging puts the outer centres outside the source: from 2 to 4 samples the positions run
    // from -0.25 to 1.25 and are held to 0 and 1.
    const double clamped = std::min(std::max(position, 0.0), last);
    const auto first = static_cast<std::uint32_t>(std::floor(clamped));
    const std::uint32_t second = std::min(first + 1, source - 1);
    // Rounding can give the full 256, in which case the first sample counts for nothing.
    const auto weight = static_cast<std::uint32_t>(std::round((clamped - first) * 256.0));
    taps[i] = {first * step, second * step, weight};
  }
  return taps;
}

// The PNG file is written here around zlib: a full-HD screen takes most of
// its encoding time in deflate, so horizontal bands of rows are deflated in
// parallel, each as its own raw stream ended on a byte boundary (the last one
// finished), which together form one valid zlib stream; the checksums are
// combined. Rows use filter 0 (none) and the fastest level: screens repeat
// themselves, so the file stays small all the same.
constexpr std::size_t kPixelsPerBand = 256 * 1024;
// Limits the bands aimed for; the byte limit on a band in encode_capture can still lead to more.
constexpr unsigned kMaxBands = 8;

// The first three fields are set before the work starts; deflate_band fills in the rest, which is
// read only once the workers are joined.
struct Band {
  std::uint32_t first_row = 0;
  std::uint32_t rows = 0;
  bool last = false;
  std::vector<std::uint8_t> deflated;
  uLong adler = 0;
  std::size_t raw_length = 0;
  bool ok = false;
};

// Builds the band's uncompressed PNG rows, checksums them and compresses them. On a failure ok
// stays false, which encode_capture checks.
void deflate_band(const BgraImage& image, Band& band) {
  const std::size_t row_length = std::size_t{image.width} * 3 + 1;
  std::vector<std::uint8_t> raw(row_length * band.rows);
  const std::uint8_t* source = image.data.data() + std::size_t{band.first_row} * image.width * 4;
  std::uint8_t* out = raw.data();
  for (std::uint32_t row = 0; row < band.rows; ++row) {
    *out++ = 0;  // filter: none
    for (std::uint32_t x = 0; x < image.width; ++x, source += 4, out += 3) {
      // PNG wants red first, so blue and red change places, and alpha is dropped.
      out[0] = source[2];
      out[1] = source[1];
      out[2] = source[0];
    }
  }
  band.raw_length = raw.size();
  band.adler = adler32(adler32(0, nullptr, 0), raw.data(), static_cast<uInt>(raw.size()));
  z_stream stream{};
  // Negative window bits ask for raw deflate data without header or checksum, because
  // encode_capture writes one of each around the joined bands.
  if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
  // The bound is meant for a stream that is finished; the extra bytes leave room for the empty
  // block a sync flush adds.
  band.deflated.resize(deflateBound(&stream, raw.size()) + 16);
  stream.next_in = raw.data();
  stream.avail_in = static_cast<uInt>(raw.size());
  stream.next_out = band.deflated.data();
  stream.avail_out = static_cast<uInt>(band.deflated.size());
  const int result = deflate(&stream, band.last ? Z_FINISH : Z_SYNC_FLUSH);
  // A finished stream reports its end, whereas a flushed one only reports Z_OK and must also have
  // taken in its whole input.
  band.ok = band.last ? result == Z_STREAM_END : (result == Z_OK && stream.avail_in == 0);
  band.deflated.resize(stream.total_out);
  deflateEnd(&stream);
}

// Most significant byte first, as PNG and the zlib checksum need: 1920 becomes 00 00 07 80.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The length counts the data alone, while the checksum covers the type and the data, so start is
// taken after the length is written. The type's closing null is not copied.
void put_chunk(std::vector<std::uint8_t>& out, const char (&type)[5],
               const std::vector<std::uint8_t>& data) {
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put_u32(out, static_cast<std::uint32_t>(
                   crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

}  // namespace

CaptureError::CaptureError(Variant variant) : value_(std::move(variant)) {}
CaptureError::CaptureError(OsError error) : value_(Os{std::move(error)}) {}
CaptureError::CaptureError(const CaptureError& other) = default;
CaptureError::CaptureError(CaptureError&& other) noexcept = default;
CaptureError& CaptureError::operator=(const CaptureError& other) = default;
CaptureError& CaptureError::operator=(CaptureError&& other) noexcept = default;
CaptureError::~CaptureError() = default;
bool CaptureError::operator==(const CaptureError& other) const = default;

std::string CaptureError::display() const {
  return std::visit(CaptureErrorText{}, value_);
}

Result<BgraImage, CaptureError> new_opaque(std::uint32_t width, std::uint32_t height,
                                           std::vector<std::uint8_t> data) {
  const std::uint64_t pixels = std::uint64_t{width} * height;
  // Below this limit, multiplying by four fits 64 bits, so the size comparison that follows cannot
  // be fooled by a wrapped value.
  if (pixels >= kMaxPixels) return fail(CaptureError(CaptureError::TooLarge{width, height}));
  const std::uint64_t needed = pixels * 4;
  if (data.size() != needed) {
    return fail(CaptureError(CaptureError::BufferSize{width, height, needed, data.size()}));
  }
  for (std::size_t alpha = 3; alpha < data.size(); alpha += 4) data[alpha] = 255;
  return BgraImage{std::move(data), width, height};
}

// A zero side, or a target too large to address, gives an empty picture and no error. The source
// buffer must really hold width * height * 4 bytes, as that is not checked here.
BgraImage resize_bgra(const BgraImage& image, std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0 || image.width == 0 || image.height == 0 ||
      std::uint64_t{width} * height >= kMaxPixels) {
    return {};
  }
  // Tap indices become byte offsets: a column step is one pixel, a row step one whole source row.
  const std::vector<Tap> columns = sample_taps(image.width, width, 4);
  const std::vector<Tap> rows = sample_taps(image.height, height, image.width * 4);
  std::vector<std::uint8_t> out(std::size_t{width} * height * 4);
  const std::uint8_t* source = image.data.data();
  std::uint8_t* target = out.data();
  for (const Tap& row : rows) {
    const std::uint8_t* top = source + row.first;
    const std::uint8_t* bottom = source + row.second;
    const std::uint32_t wy = row.weight;
    for (const Tap& column : columns) {
      const std::uint32_t wx = column.weight;
      // The four weights add up to 65536. With wx 128 and wy 64 they are 24576, 24576, 8192 and
      // 8192.
      const std::uint32_t w00 = (256 - wx) * (256 - wy);
      const std::uint32_t w10 = wx * (256 - wy);
      const std::uint32_t w01 = (256 - wx) * wy;
      const std::uint32_t w11 = wx * wy;
      const std::uint8_t* p00 = top + column.first;
      const std::uint8_t* p10 = top + column.second;
      const std::uint8_t* p01 = bottom + column.first;
      const std::uint8_t* p11 = bottom + column.second;
      for (int byte = 0; byte < 4; ++byte) {
        // Adding half of 65536 before the shift rounds to nearest. The largest sum, 255 * 65536 +
        // 32768, fits 32 bits.
        target[byte] = static_cast<std::uint8_t>(
            (w00 * p00[byte] + w10 * p10[byte] + w01 * p01[byte] + w11 * p11[byte] + 0x8000) >> 16);
      }
      target += 4;
    }
  }
  return BgraImage{std::move(out), width, height};
}

Result<std::vector<std::uint8_t>, BaseError> encode_capture(const BgraImage& image) {
  if (image.width == 0 || image.height == 0) {
    return fail(BaseError("a PNG picture needs at least one pixel"));
  }
  if (image.data.size() != std::uint64_t{image.width} * image.height * 4) {
    return fail(BaseError("the picture's buffer does not match its size"));
  }
  // One band's raw rows must fit zlib's 32-bit counts.
  const std::uint64_t row_length = std::uint64_t{image.width} * 3 + 1;
  const std::uint64_t pixels = std::uint64_t{image.width} * image.height;
  // A 1920 by 1080 picture has 2073600 pixels and so aims for 7 bands; with enough processors that
  // makes 155 rows a band and 150 in the last.
  std::uint64_t wanted = std::max<std::uint64_t>(1, pixels / kPixelsPerBand);
  // hardware_concurrency may return 0 when it does not know, hence the floor of 1. No more bands
  // than rows are asked for.
  wanted = std::min<std::uint64_t>(
      {wanted, std::max(1u, std::thread::hardware_concurrency()), kMaxBands, image.height});
  std::uint32_t rows_per_band = static_cast<std::uint32_t>((image.height + wanted - 1) / wanted);
  // At least one row is kept, since a step of zero would never end the loop below.
  rows_per_band = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(rows_per_band, std::max<std::uint64_t>(1, 0x3FFFFFFFu / row_length)));
  std::vector<Band> bands;
  for (std::uint32_t first = 0; first < image.height; first += rows_per_band) {
    Band band;
    band.first_row = first;
    band.rows = std::min(rows_per_band, image.height - first);
    bands.push_back(std::move(band));
  }
  // Must be set before the workers start: it decides which band closes the deflate stream.
  bands.back().last = true;
  {
    // The workers hold references into bands, so the vector must not grow from here on. The first
    // band is compressed on the calling thread.
    std::vector<std::jthread> workers;
    for (std::size_t i = 1; i < bands.size(); ++i) {
      workers.emplace_back([&image, &band = bands[i]] { deflate_band(image, band); });
    }
    deflate_band(image, bands.front());
  }  // the workers are joined here

  std::vector<std::uint8_t> idat = {0x78, 0x01};  // zlib header: deflate, fastest
  uLong adler = adler32(0, nullptr, 0);
  // Goes from top to bottom whichever worker ended first, as both the data and the combined
  // checksum depend on the order.
  for (const Band& band : bands) {
    if (!band.ok) return fail(BaseError("the PNG encoder could not compress the picture"));
    idat.insert(idat.end(), band.deflated.begin(), band.deflated.end());
    adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(band.raw_length));
  }
  put_u32(idat, static_cast<std::uint32_t>(adler));
  // A PNG chunk length may not exceed 2^31 - 1.
  if (idat.size() > 0x7FFFFFFFu) return fail(BaseError("the picture is too large for a PNG file"));

  std::vector<std::uint8_t> header;
  put_u32(header, image.width);
  put_u32(header, image.height);
  header.insert(header.end(),
                {8, 2, 0, 0, 0});  // 8-bit RGB, deflate, no filter method, no interlace
  std::vector<std::uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // Besides the data, the file needs 57 bytes for the signature and the chunk framing, so 64
  // avoids a reallocation.
  file.reserve(idat.size() + 64);
  put_chunk(file, "IHDR", header);
  put_chunk(file, "IDAT", idat);
  put_chunk(file, "IEND", {});
  return file;
}

}  // namespace quarn::media
