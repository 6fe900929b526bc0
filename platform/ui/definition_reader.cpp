/*
 * Turns definition text into live components. TLexer cuts the text into tokens and always holds
 * the current one. TDefinitionReader walks those tokens by recursive descent, making one
 * ReadObject call for each nested `object ... end` block. The first object read becomes the
 * caller's root and fixes rootClass_, which later objects use for field binding and which setters
 * reach through ResolveMethod. Components go into loaded_ in reading order, so Loaded() runs only
 * after the whole text has parsed; a failure partway throws before any Loaded() call.
 */
#include "platform/ui/definition_reader.h"

#include <cctype>
#include <string>
#include <vector>

#include "platform/core/rtti.h"
#include "platform/ui/controls.h"

namespace {

// Kind of the current token. End is reported once the input is used up, so loops that test for End
// stop there.
enum class TToken { End, Ident, Integer, String, Binary, Symbol };

// Splits definition text into tokens; tracks the line for error messages.
class TLexer {
 public:
  // Reads the first token at once, so Kind() and Text() are valid before any Next(). Callers
  // inspect the current token and call Next() to move past it.
  explicit TLexer(std::string_view text) : text_(text) { Next(); }

  TToken Kind() const { return kind_; }
  const std::string& Text() const { return tokenText_; }
  int64_t Integer() const { return integer_; }
  std::vector<uint8_t>& Bytes() { return bytes_; }
  // Yields '\0' for any non-symbol token, so IsSymbol is false for an identifier or string that
  // starts with the same character.
  char Symbol() const { return kind_ == TToken::Symbol ? tokenText_[0] : '\0'; }
  bool IsSymbol(char c) const { return Symbol() == c; }
  bool IsIdent(std::string_view word) const { return kind_ == TToken::Ident && tokenText_ == word; }

  // Reports line_, the line the scan has reached. For most tokens that is the current token's
  // line; after a multi-line binary value it is the line of the closing brace.
  [[noreturn]] void Fail(const std::string& what) const {
    throw EParserError(FormatMessage("%s on line %d", what.c_str(), line_));
  }
  void ExpectSymbol(char c) {
    if (!IsSymbol(c)) Fail(std::string("'") + c + "' expected");
    Next();
  }
  std::string ExpectIdent() {
    if (kind_ != TToken::Ident) Fail("Identifier expected");
    std::string s = tokenText_;
    Next();
    return s;
  }

