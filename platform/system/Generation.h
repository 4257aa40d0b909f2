#pragma once
// TGeneration: lets code that calls out to a handler tell, once the handler returns, whether the
// thing it was working on is still there and still the same one.
//
// A handler may end what called it: reset the parser that is feeding it, close or reconnect the
// session whose bytes are being delivered, even destroy the socket whose notification is running.
// The owner of such a thing holds a TGeneration and calls Advance() whenever the thing ends or
// starts over. The caller takes a TWatch before it calls out and asks Unchanged() afterwards; the
// answer is false once the generation has advanced or its owner has been destroyed, and then the
// caller stops touching what it was working on.

#include <cstdint>
#include <memory>

class TGeneration {
 public:
  class TWatch {
   public:
    // True while the owner lives and has not advanced since this watch was taken.
    bool Unchanged() const { return !life_.expired() && *count_ == seen_; }

   private:
    friend class TGeneration;
    explicit TWatch(const std::shared_ptr<std::uint64_t>& Count)
        : life_(Count), count_(Count.get()), seen_(*Count) {}

    std::weak_ptr<std::uint64_t> life_;
    const std::uint64_t* count_;  // read only while life_ says the owner still exists
    std::uint64_t seen_;
  };

  TGeneration() = default;
  // A copy is a thing of its own: it starts a count of its own, which watches on the original
  // never see.
  TGeneration(const TGeneration&) : TGeneration() {}
  TGeneration& operator=(const TGeneration&) {
    Advance();
    return *this;
  }

  // Marks the end of what the current watches were taken on.
  void Advance() { ++*count_; }
  TWatch Watch() const { return TWatch(count_); }

 private:
  std::shared_ptr<std::uint64_t> count_ = std::make_shared<std::uint64_t>(0);
};
