#pragma once
// Stores a release as it downloads: the transfer thread copies each piece
// into a block, and a thread of this object's own hashes full blocks
// (BLAKE2b-512, when the signature is over the digest) and writes them to the
// release file while the transfer goes on. A few blocks in turn bound the
// memory, whatever the release's size; a transfer that outruns the disk
// waits for a free block.

#include <sodium.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "updater/minisign.hpp"
#include "updater/release_file.hpp"
#include "updater/update_error.hpp"

namespace mv::updater {

class ReleaseWriter {
 public:
  // Blocks in turn: one filling, the others waiting for or under the writer.
  static constexpr std::size_t kBlocks = 4;

  // Writes into `file`, which must outlive this object; hashes what it
  // writes when `hash` is true.
  ReleaseWriter(ReleaseFile& file, bool hash);
  // Stops the thread; what was not written is dropped.
  ~ReleaseWriter();
  ReleaseWriter(const ReleaseWriter&) = delete;
  ReleaseWriter& operator=(const ReleaseWriter&) = delete;

  // Copies `chunk` on. False once writing has failed (see finish()).
  bool append(std::span<const unsigned char> chunk);
  // Writes the rest and waits for the thread. Gives the digest of all that
  // was appended when hashing, or the first failure of the writing.
  std::expected<std::optional<minisign::FileDigest>, UpdateError> finish();

 private:
  bool hand_over();
  void run();
  void stop();

  ReleaseFile& file_;
  std::optional<crypto_generichash_state> hash_;  // the thread's own until it ends
  std::vector<unsigned char> filling_;            // the transfer thread's own

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<unsigned char>> full_;    // waiting for the thread
  std::vector<std::vector<unsigned char>> spare_;  // written, to be filled again
  bool closing_ = false;
  bool abandoned_ = false;
  std::optional<UpdateError> failure_;
  std::thread thread_;
};

}  // namespace mv::updater