  // Classifies the next token by its first character: a letter or '_' starts an identifier; a
  // digit, '-' or '$' starts a number; a quote or '#' starts a string; '{' starts binary data;
  // anything else is a one-character symbol. tokenText_ is cleared first so string pieces append
  // to an empty buffer.
  void Next() {
    SkipBlanks();
    tokenText_.clear();
    if (pos_ >= text_.size()) {
      kind_ = TToken::End;
      return;
    }
    const char c = text_[pos_];
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      // Dotted paths (Font.Height) come as one identifier.
      while (pos_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[pos_])) ||
                                     text_[pos_] == '_' || text_[pos_] == '.'))
        tokenText_ += text_[pos_++];
      kind_ = TToken::Ident;
    } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '$') {
      // A lone '-' or '$' with no digits after it still lands here, and ReadInteger fails with
      // "Invalid number".
      ReadInteger();
    } else if (c == '\'' || c == '#') {
      ReadString();
    } else if (c == '{') {
      ReadBinary();
    } else {
      tokenText_ = c;
      ++pos_;
      kind_ = TToken::Symbol;
    }
  }

 private:
  // Skips whitespace and "//" comments and counts each newline. A comment stops before its
  // newline, so the newline branch still counts it.
  void SkipBlanks() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '\n') {
        ++line_;
        ++pos_;
      } else if (std::isspace(static_cast<unsigned char>(c))) {
        ++pos_;
      } else if (text_.substr(pos_, 2) == "//") {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
      } else {
        break;
      }
    }
  }

  // Reads an optional '-', an optional '$' for base 16, then digits. For example, "$1F" gives 31
  // and "-$10" gives -16. "$-5" fails because no digit follows the '$'.
  void ReadInteger() {
    const bool negative = text_[pos_] == '-';
    if (negative) ++pos_;
    int base = 10;
    if (pos_ < text_.size() && text_[pos_] == '$') {
      base = 16;
      ++pos_;
    }
    uint64_t value = 0;
    size_t digits = 0;
    for (; pos_ < text_.size(); ++pos_, ++digits) {
      const char d = static_cast<char>(std::tolower(static_cast<unsigned char>(text_[pos_])));
      int v;
      if (d >= '0' && d <= '9')
        v = d - '0';
      else if (base == 16 && d >= 'a' && d <= 'f')
        v = d - 'a' + 10;
      else
        break;
      value = value * base + v;
      // The check runs after every digit, so the value never grows far past 2^40 and the uint64
      // cannot wrap. Magnitudes up to exactly 2^40 are accepted for either sign.
      if (value > (uint64_t{1} << 40)) Fail("Integer out of range");
    }
    if (digits == 0) Fail("Invalid number");
    integer_ = negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
    kind_ = TToken::Integer;
  }

  // 'text' pieces with '' for a quote and #NN character codes, side by side.
  void ReadString() {
    // Pieces must touch: 'a'#39'b' is one token. A blank between pieces ends the token, because
    // the loop continues only while the next character is a quote or '#'.
    while (pos_ < text_.size() && (text_[pos_] == '\'' || text_[pos_] == '#')) {
      if (text_[pos_] == '#') {
        ++pos_;
        int code = 0;
        size_t digits = 0;
        for (; pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]));
             ++pos_, ++digits)
          code = code * 10 + (text_[pos_] - '0');
        // Each code becomes a single char, so codes above 255 are rejected, as is a '#' with no
        // digits.
        if (digits == 0 || code > 255) Fail("Invalid character code");
        tokenText_ += static_cast<char>(code);
        continue;
      }
      ++pos_;
      for (;;) {
        // A string piece cannot cross a line break; longer text is joined with '+' in ReadValue.
        if (pos_ >= text_.size() || text_[pos_] == '\n') Fail("Unterminated string");
        if (text_[pos_] == '\'') {
          if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '\'') {
            tokenText_ += '\'';
            pos_ += 2;
            continue;
          }
          ++pos_;
          break;
        }
        tokenText_ += text_[pos_++];
      }
    }
    kind_ = TToken::String;
  }

  // Packs hex digits two at a time into bytes_, ignoring whitespace and newlines between them
  // (newlines still advance line_). So "{ 4 A }" gives the byte 0x4A, while "{4A 7}" fails because
  // a lone digit is left at the brace. bytes_ is cleared per token because ReadValue moves it out.
  void ReadBinary() {
    ++pos_;
    bytes_.clear();
    int high = -1;
    for (;; ++pos_) {
      if (pos_ >= text_.size()) Fail("Unterminated binary value");
      const char c = text_[pos_];
      if (c == '}') break;
      if (c == '\n') ++line_;
      if (std::isspace(static_cast<unsigned char>(c))) continue;
      if (!std::isxdigit(static_cast<unsigned char>(c))) Fail("Invalid binary value");
      const int v = std::isdigit(static_cast<unsigned char>(c))
                        ? c - '0'
                        : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
      if (high < 0) {
        high = v;
      } else {
        bytes_.push_back(static_cast<uint8_t>(high << 4 | v));
        high = -1;
      }
    }
    if (high >= 0) Fail("Invalid binary value");
    ++pos_;
    kind_ = TToken::Binary;
  }

  std::string_view text_;
  size_t pos_ = 0;
  int line_ = 1;
  TToken kind_ = TToken::End;
  std::string tokenText_;
  int64_t integer_ = 0;
  std::vector<uint8_t> bytes_;
};

// Parses one definition and also serves as the TReadContext handed to property setters, letting a
// setter turn a method name into a handler.
class TDefinitionReader : public TReadContext {
 public:
  TDefinitionReader(std::string_view text, TComponent& root) : lexer_(text), root_(root) {}

  // The text must hold exactly one top-level object; anything after its 'end' fails. Loaded() then
  // runs in header order, so each parent comes before its children.
  void Read() {
    ReadObject(nullptr);
    if (lexer_.Kind() != TToken::End) lexer_.Fail("End of definition expected");
    for (TComponent* c : loaded_) c->Loaded();
  }

  TNotifyEvent ResolveMethod(const std::string& method) override {
    // Methods are looked up on the root's class only and bound to the root, so a handler named on
    // a nested button must be a method of the form.
    if (const TMethodInfo* m = rootClass_->FindMethod(method)) return m->Resolve(root_);
    throw EReadError(FormatMessage("Method %s does not exist", method.c_str()));
  }

