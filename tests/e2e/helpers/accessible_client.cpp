// What a screen reader finds in a window through Microsoft Active Accessibility, for the Windows
// end-to-end tests:
//   accessible_client "<title>" [press "<child name>"]
// prints, one per line,
//   client role=<role> children=<count> name=<name>     (the window's client area)
//   child <id> role=<role> state=<hex> action=<default action> at=<left>,<top>,<width>,<height>
//         name=<name>                                   (on one line, for each child)
// with names in UTF-8, then, with "press", asks for the default action of the child of that
// name. Exits with 1 when there is no such window or child or a call fails.
#include <windows.h>

#include <oleacc.h>

#include <cstdio>
#include <string>

namespace {

std::string Utf8(BSTR text) {
  if (text == nullptr) return "";
  const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), length, nullptr, nullptr);
  utf8.resize(utf8.size() - 1);
  SysFreeString(text);
  return utf8;
}

VARIANT Child(long id) {
  VARIANT child;
  VariantInit(&child);
  child.vt = VT_I4;
  child.lVal = id;
  return child;
}

long Role(IAccessible* object, long id) {
  VARIANT role;
  VariantInit(&role);
  return SUCCEEDED(object->get_accRole(Child(id), &role)) && role.vt == VT_I4 ? role.lVal : -1;
}

std::string Name(IAccessible* object, long id) {
  BSTR name = nullptr;
  return SUCCEEDED(object->get_accName(Child(id), &name)) ? Utf8(name) : "";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && !(argc == 4 && std::string(argv[2]) == "press")) return 2;
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const HWND window = FindWindowA(nullptr, argv[1]);
  if (window == nullptr) return 1;

  // The client area: named by the caption, as the system names a window's client area (Wine's
  // object for the window itself has neither name nor role).
  IAccessible* client = nullptr;
  const HRESULT found =
      AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                 reinterpret_cast<void**>(&client));
  if (FAILED(found)) {
    std::fprintf(stderr, "AccessibleObjectFromWindow: 0x%lx\n", static_cast<unsigned long>(found));
    return 1;
  }
  long count = 0;
  if (FAILED(client->get_accChildCount(&count))) return 1;
  std::printf("client role=%ld children=%ld name=%s\n", Role(client, CHILDID_SELF), count,
              Name(client, CHILDID_SELF).c_str());

  long pressed = 0;
  for (long id = 1; id <= count; ++id) {
    VARIANT state;
    VariantInit(&state);
    client->get_accState(Child(id), &state);
    BSTR action = nullptr;
    const std::string actionName =
        client->get_accDefaultAction(Child(id), &action) == S_OK ? Utf8(action) : "";
    long left = 0, top = 0, width = 0, height = 0;
    client->accLocation(&left, &top, &width, &height, Child(id));
    const std::string name = Name(client, id);
    std::printf("child %ld role=%ld state=0x%lx action=%s at=%ld,%ld,%ld,%ld name=%s\n", id,
                Role(client, id), state.vt == VT_I4 ? state.lVal : -1L, actionName.c_str(), left,
                top, width, height, name.c_str());
    if (argc == 4 && name == argv[3]) pressed = id;
  }
  std::fflush(stdout);
  if (argc == 4 && (pressed == 0 || FAILED(client->accDoDefaultAction(Child(pressed))))) return 1;
  client->Release();
  CoUninitialize();
  return 0;
}
