#include "platform/core/rtti.h"

#include <map>
#include <mutex>

namespace {
struct TRegistry {
  std::mutex mutex;
  std::map<std::string, const TClassInfo*, std::less<>> classes;
};
TRegistry& Registry() {
  static TRegistry registry;
  return registry;
}
}  // namespace

int32_t TPropertyValue::AsInteger() const {
  if (Kind != TKind::Integer || Integer < INT32_MIN || Integer > INT32_MAX)
    throw EReadError(kInvalidPropertyValue);
  return static_cast<int32_t>(Integer);
}

bool TPropertyValue::AsBoolean() const {
  if (Kind == TKind::Identifier && Text == "True") return true;
  if (Kind == TKind::Identifier && Text == "False") return false;
  throw EReadError(kInvalidPropertyValue);
}

const std::string& TPropertyValue::AsString() const {
  if (Kind != TKind::String) throw EReadError(kInvalidPropertyValue);
  return Text;
}

const std::string& TPropertyValue::AsIdent() const {
  if (Kind != TKind::Identifier) throw EReadError(kInvalidPropertyValue);
  return Text;
}

TColor TPropertyValue::AsColor() const {
  if (Kind == TKind::Integer && Integer >= INT32_MIN && Integer <= UINT32_MAX)
    return static_cast<TColor>(Integer);
  if (Kind == TKind::Identifier)
    if (const auto color = ColorFromIdent(Text)) return *color;
  throw EReadError(kInvalidPropertyValue);
}

int TPropertyValue::AsEnum(std::span<const std::string_view> names) const {
  const std::string& ident = AsIdent();
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == ident) return static_cast<int>(i);
  throw EReadError(kInvalidPropertyValue);
}

std::optional<TColor> ColorFromIdent(std::string_view ident) {
  static const std::map<std::string_view, TColor> colors{
      {"clNone", clNone},         {"clDefault", clDefault},
      {"clBlack", clBlack},       {"clMaroon", clMaroon},
      {"clGreen", clGreen},       {"clNavy", clNavy},
      {"clGray", clGray},         {"clSilver", clSilver},
      {"clRed", clRed},           {"clLime", clLime},
      {"clBlue", clBlue},         {"clFuchsia", clFuchsia},
      {"clYellow", clYellow},     {"clWhite", clWhite},
      {"clWindow", clWindow},     {"clWindowText", clWindowText},
      {"clBtnFace", clBtnFace},   {"clBtnShadow", clBtnShadow},
      {"clBtnText", clBtnText},   {"clBtnHighlight", clBtnHighlight},
      {"clGrayText", clGrayText},
  };
  const auto it = colors.find(ident);
  if (it == colors.end()) return std::nullopt;
  return it->second;
}

template <typename T, typename Name>
static const T* FindIn(const TClassInfo* info, std::vector<T> TClassInfo::*list, Name name) {
  for (; info; info = info->Parent)
    for (const T& item : info->*list)
      if (item.Name == name) return &item;
  return nullptr;
}

const TPropertyInfo* TClassInfo::FindProperty(std::string_view name) const {
  return FindIn(this, &TClassInfo::Properties, name);
}
const TFieldInfo* TClassInfo::FindField(std::string_view name) const {
  return FindIn(this, &TClassInfo::Fields, name);
}
const TMethodInfo* TClassInfo::FindMethod(std::string_view name) const {
  return FindIn(this, &TClassInfo::Methods, name);
}
bool TClassInfo::InheritsFrom(const TClassInfo& other) const {
  for (const TClassInfo* info = this; info; info = info->Parent)
    if (info == &other) return true;
  return false;
}

void RegisterClass(const TClassInfo& info) {
  std::lock_guard lock(Registry().mutex);
  Registry().classes[info.Name] = &info;
}

void UnregisterClass(std::string_view name) {
  std::lock_guard lock(Registry().mutex);
  if (const auto it = Registry().classes.find(name); it != Registry().classes.end())
    Registry().classes.erase(it);
}

const TClassInfo* FindClassInfo(std::string_view name) {
  std::lock_guard lock(Registry().mutex);
  const auto it = Registry().classes.find(name);
  return it == Registry().classes.end() ? nullptr : it->second;
}

const TClassInfo& GetClassInfo(std::string_view name) {
  if (const TClassInfo* info = FindClassInfo(name)) return *info;
  throw EClassNotFound(
      FormatMessage("Class %.*s not found", static_cast<int>(name.size()), name.data()));
}

const TClassInfo& TComponentClass() {
  // A non-visual component's Left and Top are only where a designer showed it.
  static const TClassInfo info{
      "TComponent",
      nullptr,
      nullptr,
      {MakeProperty<TComponent>(
           "Left", [](TComponent&, const TPropertyValue& v, TReadContext&) { v.AsInteger(); }),
       MakeProperty<TComponent>(
           "Top", [](TComponent&, const TPropertyValue& v, TReadContext&) { v.AsInteger(); })}};
  return info;
}
