#include "block_coder.h"

#include <lz4.h>
#include <lz4hc.h>
#include <zlib.h>

#include <algorithm>

#include "branch_filter.h"
#include "fast_plan.h"

namespace vadra {

namespace {

bool Decodes(uint8_t forms, uint8_t form) { return (forms >> form) & 1; }

}  // namespace

struct BlockCoder::Streams {
  LZ4_streamHC_t lz4{};
  z_stream deflate{};
  bool deflateReady = false;
  ~Streams() {
    if (deflateReady) deflateEnd(&deflate);
  }
};

BlockCoder::BlockCoder(uint8_t forms) : forms_(forms), streams_(std::make_unique<Streams>()) {
  if (Decodes(forms_, kFormDeflate) || Decodes(forms_, kFormDeflateFiltered)) {
    // Raw deflate (no header), the whole 32 KB window, zlib's best effort.
    streams_->deflateReady =
        deflateInit2(&streams_->deflate, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) == Z_OK;
  }
}

BlockCoder::~BlockCoder() = default;

bool BlockCoder::Deflate(std::span<const uint8_t> bytes, std::span<const uint8_t> history) {
  z_stream& z = streams_->deflate;
  if (deflateReset(&z) != Z_OK) return false;
  if (history.size() > kDeflateHistory) history = history.last(kDeflateHistory);
  if (!history.empty() && deflateSetDictionary(&z, history.data(), static_cast<uInt>(history.size())) != Z_OK) {
    return false;
  }
  out_.resize(deflateBound(&z, static_cast<uLong>(bytes.size())));
  z.next_in = const_cast<Bytef*>(bytes.data());
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = out_.data();
  z.avail_out = static_cast<uInt>(out_.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) return false;
  out_.resize(out_.size() - z.avail_out);
  return true;
}

void BlockCoder::Lz4(std::span<const uint8_t> bytes) {
  const int n = static_cast<int>(bytes.size());
  out_.resize(static_cast<size_t>(LZ4_compressBound(n)));
  const int packed = LZ4_compress_HC_extStateHC(&streams_->lz4, reinterpret_cast<const char*>(bytes.data()),
                                                reinterpret_cast<char*>(out_.data()), n,
                                                static_cast<int>(out_.size()), LZ4HC_CLEVEL_MAX);
  out_.resize(packed > 0 ? static_cast<size_t>(packed) : 0);
}

void BlockCoder::Fill(FastBlock& block, const uint8_t* raw, std::span<const uint8_t> history) {
  const std::span<const uint8_t> bytes(raw, block.count);
  block.form = kFormRaw;
  block.data.assign(bytes.begin(), bytes.end());
  const auto offer = [&](uint8_t form) {
    if (!out_.empty() && out_.size() < block.data.size()) {
      block.form = form;
      block.data = out_;
    }
  };
  if (streams_->deflateReady) {
    if (Decodes(forms_, kFormDeflate) && Deflate(bytes, history)) offer(kFormDeflate);
    if (Decodes(forms_, kFormDeflateFiltered)) {
      filtered_.assign(bytes.begin(), bytes.end());
      FilterBranches(filtered_, block.address);
      if (Deflate(filtered_, history)) offer(kFormDeflateFiltered);
    }
    return;  // LZ4 does not come close on any data that deflate leaves long
  }
  if (Decodes(forms_, kFormLz4)) {
    Lz4(bytes);
    offer(kFormLz4);
  }
}

}  // namespace vadra
