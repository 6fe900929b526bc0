/*
 * Implements the assignment protocol and the component tree. CopyContentsFrom defers to the
 * source's CopyContentsInto, whose base version lets the destination refuse, so an unsupported
 * pair ends in EConvertError naming both classes. A component links into its owner's list when
 * constructed and leaves it when destroyed. An owner deletes the components it still holds in
 * reverse order.
 */
#include "platform/core/classes.h"

#include <algorithm>

#include "platform/core/error.h"

void TPersistent::CopyContentsFrom(TPersistent* source) {
  if (source != nullptr) {
    source->CopyContentsInto(this);
    return;
  }
  RefuseAssignment(nullptr);
}

void TPersistent::CopyContentsInto(TPersistent* destination) {
  // A present destination throws here with "Cannot assign a <source> to a <destination>". The
  // throw below is reached only with a null destination.
  if (destination != nullptr) destination->RefuseAssignment(this);
  throw EConvertError(FormatMessage(toolkit_messages::kAssign, ClassName(), "nil"));
}

void TPersistent::RefuseAssignment(const TPersistent* source) const {
  throw EConvertError(
      FormatMessage(toolkit_messages::kAssign, source ? source->ClassName() : "nil", ClassName()));
}

TComponent::TComponent(TComponent* owner) {
  if (owner != nullptr) owner->InsertComponent(this);
}

TComponent::~TComponent() {
  SetState(csDestroying);
  DestroyComponents();
  if (owner_ != nullptr) owner_->RemoveComponent(this);
}

TComponent* TComponent::FindComponent(const std::string& name) const {
  for (TComponent* c : components_)
    if (c->name_ == name) return c;
  return nullptr;
}

void TComponent::InsertComponent(TComponent* component) {
  // Moving a component unlinks it from its old owner first, so it is never listed twice.
  if (component->owner_ != nullptr) component->owner_->RemoveComponent(component);
  components_.push_back(component);
  component->owner_ = this;
}

void TComponent::RemoveComponent(TComponent* component) {
  auto it = std::find(components_.begin(), components_.end(), component);
  if (it != components_.end()) components_.erase(it);
  component->owner_ = nullptr;
}

void TComponent::DestroyComponents() {
  // Last created first; each destructor unlinks itself from this list.
  while (!components_.empty()) {
    TComponent* last = components_.back();
    // Unlinked before delete, so the destructor finds owner_ null and does not search this list
    // again.
    RemoveComponent(last);
    delete last;
  }
}
