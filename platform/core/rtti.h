// Published properties and the class registry: what a window definition may name.
//
// Each class that can appear in a definition registers a static TClassInfo: its name, its
// parent class's info (properties are inherited), a factory, its published properties (a setter
// that takes a parsed value), and for forms the published fields and methods that the reader
// binds by name. Usage:
//
//   const TClassInfo& TBevelClass() {
//     static const TClassInfo info{
//         "TBevel", &TGraphicControlClass(), CreateComponent<TBevel>(),
//         {EnumProperty("Shape", &TBevel::SetShape, {"bsBox", "bsFrame", ...}, 0),
//          EnumProperty("Style", &TBevel::SetStyle, {"bsLowered", "bsRaised"}, 0)}};
//     return info;
//   }
//   RegisterClass(TBevelClass());
//
// A property name may contain dots for a value inside a nested object ("Font.Height"); a
// property with an ObjectClass instead names a nested object whose own properties follow the
// dot ("Image.Data", where "Data" is a property of TGraphicClass()).
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/classes.h"
#include "platform/core/error.h"
#include "platform/core/types.h"

// A class named in a definition is not registered.
BONUS_DECLARE_EXCEPTION(EClassNotFound, EStreamError);

// One value as written in a definition.
struct TPropertyValue {
  enum class TKind { Integer, String, Identifier, Binary, Set };
  TKind Kind = TKind::Integer;
  int64_t Integer = 0;
  std::string Text;                // String and Identifier
  std::vector<uint8_t> Bytes;      // Binary
  std::vector<std::string> Items;  // Set

  static TPropertyValue OfInteger(int64_t v) { return {TKind::Integer, v, {}, {}, {}}; }
  static TPropertyValue OfString(std::string v) { return {TKind::String, 0, std::move(v), {}, {}}; }
  static TPropertyValue OfIdent(std::string v) {
    return {TKind::Identifier, 0, std::move(v), {}, {}};
  }
  friend bool operator==(const TPropertyValue&, const TPropertyValue&) = default;

  // Typed access; a value of the wrong kind raises EReadError "Invalid property value".
  int32_t AsInteger() const;
  bool AsBoolean() const;  // True / False
  const std::string& AsString() const;
  const std::string& AsIdent() const;
  TColor AsColor() const;  // an integer or a colour identifier (clRed, clBtnFace, ...)
  // The ordinal of an identifier in `names`.
  int AsEnum(std::span<const std::string_view> names) const;
};

// Resolves the published methods of the root (the form being read) for event properties.
class TReadContext {
 public:
  virtual ~TReadContext() = default;
  // The handler published under `method` by the root; raises when there is none.
  virtual TNotifyEvent ResolveMethod(const std::string& method) = 0;
};

struct TClassInfo;

using TPropertySetter =
    std::function<void(TObject& object, const TPropertyValue& value, TReadContext& context)>;

struct TPropertyInfo {
  std::string Name;
  TPropertySetter Set;  // null for a nested object
  // A nested object: its getter and the class info of its properties.
  std::function<TObject*(TObject& object)> GetObject;
  const TClassInfo* ObjectClass = nullptr;
  // The declared default: a definition does not store a property at this value.
  std::optional<TPropertyValue> Default;
};

// A published field of a root class, set to the component of that name after reading.
struct TFieldInfo {
  std::string Name;
  std::function<void(TObject& root, TComponent* component)> Bind;
};
// A published method of a root class, for event properties of its components.
struct TMethodInfo {
  std::string Name;
  std::function<TNotifyEvent(TObject& root)> Resolve;
};

struct TClassInfo {
  std::string Name;
  const TClassInfo* Parent = nullptr;
  // Creates an instance owned by `owner`; null for classes that are not created by name.
  std::function<TComponent*(TComponent* owner)> Create;
  std::vector<TPropertyInfo> Properties = {};
  std::vector<TFieldInfo> Fields = {};
  std::vector<TMethodInfo> Methods = {};

  // Looks a property up here and in the parent classes.
  const TPropertyInfo* FindProperty(std::string_view name) const;
  const TFieldInfo* FindField(std::string_view name) const;
  const TMethodInfo* FindMethod(std::string_view name) const;
  bool InheritsFrom(const TClassInfo& other) const;
};

// The registry. Infos are static objects that outlive every use; registering a name again
// replaces the earlier entry.
void RegisterClass(const TClassInfo& info);
void UnregisterClass(std::string_view name);
const TClassInfo* FindClassInfo(std::string_view name);
// Like FindClassInfo, but raises EClassNotFound "Class %s not found".
const TClassInfo& GetClassInfo(std::string_view name);

// Registers the toolkit's own classes (TForm, TBevel, TFlatButton, TTimer); idempotent.
void RegisterToolkitClasses();

