#pragma once
// TSendQueue: the bytes a connection has been asked to send and the system has not taken yet, in
// order. The socket appends to its back and hands its front to the system as room allows.

#include <cstddef>
#include <string>
#include <string_view>

class TSendQueue {
 public:
  bool Empty() const { return head_ == bytes_.size(); }
  // The unsent bytes, front first; valid until the next change.
  std::string_view Unsent() const { return std::string_view(bytes_).substr(head_); }

  void Append(const void* Data, std::size_t Len);
  // Drops Count bytes from the front: the system has taken them.
  void Consume(std::size_t Count);

 private:
  // Unsent bytes are bytes_[head_..]. Moving them to the front after every partial send would
  // copy a large queue again and again, so the sent bytes before them are dropped only once they
  // are many and make up at least half of the buffer.
  std::string bytes_;
  std::size_t head_ = 0;
};
