/*
 * Finds an embedded file by its key and unpacks its brotli stream into a new vector on every
 * request, without a cache. The search walks the entries in order, so the first of two equal keys
 * wins.
 */
#include "core/asset_table.hpp"

#include <algorithm>

#include <brotli/decode.h>

namespace mv {
namespace {

constexpr std::size_t kPiece = 4096;

std::optional<std::vector<unsigned char>> brotli_decompress(std::span<const unsigned char> in) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  std::vector<unsigned char> out;
  out.reserve(in.size());
  unsigned char piece[kPiece];
  std::size_t consumed = 0;
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT;
  // Each round offers up to kPiece bytes of input and an empty output piece. When the decoder
  // needs more output space the loop just goes round again, even if no input is left. A 5000-byte
  // stream is offered as 4096 bytes and, once those are consumed, the other 904.
  while (true) {
    std::size_t avail_in = std::min(kPiece, in.size() - consumed);
    const std::uint8_t* next_in = in.data() + consumed;
    std::size_t avail_out = kPiece;
    std::uint8_t* next_out = piece;
    result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    consumed = static_cast<std::size_t>(next_in - in.data());
    out.insert(out.end(), piece, piece + (kPiece - avail_out));
    if (result == BROTLI_DECODER_RESULT_SUCCESS || result == BROTLI_DECODER_RESULT_ERROR) break;
    // Input exhausted while the stream still wants more: it is truncated.
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT && consumed == in.size()) break;
  }
  // Both breaks lead here, so the decoder is freed before the result is judged and partial output
  // dropped.
  BrotliDecoderDestroyInstance(state);
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::vector<unsigned char>> AssetTable::get_asset(std::string_view key) const {
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == key; });
  if (it == entries_.end()) return std::nullopt;
  return brotli_decompress(it->compressed);
}

std::vector<CspHash> AssetTable::csp_hashes(std::string_view) const { return {}; }

}  // namespace mv
