#include "Beep.h"

#include <alsa/asoundlib.h>
#include <canberra.h>

#include <QApplication>
#include <cstdio>
#include <exception>
#include <utility>

namespace {

struct TBeepSound {
  unsigned Type;
  const char* EventId;  // the sound theme's name for it
};

constexpr TBeepSound kSounds[] = {
    {MB_ICONINFORMATION, "dialog-information"},
    {MB_ICONWARNING, "dialog-warning"},
    {MB_ICONQUESTION, "dialog-question"},
    {MB_ICONERROR, "dialog-error"},
    {MB_OK, "bell"},
};

std::function<void(unsigned)>& BeepHook() {
  static std::function<void(unsigned)> hook;
  return hook;
}

const char* EventIdOf(unsigned Type) {
  for (const TBeepSound& sound : kSounds) {
    if (sound.Type == Type) {
      return sound.EventId;
    }
  }
  return "bell";
}

// The sound library's ALSA back end reports a machine without a sound card on standard error, about
// ten lines a beep, in among the protocol trace. A beep that cannot sound has nothing to tell.
void IgnoreSoundLibraryError(const char* /*File*/, int /*Line*/, const char* /*Function*/,
                             int /*Error*/, const char* /*Format*/, ...) {}

// One sound context for the life of the program; nullptr once it could not be opened, so a
// machine without a sound service pays for the attempt only once.
class TSoundService {
 public:
  TSoundService() {
    snd_lib_error_set_handler(IgnoreSoundLibraryError);
    if (ca_context_create(&context_) != CA_SUCCESS) {
      context_ = nullptr;
      return;
    }
    ca_context_change_props(context_, CA_PROP_APPLICATION_NAME, "Telnet Test Utility", nullptr);
    if (ca_context_open(context_) != CA_SUCCESS) {
      ca_context_destroy(context_);
      context_ = nullptr;
    }
  }
  ~TSoundService() {
    if (context_ != nullptr) {
      ca_context_destroy(context_);
    }
  }
  TSoundService(const TSoundService&) = delete;
  TSoundService& operator=(const TSoundService&) = delete;

  // ca_context_play only queues the sound; the sound server plays it while we go on.
  bool Play(const char* EventId) {
    if (context_ == nullptr) {
      return false;
    }
    return ca_context_play(context_, 0, CA_PROP_EVENT_ID, EventId, nullptr) == CA_SUCCESS;
  }

 private:
  ca_context* context_ = nullptr;
};

void RingDisplayBell() {
  // The bell needs the GUI application object; without one there is nothing to ring.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
    QApplication::beep();
  }
}

}  // namespace

bool MessageBeep(unsigned Type) {
  try {
    if (BeepHook()) {
      BeepHook()(Type);
      return true;
    }
    static TSoundService service;
    if (service.Play(EventIdOf(Type))) {
      return true;
    }
    RingDisplayBell();
    return true;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "MessageBeep: %s\n", e.what());
  } catch (...) {
    std::fputs("MessageBeep: unknown error\n", stderr);
  }
  return false;
}

void SetBeepHook(std::function<void(unsigned Type)> Hook) {
  BeepHook() = std::move(Hook);
}