 private:
  // Reads one `object ... end`; `parent` is the windowed control its controls go on (null for
  // the root).
  void ReadObject(TWinControl* parent) {
    if (!lexer_.IsIdent("object")) lexer_.Fail("'object' expected");
    lexer_.Next();
    const std::string name = lexer_.ExpectIdent();
    lexer_.ExpectSymbol(':');
    const std::string className = lexer_.ExpectIdent();
    // The class must be registered before anything is created for this header.
    const TClassInfo& info = GetClassInfo(className);

    TComponent* component;
    // The first object is not created: it is the caller's root. Every later object is owned by the
    // root however deep it is nested; nesting only decides the parent.
    if (!rootClass_) {
      rootClass_ = &info;
      component = &root_;
    } else {
      if (!info.Create)
        throw EClassNotFound(FormatMessage("Class %s not found", className.c_str()));
      component = info.Create(&root_);
      // Binding happens only when the root class declares a field with this name. Components
      // without a matching field are still created and named.
      if (const TFieldInfo* field = rootClass_->FindField(name)) field->Bind(root_, component);
    }
    component->SetName(name);
    component->SetState(csLoading);
    component->SetState(csReading);
    loaded_.push_back(component);
    // Only controls get a parent, and the root gets none because parent is null for it.
    if (auto* control = dynamic_cast<TControl*>(component); control && parent)
      control->SetParent(parent);

    auto* asParent = dynamic_cast<TWinControl*>(component);
    while (!lexer_.IsIdent("end")) {
      if (lexer_.Kind() == TToken::End) lexer_.Fail("'end' expected");
      if (lexer_.IsIdent("object")) {
        // A non-windowed child passes on the parent it received, so controls nested in it go to
        // the nearest windowed ancestor.
        ReadObject(asParent ? asParent : parent);
        continue;
      }
      const std::string path = lexer_.ExpectIdent();
      lexer_.ExpectSymbol('=');
      const TPropertyValue value = ReadValue();
      // Any std::exception from the setter is rethrown naming the component and path, for example
      // "Error reading FlatButton1.Left: ...".
      try {
        SetProperty(*component, info, path, value);
      } catch (const std::exception& e) {
        throw EReadError(
            FormatMessage("Error reading %s%s%s: %s", name.c_str(), ".", path.c_str(), e.what()));
      }
    }
    // Consumes 'end'. csReading is cleared as each block closes, before the next sibling is read.
    lexer_.Next();
    component->ClearState(csReading);
  }

  // Turns the current token into a TPropertyValue and advances past it. Converting to the
  // property's type is left to the setter.
  TPropertyValue ReadValue() {
    TPropertyValue value;
    switch (lexer_.Kind()) {
      case TToken::Integer:
        value = TPropertyValue::OfInteger(lexer_.Integer());
        lexer_.Next();
        return value;
      case TToken::Ident:
        value = TPropertyValue::OfIdent(lexer_.Text());
        lexer_.Next();
        return value;
      case TToken::String:
        value = TPropertyValue::OfString(lexer_.Text());
        lexer_.Next();
        // 'a' + 'b': long strings are split across lines.
        while (lexer_.IsSymbol('+')) {
          lexer_.Next();
          if (lexer_.Kind() != TToken::String) lexer_.Fail("String expected");
          value.Text += lexer_.Text();
          lexer_.Next();
        }
        return value;
      case TToken::Binary:
        value.Kind = TPropertyValue::TKind::Binary;
        // Takes the lexer's buffer without copying; ReadBinary clears bytes_ before refilling it.
        value.Bytes = std::move(lexer_.Bytes());
        lexer_.Next();
        return value;
      case TToken::Symbol:
        // A set holds identifiers separated by commas; "[]" gives an empty Items list.
        if (lexer_.IsSymbol('[')) {
          value.Kind = TPropertyValue::TKind::Set;
          lexer_.Next();
          while (!lexer_.IsSymbol(']')) {
            value.Items.push_back(lexer_.ExpectIdent());
            if (!lexer_.IsSymbol(']')) lexer_.ExpectSymbol(',');
          }
          lexer_.Next();
          return value;
        }
        break;
      case TToken::End:
        break;
    }
    // Reached for symbols other than '[' and for end of input.
    lexer_.Fail("Invalid property value");
  }

  // Sets `path` on `object`: a property of that name, or a nested object's property.
  void SetProperty(TObject& object, const TClassInfo& info, std::string_view path,
                   const TPropertyValue& value) {
    // The full path is tried first. Failing that, "Font.Height" splits at its first dot: Font must
    // be an object property, and "Height" is set on that object with its own class info. Deeper
    // paths such as A.B.C recurse one segment at a time.
    if (const TPropertyInfo* p = info.FindProperty(path); p && p->Set) {
      p->Set(object, value, *this);
      return;
    }
    const size_t dot = path.find('.');
    if (dot != std::string_view::npos) {
      const TPropertyInfo* p = info.FindProperty(path.substr(0, dot));
      if (p && p->GetObject) {
        TObject* nested = p->GetObject(object);
        // A null nested object is an error, not a skip.
        if (!nested) throw EReadError(kInvalidPropertyPath);
        SetProperty(*nested, *p->ObjectClass, path.substr(dot + 1), value);
        return;
      }
    }
    throw EReadError(
        FormatMessage("Property %.*s does not exist", static_cast<int>(path.size()), path.data()));
  }

  static constexpr const char* kInvalidPropertyPath = "Invalid property path";

  TLexer lexer_;
  TComponent& root_;
  // Null until the root header is read, then fixed for the rest of the read.
  const TClassInfo* rootClass_ = nullptr;
  // Components in header order. The root owns them; this list only drives the Loaded() calls.
  std::vector<TComponent*> loaded_;
};

}  // namespace

// A fresh reader for each call, so no parsing state carries over between definitions.
void ReadComponentDefinition(std::string_view text, TComponent& root) {
  TDefinitionReader(text, root).Read();
}
