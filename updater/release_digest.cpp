/*
 * Hashes a growing buffer on a worker thread while the caller appends to it. append publishes the
 * new size under mutex_ and wakes the worker, which hashes up to that size and waits again. finish
 * lets it work off the rest before the digest is taken, while destruction makes it quit early.
 */
#include "updater/release_digest.hpp"

#include <algorithm>
#include <cstdlib>

namespace mv::updater {
namespace {
// Small enough that a growing buffer never waits long for the hasher.
constexpr std::size_t kSlice = 256 * 1024;
}  // namespace

ReleaseDigest::ReleaseDigest(const ReleaseBytes& bytes) : bytes_(bytes) {
  if (sodium_init() < 0) std::abort();
  crypto_generichash_init(&state_, nullptr, 0, minisign::kDigestSize);
  // Started last, since run uses the state initialised above.
  worker_ = std::thread([this] { run(); });
}

ReleaseDigest::~ReleaseDigest() {
  {
    std::lock_guard lock(mutex_);
    abandoned_ = true;
  }
  stop();
  sodium_memzero(&state_, sizeof state_);
}

void ReleaseDigest::stop() {
  wake_.notify_one();
  if (worker_.joinable()) worker_.join();
}

bool ReleaseDigest::append(ReleaseBytes& bytes, std::span<const unsigned char> chunk,
                           std::optional<std::uint64_t> expected_total) {
  bool appended;
  if (bytes.size() + chunk.size() > bytes.capacity()) {
    std::unique_lock hold(buffer_mutex_);
    appended = bytes.append(chunk, expected_total);
  } else {
    appended = bytes.append(chunk, expected_total);
  }
  if (appended) {
    std::lock_guard lock(mutex_);
    available_ = bytes.size();
  }
  wake_.notify_one();
  return appended;
}

void ReleaseDigest::run() {
  for (;;) {
    std::size_t end;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return abandoned_ || finishing_ || available_ > hashed_; });
      if (abandoned_ || (finishing_ && available_ == hashed_)) return;
      end = available_;
    }
    while (hashed_ < end && !abandoned_) {
      // The lock is let go between slices to let a growing buffer in: 600 KiB are hashed as 256,
      // 256 and 88 KiB.
      std::shared_lock hold(buffer_mutex_);
      const std::size_t n = std::min(end - hashed_, kSlice);
      crypto_generichash_update(&state_, bytes_.data() + hashed_, n);
      hashed_ += n;
    }
  }
}

minisign::FileDigest ReleaseDigest::finish() {
  {
    std::lock_guard lock(mutex_);
    finishing_ = true;
  }
  // Joining the worker hands state_ over to this thread, so the final step needs no lock. That
  // step uses the state up: call finish once, after the last append.
  stop();
  minisign::FileDigest digest;
  crypto_generichash_final(&state_, digest.data(), digest.size());
  return digest;
}

}  // namespace mv::updater
