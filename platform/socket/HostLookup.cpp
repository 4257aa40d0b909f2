#include "HostLookup.h"

#include <netdb.h>

#include <QTimer>

#include <algorithm>
#include <vector>

#include "DispatchGuard.h"

struct THostLookup::TRequest {
  std::string name;
  addrinfo hints{};
  gaicb block{};
  THostLookup* owner = nullptr;  // none once the owner has gone: freed when it ends
};

namespace {

// How often the event loop asks the resolver about the lookups that are running.
constexpr int kPollMs = 2;

// Every request the resolver is working on, polled by one timer while there are any. A request
// whose owner has gone stays here until the resolver is done with it; the list itself is never
// freed, so a lookup still running when the program ends is never written into freed memory.
std::vector<THostLookup::TRequest*>& Running() {
  static auto* running = new std::vector<THostLookup::TRequest*>();
  return *running;
}

QTimer& PollTimer();

void Poll() {
  std::vector<THostLookup::TRequest*>& running = Running();
  // A handler may start or end lookups: look at a copy, and at each request only while listed.
  const std::vector<THostLookup::TRequest*> now = running;
  for (THostLookup::TRequest* request : now) {
    if (std::find(running.begin(), running.end(), request) == running.end()) {
      continue;
    }
    const int code = gai_error(&request->block);
    if (code == EAI_INPROGRESS) {
      continue;
    }
    running.erase(std::find(running.begin(), running.end(), request));
    if (request->owner == nullptr) {
      freeaddrinfo(request->block.ar_result);
      delete request;
      continue;
    }
    THostLookup* owner = request->owner;
    DispatchGuarded([&] {
      if (owner->OnDone) {
        owner->OnDone(code, request->block.ar_result);
      }
    });
  }
  if (running.empty()) {
    PollTimer().stop();
  }
}

QTimer& PollTimer() {
  static auto* timer = [] {
    auto* made = new QTimer();
    made->setInterval(kPollMs);
    QObject::connect(made, &QTimer::timeout, [] { Poll(); });
    return made;
  }();
  return *timer;
}

void Release(THostLookup::TRequest* Request) {
  freeaddrinfo(Request->block.ar_result);
  Request->block.ar_result = nullptr;
}

}  // namespace

THostLookup::THostLookup() = default;

THostLookup::~THostLookup() {
  if (!request_) {
    return;
  }
  std::vector<TRequest*>& running = Running();
  const auto listed = std::find(running.begin(), running.end(), request_.get());
  if (listed == running.end()) {
    Release(request_.get());
    return;
  }
  if (gai_cancel(&request_->block) == EAI_CANCELED) {
    running.erase(listed);
    Release(request_.get());
    return;
  }
  // Still running: the resolver owns it until it ends, then the poll frees it.
  request_->owner = nullptr;
  (void)request_.release();
}

bool THostLookup::Start(const std::string& Name, int& Code) {
  if (Busy()) {
    Code = EAI_AGAIN;
    return false;
  }
  if (request_) {
    Release(request_.get());
  }
  request_ = std::make_unique<TRequest>();
  request_->name = Name;
  request_->owner = this;
  request_->hints.ai_family = AF_UNSPEC;
  request_->hints.ai_socktype = SOCK_STREAM;
  request_->block.ar_name = request_->name.c_str();
  request_->block.ar_request = &request_->hints;
  gaicb* list[] = {&request_->block};
  Code = getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr);
  if (Code != 0) {
    return false;
  }
  Running().push_back(request_.get());
  if (!PollTimer().isActive()) {
    PollTimer().start();
  }
  return true;
}

bool THostLookup::Busy() const {
  const std::vector<TRequest*>& running = Running();
  return request_ && std::find(running.begin(), running.end(), request_.get()) != running.end();
}
