/*
 * Implements the typed readers of TPropertyValue, the lookup of properties, fields and methods
 * along a class's Parent chain, a mutex-guarded name-to-info registry, and the static TClassInfo
 * tables of the toolkit's own classes. A property is found with FindProperty, and its setter
 * converts the parsed value with one of the As methods, which raise EReadError when the kind or
 * range does not fit. Each table is built once, on the first call of its function, and points at
 * its parent's table. Registering a class therefore also makes every property of its ancestors
 * reachable, without registering the ancestors themselves.
 */
#include "platform/core/rtti.h"

#include <map>
#include <mutex>

#include "platform/ui/bevel.h"
#include "platform/ui/controls.h"
#include "platform/ui/flatbutton.h"
#include "platform/ui/timer.h"

namespace {
// Shared by every failed conversion, so a caller sees one text whatever kind mismatched.
const char* kInvalidValue = "Invalid property value";

// The mutex guards the map. The transparent std::less<> lets find take a string_view without
// building a std::string.
struct TRegistry {
  std::mutex mutex;
  std::map<std::string, const TClassInfo*, std::less<>> classes;
};
// A function-local static is constructed on its first call, so a registration made during static
// initialisation of another file still finds the registry ready.
TRegistry& Registry() {
  static TRegistry registry;
  return registry;
}
}  // namespace

int32_t TPropertyValue::AsInteger() const {
  // Integer is held as int64_t; values outside the 32-bit range raise rather than truncate, so
  // 3000000000 is rejected.
  if (Kind != TKind::Integer || Integer < INT32_MIN || Integer > INT32_MAX)
    throw EReadError(kInvalidValue);
  return static_cast<int32_t>(Integer);
}

bool TPropertyValue::AsBoolean() const {
  // Only these exact spellings count, so "true" or an Integer 1 raises.
  if (Kind == TKind::Identifier && Text == "True") return true;
  if (Kind == TKind::Identifier && Text == "False") return false;
  throw EReadError(kInvalidValue);
}

const std::string& TPropertyValue::AsString() const {
  if (Kind != TKind::String) throw EReadError(kInvalidValue);
  return Text;
}

const std::string& TPropertyValue::AsIdent() const {
  if (Kind != TKind::Identifier) throw EReadError(kInvalidValue);
  return Text;
}

TColor TPropertyValue::AsColor() const {
  // The range runs from INT32_MIN up to UINT32_MAX, so a colour written as either a signed or an
  // unsigned 32-bit number passes. Otherwise an identifier is looked up in the colour table.
  if (Kind == TKind::Integer && Integer >= INT32_MIN && Integer <= UINT32_MAX)
    return static_cast<TColor>(Integer);
  if (Kind == TKind::Identifier)
    if (const auto color = ColorFromIdent(Text)) return *color;
  throw EReadError(kInvalidValue);
}

// The result is the index of the first equal name: "bsRaised" in {"bsLowered", "bsRaised"} gives
// 1. A value that is not an identifier raises through AsIdent.
int TPropertyValue::AsEnum(std::span<const std::string_view> names) const {
  const std::string& ident = AsIdent();
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == ident) return static_cast<int>(i);
  throw EReadError(kInvalidValue);
}

