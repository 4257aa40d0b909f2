#include "Component.h"

#include <algorithm>

TComponent::TComponent(TComponent* AOwner) {
  if (AOwner != nullptr) {
    AOwner->InsertComponent(this);
  }
}

TComponent::~TComponent() {
  DestroyComponents();
  if (owner_ != nullptr) {
    owner_->RemoveComponent(this);
  }
}

void TComponent::Notification(TComponent* /*AComponent*/, TOperation /*Operation*/) {}

void TComponent::DestroyComponents() {
  while (!components_.empty()) {
    // The child's destructor removes it from components_ through RemoveComponent.
    delete components_.back();
  }
}

void TComponent::InsertComponent(TComponent* AComponent) {
  components_.push_back(AComponent);
  AComponent->owner_ = this;
  Notification(AComponent, TOperation::opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent) {
  auto it = std::find(components_.begin(), components_.end(), AComponent);
  if (it == components_.end()) {
    return;
  }
  components_.erase(it);
  AComponent->owner_ = nullptr;
  Notification(AComponent, TOperation::opRemove);
}
