#pragma once
// A small owner tree of components: an owner frees the components it owns when it is destroyed,
// and is told (through Notification) when a component is added to it or removed from it.

#include <functional>
#include <utility>
#include <vector>

enum class TOperation { opInsert = 0, opRemove = 1 };

class TComponent;

// An event without arguments beyond the component that raises it.
using TNotifyEvent = std::function<void(TComponent* Sender)>;

// Raises an event: calls its handler, or does nothing when none is assigned. The call goes through
// a copy, so a handler may clear or replace the very event it runs in and still run to its end.
template <typename TEvent, typename... TArgs>
void RaiseEvent(const TEvent& Event, TArgs&&... Args) {
  if (Event) {
    const TEvent handler = Event;
    handler(std::forward<TArgs>(Args)...);
  }
}

class TComponent {
 public:
  explicit TComponent(TComponent* AOwner);
  virtual ~TComponent();

  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return owner_; }
  const std::vector<TComponent*>& Components() const { return components_; }

  // Called on the owner when a component it owns is inserted or removed (also when that component
  // is being destroyed). Overrides call the base first.
  virtual void Notification(TComponent* AComponent, TOperation Operation);

 protected:
  // Frees every owned component, the most recently inserted first. Owners whose own members must
  // outlive their children call this at the top of their destructor; ~TComponent calls it again.
  void DestroyComponents();

 private:
  void InsertComponent(TComponent* AComponent);
  void RemoveComponent(TComponent* AComponent);

  TComponent* owner_ = nullptr;
  std::vector<TComponent*> components_;
};