// Class infos of the toolkit's bases, for Parent links of derived classes.
const TClassInfo& TComponentClass();
const TClassInfo& TControlClass();
const TClassInfo& TGraphicControlClass();
const TClassInfo& TCustomFormClass();
const TClassInfo& TFormClass();
// TGraphic: its binary "Data" goes to TGraphic::ReadDataProperty.
const TClassInfo& TGraphicClass();

// ---- helpers for writing property tables ----

template <typename C>
std::function<TComponent*(TComponent*)> CreateComponent() {
  return [](TComponent* owner) -> TComponent* { return new C(owner); };
}

// A property with a typed setter; the object is cast to C.
template <typename C>
TPropertyInfo MakeProperty(std::string name,
                           std::function<void(C&, const TPropertyValue&, TReadContext&)> set,
                           std::optional<TPropertyValue> def = std::nullopt) {
  return {std::move(name),
          [set = std::move(set)](TObject& o, const TPropertyValue& v, TReadContext& c) {
            set(static_cast<C&>(o), v, c);
          },
          nullptr, nullptr, std::move(def)};
}

template <typename C, typename Arg>
TPropertyInfo IntegerProperty(std::string name, void (C::*setter)(Arg),
                              std::optional<int64_t> def = std::nullopt) {
  return MakeProperty<C>(
      std::move(name),
      [setter](C& c, const TPropertyValue& v, TReadContext&) {
        (c.*setter)(static_cast<Arg>(v.AsInteger()));
      },
      def ? std::optional(TPropertyValue::OfInteger(*def)) : std::nullopt);
}

template <typename C>
TPropertyInfo BooleanProperty(std::string name, void (C::*setter)(bool),
                              std::optional<bool> def = std::nullopt) {
  return MakeProperty<C>(
      std::move(name),
      [setter](C& c, const TPropertyValue& v, TReadContext&) { (c.*setter)(v.AsBoolean()); },
      def ? std::optional(TPropertyValue::OfIdent(*def ? "True" : "False")) : std::nullopt);
}

template <typename C>
TPropertyInfo StringProperty(std::string name, void (C::*setter)(const std::string&)) {
  return MakeProperty<C>(
      std::move(name),
      [setter](C& c, const TPropertyValue& v, TReadContext&) { (c.*setter)(v.AsString()); },
      TPropertyValue::OfString(""));
}

template <typename C>
TPropertyInfo ColorProperty(std::string name, void (C::*setter)(TColor),
                            std::optional<std::string> defIdent = std::nullopt) {
  return MakeProperty<C>(
      std::move(name),
      [setter](C& c, const TPropertyValue& v, TReadContext&) { (c.*setter)(v.AsColor()); },
      defIdent ? std::optional(TPropertyValue::OfIdent(*defIdent)) : std::nullopt);
}

// An enumeration written by identifier; `names` lists the identifiers in ordinal order.
template <typename C, typename E>
TPropertyInfo EnumProperty(std::string name, void (C::*setter)(E),
                           std::vector<std::string_view> names, std::optional<int> def) {
  std::optional<TPropertyValue> d;
  if (def) d = TPropertyValue::OfIdent(std::string(names.at(*def)));
  return MakeProperty<C>(
      std::move(name),
      [setter, names](C& c, const TPropertyValue& v, TReadContext&) {
        (c.*setter)(static_cast<E>(v.AsEnum(names)));
      },
      d);
}

// An event, written as the name of a published method of the root.
template <typename C>
TPropertyInfo EventProperty(std::string name, TNotifyEvent C::*field) {
  return MakeProperty<C>(std::move(name),
                         [field](C& c, const TPropertyValue& v, TReadContext& context) {
                           c.*field = context.ResolveMethod(v.AsIdent());
                         });
}

// A nested object whose properties are given as "Name.Property".
template <typename C>
TPropertyInfo ObjectProperty(std::string name, std::function<TObject*(C&)> get,
                             const TClassInfo& objectClass) {
  return {std::move(name), nullptr,
          [get = std::move(get)](TObject& o) { return get(static_cast<C&>(o)); }, &objectClass,
          std::nullopt};
}

// A published field of a root class: `Form1->FlatButton1` is bound to the component named so.
template <typename Root, typename C>
TFieldInfo PublishedField(std::string name, C* Root::*field) {
  return {std::move(name), [field](TObject& root, TComponent* component) {
            auto* typed = dynamic_cast<C*>(component);
            if (!typed) throw EReadError("Invalid property value");
            static_cast<Root&>(root).*field = typed;
          }};
}

// A published method of a root class: a member taking the sender.
template <typename Root>
TMethodInfo PublishedMethod(std::string name, void (Root::*method)(TObject*)) {
  return {std::move(name), [method](TObject& root) -> TNotifyEvent {
            auto* r = &static_cast<Root&>(root);
            return [r, method](TObject* sender) { (r->*method)(sender); };
          }};
}

// Identifier of a colour constant (clRed, clBtnFace, ...), or nullopt.
std::optional<TColor> ColorFromIdent(std::string_view ident);