std::optional<TColor> ColorFromIdent(std::string_view ident) {
  // Built on the first call; lookups are case-sensitive, so "clred" is not found.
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

// Walks from info up through Parent and returns the first match, so an entry in a derived class
// shadows an ancestor's of the same name. For example, TCustomForm's "Color" (default clBtnFace)
// is found before TControl's. A null info yields nullptr.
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
// Compares addresses, so a class inherits from itself and two infos with equal names but different
// objects do not match.
bool TClassInfo::InheritsFrom(const TClassInfo& other) const {
  for (const TClassInfo* info = this; info; info = info->Parent)
    if (info == &other) return true;
  return false;
}

void RegisterClass(const TClassInfo& info) {
  std::lock_guard lock(Registry().mutex);
  // A second registration under the same name overwrites the pointer; only the pointer is stored,
  // so the info must stay alive while registered.
  Registry().classes[info.Name] = &info;
}

void UnregisterClass(std::string_view name) {
  std::lock_guard lock(Registry().mutex);
  // An unregistered name is ignored.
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
  // Uses %.*s with an explicit length because a string_view need not end in a terminator.
  throw EClassNotFound(
      FormatMessage("Class %.*s not found", static_cast<int>(name.size()), name.data()));
}

// ---- the toolkit's own classes ----

namespace {
// Reads the whole current font, changes one member and hands it back through SetFont. Each Font.*
// property therefore keeps whatever earlier ones set.
template <typename C>
TPropertyInfo FontProperty(std::string name,
                           std::function<void(TFont&, const TPropertyValue&)> set) {
  return MakeProperty<C>(std::move(name),
                         [set = std::move(set)](C& c, const TPropertyValue& v, TReadContext&) {
                           TFont font = c.Font();
                           set(font, v);
                           c.SetFont(font);
                         });
}

template <typename C>
std::vector<TPropertyInfo> FontProperties() {
  return {
      FontProperty<C>("Font.Name",
                      [](TFont& f, const TPropertyValue& v) { f.Name = v.AsString(); }),
      FontProperty<C>("Font.Height",
                      [](TFont& f, const TPropertyValue& v) { f.Height = v.AsInteger(); }),
      FontProperty<C>("Font.Color",
                      [](TFont& f, const TPropertyValue& v) { f.Color = v.AsColor(); }),
      FontProperty<C>("Font.Style",
                      [](TFont& f, const TPropertyValue& v) {
                        // Each name's ordinal is its bit: [fsBold, fsUnderline] gives 1 | 4 = 5.
                        // An empty set gives 0, a repeated item sets the same bit again, and an
                        // unknown name raises.
                        static constexpr std::string_view names[] = {"fsBold", "fsItalic",
                                                                     "fsUnderline", "fsStrikeOut"};
                        if (v.Kind != TPropertyValue::TKind::Set) throw EReadError(kInvalidValue);
                        uint8_t style = 0;
                        for (const std::string& item : v.Items)
                          style |= static_cast<uint8_t>(
                              1u << TPropertyValue::OfIdent(item).AsEnum(names));
                        f.Style = style;
                      }),
      // Character sets do not apply to our text rendering; DEFAULT_CHARSET is all there is.
      MakeProperty<C>("Font.Charset",
                      [](C&, const TPropertyValue& v, TReadContext&) {
                        // Any integer is accepted and ignored. An identifier must be
                        // DEFAULT_CHARSET, and any other kind raises inside AsIdent.
                        if (v.Kind != TPropertyValue::TKind::Integer &&
                            v.AsIdent() != "DEFAULT_CHARSET")
                          throw EReadError(kInvalidValue);
                      }),
  };
}

// Moves b's elements after a's, keeping both orders.
template <typename T>
std::vector<T> Concat(std::vector<T> a, std::vector<T> b) {
  a.insert(a.end(), std::make_move_iterator(b.begin()), std::make_move_iterator(b.end()));
  return a;
}

// The handler is resolved through the context while the property is read; an unknown method name
// raises there.
void SetTimerEvent(TTimer& timer, const TPropertyValue& v, TReadContext& context) {
  timer.SetOnTimer(context.ResolveMethod(v.AsIdent()));
}
}  // namespace

// Left and Top are only checked to be 32-bit integers and then dropped, so a definition still
// loads while the component stays unchanged.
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

const TClassInfo& TControlClass() {
  // The font properties are appended after TControl's own entries. With no factory, TControl
  // cannot be created by name and serves only as a Parent.
  static const TClassInfo info{
      "TControl", &TComponentClass(), nullptr,
      Concat(
          {
              IntegerProperty("Left", &TControl::SetLeft),
              IntegerProperty("Top", &TControl::SetTop),
              IntegerProperty("Width", &TControl::SetWidth),
              IntegerProperty("Height", &TControl::SetHeight),
              BooleanProperty("Visible", &TControl::SetVisible, true),
              BooleanProperty("Enabled", &TControl::SetEnabled, true),
              ColorProperty("Color", &TControl::SetColor),
              BooleanProperty("ParentColor", &TControl::SetParentColor),
              BooleanProperty("ParentFont", &TControl::SetParentFont),
              StringProperty("Caption", &TControl::SetCaption),
              EnumProperty("Align", &TControl::SetAlign,
                           {"alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient"}, 0),
              BooleanProperty("AutoSize", &TControl::SetAutoSize, false),
              EventProperty("OnClick", &TControl::OnClick),
              EventProperty("OnDblClick", &TControl::OnDblClick),
          },
          FontProperties<TControl>())};
  return info;
}

const TClassInfo& TGraphicControlClass() {
  // It has no properties of its own, so every lookup falls through to TControl.
  static const TClassInfo info{"TGraphicControl", &TControlClass(), nullptr, {}};
  return info;
}

const TClassInfo& TCustomFormClass() {
  // Color and Visible are declared again with other setters and defaults, and they shadow
  // TControl's entries through FindIn. The BorderStyle default 2 names bsSizeable.
  static const TClassInfo info{
      "TCustomForm",
      &TControlClass(),
      nullptr,
      {
          IntegerProperty("ClientWidth", &TCustomForm::SetClientWidth),
          IntegerProperty("ClientHeight", &TCustomForm::SetClientHeight),
          ColorProperty("Color", &TCustomForm::SetColor, "clBtnFace"),
          EnumProperty(
              "BorderStyle", &TCustomForm::SetBorderStyle,
              {"bsNone", "bsSingle", "bsSizeable", "bsDialog", "bsToolWindow", "bsSizeToolWin"}, 2),
          EnumProperty(
              "Position", &TCustomForm::SetPosition,
              {"poDesigned", "poDefault", "poScreenCenter", "poDesktopCenter", "poMainFormCenter"},
              0),
          IntegerProperty("PixelsPerInch", &TCustomForm::SetPixelsPerInch),
          IntegerProperty("TextHeight", &TCustomForm::SetDesignTextHeight),
          BooleanProperty("Scaled", &TCustomForm::SetScaled, true),
          BooleanProperty("Visible", &TCustomForm::SetVisible, false),
          // Creation-order compatibility of old definitions; our forms have one order.
          MakeProperty<TCustomForm>("OldCreateOrder", [](TCustomForm&, const TPropertyValue& v,
                                                         TReadContext&) { v.AsBoolean(); }),
          EventProperty("OnClose", &TCustomForm::OnClose),
      }};
  return info;
}

const TClassInfo& TFormClass() {
  // Only the factory is added; every property comes from TCustomForm and its ancestors.
  static const TClassInfo info{"TForm", &TCustomFormClass(), CreateComponent<TForm>(), {}};
  return info;
}

const TClassInfo& TGraphicClass() {
  static const TClassInfo info{
      "TGraphic",
      nullptr,
      nullptr,
      {MakeProperty<TGraphic>("Data", [](TGraphic& g, const TPropertyValue& v, TReadContext&) {
        // Only a Binary value is accepted; its bytes are read through a memory stream by
        // ReadDataProperty.
        if (v.Kind != TPropertyValue::TKind::Binary) throw EReadError(kInvalidValue);
        TMemoryStream stream(v.Bytes);
        g.ReadDataProperty(stream);
      })}};
  return info;
}

const TClassInfo& TBevelClass() {
  static const TClassInfo info{
      "TBevel",
      &TGraphicControlClass(),
      CreateComponent<TBevel>(),
      {EnumProperty("Shape", &TBevel::SetShape,
                    {"bsBox", "bsFrame", "bsTopLine", "bsBottomLine", "bsLeftLine", "bsRightLine",
                     "bsSpacer"},
                    0),
       EnumProperty("Style", &TBevel::SetStyle, {"bsLowered", "bsRaised"}, 0)}};
  return info;
}

const TClassInfo& TFlatButtonClass() {
  static const TClassInfo info{"TFlatButton",
                               &TGraphicControlClass(),
                               CreateComponent<TFlatButton>(),
                               {
                                   ColorProperty("ColorFocused", &TFlatButton::SetColorFocused),
                                   ColorProperty("ColorDown", &TFlatButton::SetColorDown),
                                   ColorProperty("ColorBorder", &TFlatButton::SetColorBorder),
                                   ColorProperty("ColorHighLight", &TFlatButton::SetColorHighLight),
                                   ColorProperty("ColorShadow", &TFlatButton::SetColorShadow),
                                   IntegerProperty("ModalResult", &TFlatButton::SetModalResult, 0),
                               }};
  return info;
}

const TClassInfo& TTimerClass() {
  static const TClassInfo info{"TTimer",
                               &TComponentClass(),
                               CreateComponent<TTimer>(),
                               {BooleanProperty("Enabled", &TTimer::SetEnabled, true),
                                IntegerProperty("Interval", &TTimer::SetInterval, 1000),
                                MakeProperty<TTimer>("OnTimer", SetTimerEvent)}};
  return info;
}

// Registering the same static infos again stores the same pointers, so a second call leaves the
// registry unchanged.
void RegisterToolkitClasses() {
  RegisterClass(TFormClass());
  RegisterClass(TBevelClass());
  RegisterClass(TFlatButtonClass());
  RegisterClass(TTimerClass());
}
