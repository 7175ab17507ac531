/*
 * Moves downloaded bytes from the transfer thread to a writing thread through a fixed set of
 * blocks. append() fills a block and hand_over() queues it in full_; run() hashes and writes it,
 * then returns it to spare_. The two queues, the flags and failure_ are shared under mutex_, and
 * changed_ wakes whichever side is waiting. finish() comes after the last append(), since it
 * queues the partly filled block and ends the thread.
 */
#include "updater/release_writer.hpp"

#include <cstdlib>
#include <utility>

namespace mv::updater {

ReleaseWriter::ReleaseWriter(ReleaseFile& file, bool hash) : file_(file) {
  if (hash) {
    if (sodium_init() < 0) std::abort();
    hash_.emplace();
    crypto_generichash_init(&*hash_, nullptr, 0, minisign::kDigestSize);
  }
  filling_.reserve(ReleaseFile::kBlockSize);
  for (std::size_t i = 1; i < kBlocks; ++i) {
    spare_.emplace_back();
    spare_.back().reserve(ReleaseFile::kBlockSize);
  }
  // Started last, because run() uses the hash state and the blocks set up above.
  thread_ = std::thread([this] { run(); });
}

ReleaseWriter::~ReleaseWriter() {
  {
    std::lock_guard lock(mutex_);
    abandoned_ = true;
  }
  stop();
  if (hash_) sodium_memzero(&*hash_, sizeof *hash_);
}

void ReleaseWriter::stop() {
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool ReleaseWriter::append(std::span<const unsigned char> chunk) {
  while (!chunk.empty()) {
    const std::size_t n = std::min(chunk.size(), ReleaseFile::kBlockSize - filling_.size());
    filling_.insert(filling_.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
    chunk = chunk.subspan(n);
    if (filling_.size() == ReleaseFile::kBlockSize && !hand_over()) return false;
  }
  std::lock_guard lock(mutex_);
  return !failure_;
}

// Queues the filled block and takes a spare one, waiting while the thread
// holds them all.
bool ReleaseWriter::hand_over() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return failure_ || !spare_.empty(); });
  if (failure_) return false;
  full_.push_back(std::exchange(filling_, std::move(spare_.back())));
  spare_.pop_back();
  changed_.notify_all();
  return true;
}

void ReleaseWriter::run() {
  for (;;) {
    std::vector<unsigned char> block;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return abandoned_ || closing_ || !full_.empty(); });
      // closing_ alone does not end the loop, so blocks still queued at finish() are written
      // first; after a failure they are dropped.
      if (abandoned_ || failure_ || full_.empty()) return;
      block = std::move(full_.front());
      full_.pop_front();
    }
    // Hashing and writing run without the lock, so append() can go on filling meanwhile.
    if (hash_) crypto_generichash_update(&*hash_, block.data(), block.size());
    auto written = file_.append(block);
    block.clear();
    std::lock_guard lock(mutex_);
    if (!written) failure_ = std::move(written.error());
    spare_.push_back(std::move(block));
    changed_.notify_all();
  }
}

std::expected<std::optional<minisign::FileDigest>, UpdateError> ReleaseWriter::finish() {
  if (!filling_.empty()) {
    std::lock_guard lock(mutex_);
    full_.push_back(std::move(filling_));
  }
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  stop();
  // Read without the lock, as the thread has been joined.
  if (failure_) return std::unexpected(*failure_);
  if (!hash_) return std::nullopt;
  minisign::FileDigest digest;
  crypto_generichash_final(&*hash_, digest.data(), digest.size());
  return digest;
}

}  // namespace mv::updater
