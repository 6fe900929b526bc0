// The object model of the toolkit: objects with a class name, persistent objects that take part
// in assignment, and components that own each other in a tree.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TObject {
 public:
  virtual ~TObject() = default;
  virtual const char* ClassName() const { return "TObject"; }
};

// Declares the class name of a class derived from TObject.
#define BONUS_CLASS_NAME(Name)             \
  const char* ClassName() const override { \
    return #Name;                          \
  }

// A callback that receives the sender, the component that fires it.
using TNotifyEvent = std::function<void(TObject* sender)>;

// The assignment protocol: CopyContentsFrom asks the source to copy itself into this object when
// this class does not know the source; a source that does not know the destination either
// refuses with EConvertError "Cannot assign a %s to a %s".
class TPersistent : public TObject {
 public:
  BONUS_CLASS_NAME(TPersistent)
  virtual void CopyContentsFrom(TPersistent* source);
  virtual void CopyContentsInto(TPersistent* destination);

 protected:
  [[noreturn]] void RefuseAssignment(const TPersistent* source) const;
};

enum TComponentStateFlag : uint32_t {
  csLoading = 1u << 0,     // being built from a window definition
  csReading = 1u << 1,     // its properties are being read
  csDestroying = 1u << 2,  // its destructor has begun
  csDesigning = 1u << 3,   // edited in a visual designer (never at run time here)
};

// A named component in an ownership tree. The owner destroys the components it owns (last
// created first) when it is destroyed; a component destroyed earlier removes itself from its
// owner. Components are created with new and handed to their owner, as in any widget toolkit.
class TComponent : public TPersistent {
 public:
  BONUS_CLASS_NAME(TComponent)
  explicit TComponent(TComponent* owner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return owner_; }
  const std::string& Name() const { return name_; }
  void SetName(const std::string& name) { name_ = name; }

  size_t ComponentCount() const { return components_.size(); }
  TComponent* Component(size_t index) const { return components_.at(index); }
  TComponent* FindComponent(const std::string& name) const;

  uint32_t ComponentState() const { return state_; }
  bool HasState(TComponentStateFlag flag) const { return (state_ & flag) != 0; }
  void SetState(TComponentStateFlag flag) { state_ |= flag; }
  void ClearState(TComponentStateFlag flag) { state_ &= ~static_cast<uint32_t>(flag); }

  // Called after the whole window definition has been read; clears csLoading.
  virtual void Loaded() { ClearState(csLoading); }

  void InsertComponent(TComponent* component);
  void RemoveComponent(TComponent* component);
  void DestroyComponents();

 private:
  TComponent* owner_ = nullptr;
  std::string name_;
  std::vector<TComponent*> components_;
  uint32_t state_ = 0;
};
