/*
 * Exposes the toolkit's window-less controls to Qt's accessibility bridge. TWindowAccessible wraps
 * a top-level widget and answers child count, child lookup and hit tests by asking the client for
 * AccessibleElements on each call. It makes one TControlAccessible per index on demand and
 * registers it with Qt, deleting the registered ids when it goes. Each control fetches the element
 * list again on every query and reads its own index, so a vanished control reads as invalid and
 * invisible. A button's press goes back to the client as AccessibleDefaultAction with that index.
 */
#include "platform/qt/qt_accessible.h"

#include <QAccessibleWidget>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "platform/ui/backend.h"

namespace {

// Any role not listed here, None included, falls through to NoRole.
QAccessible::Role RoleOf(TAccessibleRole role) {
  switch (role) {
    case TAccessibleRole::PushButton:
      return QAccessible::Button;
    case TAccessibleRole::Graphic:
      return QAccessible::Graphic;
    case TAccessibleRole::None:
      break;
  }
  return QAccessible::NoRole;
}

// One window-less control: element `index` of its window's list. It holds no copy of the
// control's state; every question goes to the toolkit, so it never tells something stale.
class TControlAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  TControlAccessible(QWidget* widget, INativeWindowClient& client, size_t index)
      : widget_(widget), client_(client), index_(index) {}

  // Valid only while the widget lives and the client still lists an element at index_; a list
  // shrunk from 5 to 3 entries makes index 4 invalid.
  bool isValid() const override { return Element().has_value(); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return widget_ ? widget_->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override {
    return widget_ ? QAccessible::queryAccessibleInterface(widget_.data()) : nullptr;
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* focusChild() const override { return nullptr; }

  QString text(QAccessible::Text kind) const override {
    const std::optional<TAccessibleElement> element = Element();
    if (!element || kind != QAccessible::Name) return {};
    return QString::fromStdString(element->Name);
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    const std::optional<TAccessibleElement> element = Element();
    if (!element || !widget_) return {};
    const TRect& b = element->Bounds;
    // Bounds are widget-local: bounds at (10,20) in a widget whose origin is at (100,200) on
    // screen give a rect at (110,220) with the bounds' size.
    return {widget_->mapToGlobal(QPoint(b.Left, b.Top)), QSize(b.Width(), b.Height())};
  }
  QAccessible::Role role() const override {
    const std::optional<TAccessibleElement> element = Element();
    return element ? RoleOf(element->Role) : QAccessible::NoRole;
  }
  QAccessible::State state() const override {
    QAccessible::State state;
    const std::optional<TAccessibleElement> element = Element();
    // An element no longer listed reports only invisible; a listed one reports disabled or not,
    // nothing else.
    if (!element) {
      state.invisible = true;
      return state;
    }
    state.disabled = !element->Enabled;
    return state;
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    // The action interface is offered only while the element at this index currently reads as a
    // button.
    if (type == QAccessible::ActionInterface && role() == QAccessible::Button)
      return static_cast<QAccessibleActionInterface*>(this);
    return nullptr;
  }

  QStringList actionNames() const override {
    return role() == QAccessible::Button ? QStringList{pressAction()} : QStringList{};
  }
  void doAction(const QString& name) override {
    // The role is checked again at press time, so an index that now holds a non-button control is
    // not pressed.
    if (name == pressAction() && role() == QAccessible::Button)
      client_.AccessibleDefaultAction(index_);
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  // Copies the whole list on every call and moves one entry out; a destroyed widget or an index
  // past the end gives nothing.
  std::optional<TAccessibleElement> Element() const {
    if (!widget_) return std::nullopt;
    std::vector<TAccessibleElement> elements = client_.AccessibleElements();
    if (index_ >= elements.size()) return std::nullopt;
    return std::move(elements[index_]);
  }

  // QPointer turns null once the widget is destroyed, which the methods check before using it.
  QPointer<QWidget> widget_;
  INativeWindowClient& client_;
  const size_t index_;
};

// The window: Qt's own interface for a top-level widget (named by its title), with the
// toolkit's controls as its children.
class TWindowAccessible : public QAccessibleWidget {
 public:
  TWindowAccessible(QWidget* widget, INativeWindowClient& client)
      : QAccessibleWidget(widget, QAccessible::Window), client_(client) {}
  // Deleting the registered ids ends the control interfaces, which Qt's cache holds until then.
  ~TWindowAccessible() override {
    for (const QAccessible::Id id : children_) QAccessible::deleteAccessibleInterface(id);
  }
  TWindowAccessible(const TWindowAccessible&) = delete;
  TWindowAccessible& operator=(const TWindowAccessible&) = delete;

  // The count follows the client's list at this moment, not the number of interfaces made so far.
  int childCount() const override { return static_cast<int>(client_.AccessibleElements().size()); }
  QAccessibleInterface* child(int index) const override {
    if (index < 0 || index >= childCount()) return nullptr;
    // Made once for each index and kept, as Qt expects: its cache then owns and numbers them.
    while (children_.size() <= static_cast<size_t>(index)) {
      // Indices fill in order, so asking first for index 3 makes interfaces 0 to 3; none is
      // dropped when the list shrinks, it just reads invalid.
      auto* made = new TControlAccessible(widget(), client_, children_.size());
      children_.push_back(QAccessible::registerAccessibleInterface(made));
    }
    return QAccessible::accessibleInterface(children_[static_cast<size_t>(index)]);
  }
  // Only interfaces already made are searched; a control never asked for reads -1.
  int indexOfChild(const QAccessibleInterface* child) const override {
    for (size_t i = 0; i < children_.size(); ++i) {
      if (QAccessible::accessibleInterface(children_[i]) == child) return static_cast<int>(i);
    }
    return -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    const QPoint local = widget()->mapFromGlobal(QPoint(x, y));
    const std::vector<TAccessibleElement> elements = client_.AccessibleElements();
    // The topmost control under the point: the last in z order.
    for (size_t i = elements.size(); i-- > 0;) {
      // Walking from the end returns the last matching element: with controls 1 and 4 both under
      // the point, child 4 is returned.
      if (elements[i].Bounds.Contains({local.x(), local.y()})) return child(static_cast<int>(i));
    }
    return nullptr;
  }

 private:
  INativeWindowClient& client_;
  mutable std::vector<QAccessible::Id> children_;
};

}  // namespace

// Every query of the result goes to `client`, so it must outlive the interface.
QAccessibleInterface* CreateWindowAccessible(QWidget* widget, INativeWindowClient& client) {
  return new TWindowAccessible(widget, client);
}
