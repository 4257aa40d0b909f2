/*
 * Keeps one redrawable progress line apart from other text on standard error. Writers clear the
 * line, write, then draw it again from the stored text; one flag tells whether it is on screen
 * now.
 */
#include "ErrorChannel.h"

#include <cstdio>

#include "Options.h"

void TErrorChannel::Say(const std::string& Message) {
  ClearProgress();
  Complain(Message);
  DrawProgress();
}

void TErrorChannel::Print(const std::string& Text) {
  ClearProgress();
  std::fputs(Text.c_str(), stderr);
  DrawProgress();
}

void TErrorChannel::Progress(const std::string& Line) {
  if (!progressAllowed_) {
    return;
  }
  // Stored only when allowed, so otherwise the redraws elsewhere find it empty and do nothing.
  progress_ = Line;
  if (progress_.empty()) {
    ClearProgress();
  } else {
    DrawProgress();
  }
}

// A carriage return and "erase to the end of the line" redraw it in place.
void TErrorChannel::DrawProgress() {
  if (progress_.empty()) {
    return;
  }
  std::fprintf(stderr, "\r%s\033[K", progress_.c_str());
  std::fflush(stderr);
  progressShown_ = true;
}

void TErrorChannel::ClearProgress() {
  if (progressShown_) {
    std::fputs("\r\033[K", stderr);
    // The text itself stays, for the next redraw.
    progressShown_ = false;
  }
}

TErrorChannel::TOutputWrite::TOutputWrite(TErrorChannel& Channel) {
  // Remembers the channel only if a line was really cleared, so the destructor redraws nothing
  // else.
  if (Channel.outputOnTerminal_ && Channel.progressShown_) {
    Channel.ClearProgress();
    cleared_ = &Channel;
  }
}

TErrorChannel::TOutputWrite::~TOutputWrite() {
  if (cleared_ != nullptr) {
    cleared_->DrawProgress();
  }
}
