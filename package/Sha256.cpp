// FIPS 180-4 SHA-256, small enough to carry rather than tie the package to a crypto library.
#include "package/Sha256.h"

#include "platform/Exception.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace narvo {

namespace {

// The round constants, one per round: round i of Compress adds K[i] into t1, so the table needs
// exactly 64 entries.
constexpr std::array<uint32_t, 64> K = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// Rotate right by n bits; n must lie in 1..31, since a shift by 32 is undefined for uint32_t, and
// every caller here passes 2 to 25.
constexpr uint32_t Rotr(uint32_t x, int n) {
  return (x >> n) | (x << (32 - n));
}

// Streaming state: Update any number of times, then HexDigest once, because HexDigest appends the
// padding through Update and so ends the object's use.
class TSha256 {
public:
  void Update(const unsigned char* data, size_t len) {
    total_ += len;
    while (len > 0) {
      // Copies only what fits in the block. With fill_ = 60 and len = 10, it copies 4 bytes,
      // compresses, then puts the other 6 into a fresh block.
      const size_t n = std::min(len, block_.size() - fill_);
      std::memcpy(block_.data() + fill_, data, n);
      fill_ += n;
      data += n;
      len -= n;
      if (fill_ == block_.size()) {
        Compress();
        fill_ = 0;
      }
    }
  }

  std::string HexDigest() {
    // Taken before padding, because the padding's own Update calls also raise total_. For "abc",
    // bits = 24.
    const uint64_t bits = total_ * 8;
    const unsigned char one = 0x80, zero = 0;
    Update(&one, 1);
    // Zeros until 56 bytes are filled, leaving room for the 8-byte length. For 60 bytes of input,
    // 0x80 lands at index 60, the zeros run to 64, Compress runs, and 56 more zeros follow in the
    // next block.
    while (fill_ != 56) {
      Update(&zero, 1);
    }
    unsigned char length[8];
    for (int i = 0; i < 8; ++i) {
      // Big-endian order: byte 0 holds the highest bits, so 24 bits ends in 0x18.
      length[i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
    }
    // Fills the block to 64 bytes, so the last Compress runs inside this call.
    Update(length, 8);
    static const char* digits = "0123456789abcdef";
    std::string hex;
    // Each of the 8 words gives 8 digits, most significant nibble first, for 64 characters.
    for (uint32_t word : h_) {
      for (int shift = 28; shift >= 0; shift -= 4) {
        hex.push_back(digits[(word >> shift) & 0xf]);
      }
    }
    return hex;
  }

private:
  void Compress() {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i) {
      // The block's bytes read as 16 big-endian words.
      w[i] = uint32_t(block_[4 * i]) << 24 | uint32_t(block_[4 * i + 1]) << 16 |
             uint32_t(block_[4 * i + 2]) << 8 | uint32_t(block_[4 * i + 3]);
    }
    for (int i = 16; i < 64; ++i) {
      const uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4], f = h_[5], g = h_[6], h = h_[7];
    // Sums wrap modulo 2^32, as the algorithm requires of unsigned arithmetic.
    for (int i = 0; i < 64; ++i) {
      const uint32_t S1 = Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25);
      const uint32_t ch = (e & f) ^ (~e & g);
      const uint32_t t1 = h + S1 + ch + K[static_cast<size_t>(i)] + w[i];
      const uint32_t S0 = Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22);
      const uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
      const uint32_t t2 = S0 + maj;
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    // Adding the block's result into the state chains it to the next block.
    h_[0] += a;
    h_[1] += b;
    h_[2] += c;
    h_[3] += d;
    h_[4] += e;
    h_[5] += f;
    h_[6] += g;
    h_[7] += h;
  }

  std::array<uint32_t, 8> h_ = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::array<unsigned char, 64> block_{};
  // Bytes waiting in block_, from 0 to 63 between calls.
  size_t fill_ = 0;
  uint64_t total_ = 0;
};

} // namespace

std::string Sha256Hex(std::string_view data) {
  TSha256 sha;
  // With size 0 the loop in Update never runs, and only padding is hashed.
  sha.Update(reinterpret_cast<const unsigned char*>(data.data()), data.size());
  return sha.HexDigest();
}

std::string Sha256FileHex(const std::string& fileName) {
  std::FILE* f = std::fopen(fileName.c_str(), "rb");
  if (!f) {
    // Saved at once, before building the message can change errno.
    const int err = errno;
    throw EInOutError("Cannot open file \"" + fileName + "\": " + std::strerror(err), err);
  }
  TSha256 sha;
  unsigned char buf[65536];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    sha.Update(buf, n);
  }
  // Checked before fclose, after which the stream cannot be queried. The file is closed on both
  // paths.
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) {
    throw EInOutError("Cannot read file \"" + fileName + "\"", EIO);
  }
  return sha.HexDigest();
}

} // namespace narvo
