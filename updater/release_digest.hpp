#pragma once
// The BLAKE2b-512 digest of a release, computed on a thread of its own while
// the release downloads, so that checking a signature over the digest costs
// almost nothing once the last byte has arrived.

#include <sodium.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "updater/minisign.hpp"
#include "updater/release_bytes.hpp"

namespace mv::updater {

class ReleaseDigest {
 public:
  // Hashes `bytes` as it grows; `bytes` must outlive this object.
  explicit ReleaseDigest(const ReleaseBytes& bytes);
  // Stops the thread without a result (a failed download).
  ~ReleaseDigest();
  ReleaseDigest(const ReleaseDigest&) = delete;
  ReleaseDigest& operator=(const ReleaseDigest&) = delete;

  // Appends `chunk` to the buffer. Growth moves the buffer, so it waits for
  // the slice being hashed; plain appends write past what is hashed and run
  // alongside. The caller appends nowhere else while this object lives.
  bool append(ReleaseBytes& bytes, std::span<const unsigned char> chunk, std::optional<std::uint64_t> expected_total);

  // Hashes what is left and gives the digest of the whole buffer.
  minisign::FileDigest finish();

 private:
  void run();
  void stop();

  const ReleaseBytes& bytes_;
  crypto_generichash_state state_;
  std::size_t hashed_ = 0;  // the worker's own

  std::shared_mutex buffer_mutex_;  // shared while hashing, exclusive while the buffer moves
  std::mutex mutex_;
  std::condition_variable wake_;
  std::size_t available_ = 0;  // bytes appended and safe to read
  bool finishing_ = false;
  std::atomic<bool> abandoned_ = false;
  std::thread worker_;
};

}  // namespace mv::updater
