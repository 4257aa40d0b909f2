#include "HostLookup.h"

#include <netdb.h>

#include <QTimer>

#include <vector>

#include "DispatchGuard.h"

struct THostLookup::TRequest {
  enum class TState { kRunning, kEnded, kCollected };
  std::string name;
  addrinfo hints{};
  gaicb block{};
  TState state = TState::kRunning;
  THostLookup* owner = nullptr;  // none once the owner has gone: freed when it ends
};

namespace {

using TRequest = THostLookup::TRequest;

// How often the event loop asks the resolver about the lookups that are running.
constexpr int kPollMs = 2;

// Every request the resolver is working on, polled by one timer while there are any. A request
// whose owner has gone stays here until the resolver is done with it; the list itself is never
// freed, so a lookup still running when the program ends is never written into freed memory.
std::vector<TRequest*>& Running() {
  static auto* running = new std::vector<TRequest*>();
  return *running;
}

QTimer& PollTimer();

void Release(TRequest* Request) {
  freeaddrinfo(Request->block.ar_result);
  Request->block.ar_result = nullptr;
}

// One pass over the running requests takes out those that have ended; their owners are told
// after it. A handler may end other lookups, even of requests taken out in the same pass: an
// owner that goes before its turn leaves its request here to be freed.
void Poll() {
  std::vector<TRequest*> ended;
  std::erase_if(Running(), [&ended](TRequest* Request) {
    if (gai_error(&Request->block) == EAI_INPROGRESS) {
      return false;
    }
    Request->state = TRequest::TState::kEnded;
    ended.push_back(Request);
    return true;
  });
  if (Running().empty()) {
    PollTimer().stop();
  }
  for (TRequest* request : ended) {
    THostLookup* owner = request->owner;
    if (owner == nullptr) {
      Release(request);
      delete request;
      continue;
    }
    request->state = TRequest::TState::kCollected;
    DispatchGuarded([&] {
      if (owner->OnDone) {
        owner->OnDone(gai_error(&request->block), request->block.ar_result);
      }
    });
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

}  // namespace

THostLookup::THostLookup() = default;

THostLookup::~THostLookup() {
  if (!request_) {
    return;
  }
  switch (request_->state) {
    case TRequest::TState::kCollected:
      Release(request_.get());
      return;
    case TRequest::TState::kRunning:
      if (gai_cancel(&request_->block) == EAI_CANCELED) {
        std::erase(Running(), request_.get());
        Release(request_.get());
        return;
      }
      break;
    case TRequest::TState::kEnded:
      break;  // taken out by the poll that is telling the owners now: it frees it
  }
  // The resolver, or the poll under way, still has it: it is freed when they are done with it.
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
    request_->state = TRequest::TState::kCollected;  // never started: nothing to wait for
    return false;
  }
  Running().push_back(request_.get());
  if (!PollTimer().isActive()) {
    PollTimer().start();
  }
  return true;
}

bool THostLookup::Busy() const {
  return request_ && request_->state != TRequest::TState::kCollected;
}
