/*
 * Answers the window message that asks for a window's accessibility object, giving a COM
 * IAccessible for its client area. AnswerGetObject builds a TClientAccessible for each request.
 * Questions about the area itself go to the system's standard object, while children are the
 * toolkit's elements, read afresh through the shared TAccessibleLink on every call. Child ids are
 * one-based positions in the list that AccessibleElements returns, and a default action goes back
 * to the toolkit client as that id less one. Once the link has no client or the standard object is
 * missing, calls report the object as disconnected or failed.
 */
#include "platform/win32/win32_accessible.h"

#include <atomic>
#include <string>
#include <vector>

#include "platform/os/win32/com.h"

#include <oleacc.h>

namespace {

// Measures first, then converts into a buffer of that length; the input length is passed
// explicitly, so no terminator is written or expected.
std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
  return wide;
}

// The only default action offered, and only for push buttons.
constexpr wchar_t kPressAction[] = L"Press";

// The client area of one window. Questions about the area itself go to the system's standard
// object for it; the children (ids 1 to n, the toolkit's elements in z order) are answered
// here, each from the toolkit's current state.
class TClientAccessible final : public IAccessible {
 public:
  TClientAccessible(HWND window, std::shared_ptr<TAccessibleLink> link)
      : window_(window), link_(std::move(link)) {
    // Alive requires this standard object, so if it is not created every call fails.
    CreateStdAccessibleObject(window, OBJID_CLIENT, __uuidof(IAccessible),
                              reinterpret_cast<void**>(standard_.Receive()));
  }
  TClientAccessible(const TClientAccessible&) = delete;
  TClientAccessible& operator=(const TClientAccessible&) = delete;

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    // IUnknown and IDispatch requests get the same IAccessible pointer, since IAccessible derives
    // from IDispatch.
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == __uuidof(IAccessible)) {
      *object = static_cast<IAccessible*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references_); }
  ULONG STDMETHODCALLTYPE Release() override {
    const long left = --references_;
    // The object deletes itself when the last reference goes; the private destructor keeps
    // anything else from deleting it.
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  // IDispatch: not offered (clients of IAccessible call it directly).
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return E_NOTIMPL;
  }

  // IAccessible
  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
    return Standard() ? standard_->get_accParent(parent) : CO_E_OBJNOTCONNECTED;
  }
  HRESULT STDMETHODCALLTYPE get_accChildCount(long* count) override {
    if (count == nullptr) return E_POINTER;
    if (!Alive()) return CO_E_OBJNOTCONNECTED;
    *count = static_cast<long>(Elements().size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    TAccessibleElement element;
    // Simple elements: no object of their own.
    return Child(child, element) ? S_FALSE : E_INVALIDARG;
  }
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
    if (name == nullptr) return E_POINTER;
    *name = nullptr;
    // CHILDID_SELF goes to the standard object; any other id must name a current element or is
    // rejected as invalid.
    if (IsSelf(child)) return Standard() ? standard_->get_accName(child, name) : E_FAIL;
    TAccessibleElement element;
    if (!Child(child, element)) return E_INVALIDARG;
    *name = SysAllocString(Wide(element.Name).c_str());
    return *name != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
    return SelfOrNothing(child, value, &IAccessible::get_accValue);
  }
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* text) override {
    return SelfOrNothing(child, text, &IAccessible::get_accDescription);
  }
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
    if (role == nullptr) return E_POINTER;
    if (IsSelf(child)) return Standard() ? standard_->get_accRole(child, role) : E_FAIL;
    TAccessibleElement element;
    if (!Child(child, element)) return E_INVALIDARG;
    role->vt = VT_I4;
    // Every role other than push button is reported as a graphic.
    role->lVal =
        element.Role == TAccessibleRole::PushButton ? ROLE_SYSTEM_PUSHBUTTON : ROLE_SYSTEM_GRAPHIC;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
    if (state == nullptr) return E_POINTER;
    if (IsSelf(child)) return Standard() ? standard_->get_accState(child, state) : E_FAIL;
    TAccessibleElement element;
    if (!Child(child, element)) return E_INVALIDARG;
    state->vt = VT_I4;
    // Graphics read as read-only. An element whose control is disabled, or whose form does not
    // take input, also reads as unavailable.
    state->lVal = element.Role == TAccessibleRole::Graphic ? STATE_SYSTEM_READONLY : 0;
    if (!element.Enabled) state->lVal |= STATE_SYSTEM_UNAVAILABLE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override {
    return SelfOrNothing(child, help, &IAccessible::get_accHelp);
  }
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, long* topic) override {
    if (IsSelf(child)) {
      return Standard() ? standard_->get_accHelpTopic(file, child, topic) : E_FAIL;
    }
    // Elements have no help topic.
    return DISP_E_MEMBERNOTFOUND;
  }
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* keys) override {
    // No key chooses a button.
    return SelfOrNothing(child, keys, &IAccessible::get_accKeyboardShortcut);
  }
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* focus) override {
    return Standard() ? standard_->get_accFocus(focus) : CO_E_OBJNOTCONNECTED;
  }
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* selection) override {
    return Standard() ? standard_->get_accSelection(selection) : CO_E_OBJNOTCONNECTED;
  }
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
    if (action == nullptr) return E_POINTER;
    *action = nullptr;
    if (IsSelf(child)) return Standard() ? standard_->get_accDefaultAction(child, action) : E_FAIL;
    TAccessibleElement element;
    if (!Child(child, element)) return E_INVALIDARG;
    // Elements that are not buttons report no default action: S_FALSE with a null string.
    if (element.Role != TAccessibleRole::PushButton) return S_FALSE;
    *action = SysAllocString(kPressAction);
    return *action != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE accSelect(long flags, VARIANT child) override {
    if (IsSelf(child)) return Standard() ? standard_->accSelect(flags, child) : E_FAIL;
    return DISP_E_MEMBERNOTFOUND;
  }
  HRESULT STDMETHODCALLTYPE accLocation(long* left, long* top, long* width, long* height,
                                        VARIANT child) override {
    if (left == nullptr || top == nullptr || width == nullptr || height == nullptr)
      return E_POINTER;
    if (IsSelf(child)) {
      return Standard() ? standard_->accLocation(left, top, width, height, child) : E_FAIL;
    }
    TAccessibleElement element;
    if (!Child(child, element)) return E_INVALIDARG;
    POINT corner{element.Bounds.Left, element.Bounds.Top};
    // Element bounds are in client coordinates, so the corner is moved to screen coordinates;
    // width and height need no conversion.
    ClientToScreen(window_, &corner);
    *left = corner.x;
    *top = corner.y;
    *width = element.Bounds.Width();
    *height = element.Bounds.Height();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE accNavigate(long direction, VARIANT start, VARIANT* end) override {
    if (end == nullptr) return E_POINTER;
    VariantInit(end);
    if (!Alive()) return CO_E_OBJNOTCONNECTED;
    const long count = static_cast<long>(Elements().size());
    long target = 0;
    if (IsSelf(start)) {
      // From the area itself only first and last child are answered here, and other directions go
      // to the standard object. With no elements, first child gives 1, which is rejected below as
      // out of range, while last child gives 0 and falls through to the standard object.
      if (direction == NAVDIR_FIRSTCHILD) target = 1;
      if (direction == NAVDIR_LASTCHILD) target = count;
      if (target == 0) return standard_->accNavigate(direction, start, end);
    } else {
      TAccessibleElement element;
      if (!Child(start, element)) return E_INVALIDARG;
      // From a child only next and previous are supported, and any other direction leaves target
      // at 0. Example: with 3 elements, next from child 3 gives 4, which returns S_FALSE.
      if (direction == NAVDIR_NEXT) target = start.lVal + 1;
      if (direction == NAVDIR_PREVIOUS) target = start.lVal - 1;
    }
    if (target < 1 || target > count) return S_FALSE;
    end->vt = VT_I4;
    end->lVal = target;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE accHitTest(long x, long y, VARIANT* found) override {
    if (found == nullptr) return E_POINTER;
    VariantInit(found);
    if (!Alive()) return CO_E_OBJNOTCONNECTED;
    POINT p{x, y};
    // The point arrives in screen coordinates, while element bounds are in client coordinates.
    ScreenToClient(window_, &p);
    const std::vector<TAccessibleElement> elements = Elements();
    // The topmost control under the point: the last in z order.
    for (size_t i = elements.size(); i-- > 0;) {
      if (elements[i].Bounds.Contains({p.x, p.y})) {
        found->vt = VT_I4;
        // Child ids are one-based, so index 2 answers as child 3.
        found->lVal = static_cast<long>(i + 1);
        return S_OK;
      }
    }
    // No element contains the point, so the standard object answers for the area.
    return standard_->accHitTest(x, y, found);
  }
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
    if (IsSelf(child)) return Standard() ? standard_->accDoDefaultAction(child) : E_FAIL;
    TAccessibleElement element;
    if (!Child(child, element)) return E_INVALIDARG;
    // Graphics have no default action. Once Child has accepted the id, child.lVal is at least 1,
    // so the index passed on below is never negative.
    if (element.Role != TAccessibleRole::PushButton) return DISP_E_MEMBERNOTFOUND;
    // Runs from the loop once this call has returned, as a click would.
    link_->Client->AccessibleDefaultAction(static_cast<size_t>(child.lVal - 1));
    return S_OK;
  }
  // Names and values cannot be set.
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

 private:
  ~TClientAccessible() = default;

  bool Alive() const { return link_->Client != nullptr && standard_; }
  bool Standard() const { return Alive(); }
  // Fetched anew on each call, so counts and ids follow the form's current controls; an id can
  // name a different element from one call to the next when controls are shown or hidden.
  std::vector<TAccessibleElement> Elements() const { return link_->Client->AccessibleElements(); }

  static bool IsSelf(const VARIANT& child) {
    return child.vt == VT_I4 && child.lVal == CHILDID_SELF;
  }
  // The element a child id names, when the window is alive and the id is one of its children.
  bool Child(const VARIANT& child, TAccessibleElement& element) const {
    // Only VT_I4 ids from 1 up are children; callers handle CHILDID_SELF, which is 0, before this.
    if (!Alive() || child.vt != VT_I4 || child.lVal < 1) return false;
    const std::vector<TAccessibleElement> elements = Elements();
    if (static_cast<size_t>(child.lVal) > elements.size()) return false;
    element = elements[static_cast<size_t>(child.lVal - 1)];
    return true;
  }
  // A text property that only the area itself has.
  HRESULT SelfOrNothing(VARIANT child, BSTR* text,
                        HRESULT (STDMETHODCALLTYPE IAccessible::*get)(VARIANT, BSTR*)) {
    if (text == nullptr) return E_POINTER;
    *text = nullptr;
    // get points to the same IAccessible getter, which is then called on the standard object.
    if (IsSelf(child)) return Standard() ? (standard_.Get()->*get)(child, text) : E_FAIL;
    TAccessibleElement element;
    // Children have none of these texts: a valid id gets S_FALSE with a null string.
    return Child(child, element) ? S_FALSE : E_INVALIDARG;
  }

  HWND window_;
  std::shared_ptr<TAccessibleLink> link_;
  TComPtr<IAccessible> standard_;
  // Starts at 1, for the reference held by whoever called new.
  std::atomic<long> references_ = 1;
};

}  // namespace

LRESULT AnswerGetObject(HWND window, WPARAM wParam, LPARAM lParam,
                        const std::shared_ptr<TAccessibleLink>& link) {
  // Only the client-area request is answered. The object id is compared as a signed 32-bit value,
  // and returning 0 leaves other requests to the system.
  if (static_cast<LONG>(static_cast<DWORD>(lParam)) != OBJID_CLIENT) return 0;
  // Handing the object to another program takes COM on this thread.
  EnsureComApartment();
  auto* object = new TClientAccessible(window, link);
  // The identifier by __uuidof: the import library's IID_IAccessible is data of oleacc.dll.
  const LRESULT result = LresultFromObject(__uuidof(IAccessible), wParam, object);
  // LresultFromObject takes its own reference when it succeeds; this releases the one from
  // construction, so on failure the object is deleted here.
  object->Release();
  return result;
}
