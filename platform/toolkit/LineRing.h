#pragma once
// TLineRing: lines in order, first to last, in a ring of strings. A log that keeps its newest
// lines drops its first line and adds a last one for every line that comes: here that moves an
// index and copies the new line into the buffer of the line dropped, so a full log that scrolls on
// allocates nothing and moves no other line.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TLineRing {
 public:
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  const std::string& operator[](std::size_t Index) const { return slots_[Slot(Index)]; }

  void PushBack(std::string_view Line) {
    if (count_ == slots_.size()) {
      Grow();
    }
    Store(slots_[Slot(count_)], Line);
    ++count_;
  }

  // PopFront and PushBack in one, as a full log scrolls on: the first line's buffer takes Line.
  // The ring is first fitted to its lines, once, so that the first slot follows the last.
  void RollOver(std::string_view Line) {
    if (count_ != slots_.size()) {
      Fit();
    }
    Store(slots_[first_], Line);
    first_ = Slot(1);
  }

  // The dropped line's buffer goes where the next line will be added.
  void PopFront() {
    std::swap(slots_[first_], slots_[Slot(count_)]);
    first_ = Slot(1);
    --count_;
  }

  void Erase(std::size_t Index) {
    for (std::size_t i = Index; i + 1 < count_; ++i) {
      std::swap(slots_[Slot(i)], slots_[Slot(i + 1)]);
    }
    --count_;
  }

  // Drops every line and gives their buffers back.
  void Clear() {
    slots_ = {};
    first_ = 0;
    count_ = 0;
  }

 private:
  // A buffer far larger than the line is given back rather than kept: after a flood of long lines
  // a flood of short ones would otherwise write each line to a page of its own.
  static void Store(std::string& Slot, std::string_view Line) {
    constexpr std::size_t kSlack = 64;
    if (Slot.capacity() > 2 * Line.size() + kSlack) {
      Slot = std::string(Line);
      return;
    }
    // A resize within the buffer and a copy: assign's general path costs more than a short line.
    Slot.resize(Line.size());
    if (!Line.empty()) {
      std::memcpy(Slot.data(), Line.data(), Line.size());
    }
  }

  std::size_t Slot(std::size_t Index) const {
    const std::size_t slot = first_ + Index;
    return slot < slots_.size() ? slot : slot - slots_.size();
  }

  void Grow() {
    MoveFirstToFront();
    slots_.resize(std::max<std::size_t>(16, slots_.size() * 2));
  }

  void Fit() {
    MoveFirstToFront();
    slots_.resize(count_);
  }

  void MoveFirstToFront() {
    std::rotate(slots_.begin(), slots_.begin() + static_cast<std::ptrdiff_t>(first_), slots_.end());
    first_ = 0;
  }

  std::vector<std::string> slots_;
  std::size_t first_ = 0;  // the slot of the first line
  std::size_t count_ = 0;
};
