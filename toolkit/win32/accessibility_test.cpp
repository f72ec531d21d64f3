// The view's accessible tree read as a client reads it (AccessibleObjectFromWindow,
// AccessibleChildren), on a real renderer under Wine.
#include <windows.h>

#include <oleacc.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text.h"
#include "toolkit/widgets.h"
#include "toolkit/testing/win32_test_support.h"
#include "toolkit/win32/renderer.h"

namespace quorvel::tk::win32 {
namespace {

// Builds a small registration screen in a real window, asks that window for its accessible object,
// and compares the roles and names found there with expected lists. The free helpers turn raw COM
// calls into plain strings, numbers and owning pointers, so a whole child list can be compared in
// one step. The fixture owns fonts, app, renderer and host window, and shares one screen state
// with the widget tree. A test changes that state, calls its rebuild hook, pumps messages and
// reads the tree again.
const IID kIidAccessible = __uuidof(IAccessible);

using testing::brandFontFiles;
using testing::pumpMessages;

// CHILDID_SELF as a VT_I4 variant addresses the object itself; a positive number in its place
// would address one of its children.
VARIANT self() {
  VARIANT v;
  v.vt = VT_I4;
  v.lVal = CHILDID_SELF;
  return v;
}

// Gives an empty string both when the call fails and when it succeeds without a string, so a
// disconnected object reads like an unnamed one. Tests that care about the difference check the
// HRESULT directly.
std::string name(IAccessible* a, VARIANT v = self()) {
  BSTR b = nullptr;
  if (FAILED(a->get_accName(v, &b)) || !b) return {};
  // The length comes from the BSTR's own prefix rather than from a search for a terminating null.
  std::string s = fromWide(std::wstring(b, SysStringLen(b)));
  SysFreeString(b);
  return s;
}

std::string value(IAccessible* a) {
  BSTR b = nullptr;
  if (FAILED(a->get_accValue(self(), &b)) || !b) return {};
  std::string s = fromWide(std::wstring(b, SysStringLen(b)));
  SysFreeString(b);
  return s;
}

// MSAA lets a role be a string as well as a number; anything but VT_I4 comes back as -1, like a
// failed call.
long role(IAccessible* a) {
  VARIANT r;
  VariantInit(&r);
  if (FAILED(a->get_accRole(self(), &r)) || r.vt != VT_I4) return -1;
  return r.lVal;
}

// Releases what it holds.
struct Held {
  // Null is a valid state: a failed lookup or a child without an object. operator-> does not check
  // for it, so tests assert on p first.
  IAccessible* p = nullptr;
  Held() = default;
  explicit Held(IAccessible* a) : p(a) {}
  Held(Held&& o) noexcept : p(std::exchange(o.p, nullptr)) {}
  // Swapping hands the old pointer to the source, whose destructor releases it.
  Held& operator=(Held&& o) noexcept {
    std::swap(p, o.p);
    return *this;
  }
  ~Held() {
    if (p) p->Release();
  }
  IAccessible* operator->() const { return p; }
};

// Goes through WM_GETOBJECT, as an outside client would, and works for the view as well as for a
// native control. On failure the pointer stays null and the result is an empty Held.
Held fromWindow(HWND h) {
  IAccessible* a = nullptr;
  AccessibleObjectFromWindow(h, OBJID_CLIENT, kIidAccessible, reinterpret_cast<void**>(&a));
  return Held(a);
}

// Keeps one entry per child returned, in order, with null for a child that is not an object, so
// indexes match the expected lists.
std::vector<Held> children(IAccessible* parent) {
  LONG count = 0;
  parent->get_accChildCount(&count);
  // At least one slot, so data() points at real storage even when the count is 0.
  std::vector<VARIANT> raw(static_cast<std::size_t>(std::max<LONG>(count, 1)));
  LONG got = 0;
  std::vector<Held> out;
  if (FAILED(AccessibleChildren(parent, 0, count, raw.data(), &got))) return out;
  for (LONG i = 0; i < got; ++i) {
    IAccessible* a = nullptr;
    if (raw[i].vt == VT_DISPATCH && raw[i].pdispVal)
      raw[i].pdispVal->QueryInterface(kIidAccessible, reinterpret_cast<void**>(&a));
    // QueryInterface took its own reference, so clearing the variant drops only the one
    // AccessibleChildren handed over.
    VariantClear(&raw[i]);
    out.emplace_back(a);
  }
  return out;
}

struct Seen {
  long role;
  std::string name;
  bool operator==(const Seen&) const = default;
};

// Lets a failed comparison print role and name in readable form.
std::ostream& operator<<(std::ostream& os, const Seen& s) { return os << s.role << " '" << s.name << "'"; }

std::vector<Seen> seen(const std::vector<Held>& kids) {
  std::vector<Seen> out;
  // A missing object becomes an entry that matches no expected one, instead of a null call.
  for (auto& k : kids) out.push_back(k.p ? Seen{role(k.p), name(k.p)} : Seen{-1, "(no object)"});
  return out;
}

// A screen whose texts and buttons change with its state.
struct Screen {
  bool registered = false;
  // Empty until the state is initialised; it captures that state, so call it only while the tree
  // is alive.
  std::function<void()> rebuild;
};

class ScreenState final : public State {
 public:
  explicit ScreenState(Screen& s) : screen_(s) {}
  void initState() override {
    screen_.rebuild = [this] { setState(); };
  }
  WidgetPtr build(BuildContext&) override {
    Widgets items{make<Image>("assets/brand/quorvel-logo.png", 96, 96, "quorvel — tarcza z czerwonym dzwonkiem"),
                  make<Image>("assets/brand/quorvel-logo.png", 16, 16),  // decorative: not named
                  make<Text>(screen_.registered ? "Urządzenie zarejestrowane" : "Zarejestruj urządzenie")};
    if (!screen_.registered) {
      auto field = std::make_shared<TextField>(TextFieldOptions{.label = "Kod rejestracyjny", .hint = "QV-ABCD"});
      // The fixture's field() finds the element by this key.
      field->key = "code";
      items.push_back(field);
      items.push_back(make<FilledButton>("Zarejestruj urządzenie", [] {}));
    } else {
      items.push_back(make<TextButton>("Odłącz urządzenie", [] {}));
    }
    auto page = make<Page>(make<AppBar>(make<Text>("quorvel"),
                                        Widgets{make<IconButton>(icons::minimize, [] {}, "Ukryj w tray")}),
                           make<Column>(items, 12, CrossAxis::stretch));
    return page;
  }

 private:
  Screen& screen_;
};

class ScreenWidget final : public StatefulWidget {
 public:
  explicit ScreenWidget(Screen& s) : screen(s) {}
  Screen& screen;
  std::unique_ptr<State> createState() const override { return std::make_unique<ScreenState>(screen); }
};

class AccessibleTree : public ::testing::Test {
 protected:
  void SetUp() override {
    // The accessible objects are called on this thread, which needs its single-threaded apartment
    // before the first of them is requested.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    fonts = std::make_unique<Fonts>(brandFontFiles());
    Theme theme = Theme::material3(*lightSchemeFromSeed(0xFF1769D2), "DM Sans");
    app = std::make_unique<App>(make<Application>("quorvel", theme, make<ScreenWidget>(screen)), systemClock(),
                                *fonts);
    top = CreateWindowExW(0, L"STATIC", L"quorvel", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 600, 500, nullptr,
                          nullptr, GetModuleHandleW(nullptr), nullptr);
    ShowWindow(top, SW_SHOW);
    RendererOptions o;
    o.assetRoot = toWide(QUORVEL_SOURCE_DIR);
    renderer = std::make_unique<Renderer>(top, 600, 500, *app, *fonts, o);
    pumpMessages(100);
  }
  void TearDown() override {
    // Reverse order of construction: the renderer refers to the app and fonts, the app to the
    // fonts. Objects held by a test body are released before this runs, while COM is still up.
    renderer.reset();
    app.reset();
    DestroyWindow(top);
    fonts.reset();
    CoUninitialize();
  }
  // Null once no element has the key, as after registration.
  HWND field() {
    HWND found = nullptr;
    app->visit([&](Element& e) {
      if (e.widget().key == "code") found = renderer->controlFor(e.id());
    });
    return found;
  }

  Screen screen;
  std::unique_ptr<Fonts> fonts;
  std::unique_ptr<App> app;
  std::unique_ptr<Renderer> renderer;
  HWND top = nullptr;
};

TEST_F(AccessibleTree, NamesTheLabelledImagesTextsAndControlsInTreeOrder) {
  Held view = fromWindow(renderer->hwnd());
  ASSERT_TRUE(view.p);
  // Differs from both label and hint, so the value read later can only come from the control's
  // text.
  SetWindowTextW(field(), L"QV-1234");
  std::vector<Held> kids = children(view.p);
  std::vector<Seen> want{
      {ROLE_SYSTEM_STATICTEXT, "quorvel"},
      {ROLE_SYSTEM_PUSHBUTTON, "Ukryj w tray"},  // an icon button says its tooltip
      {ROLE_SYSTEM_GRAPHIC, "quorvel — tarcza z czerwonym dzwonkiem"},
      {ROLE_SYSTEM_STATICTEXT, "Zarejestruj urządzenie"},
      {ROLE_SYSTEM_TEXT, "Kod rejestracyjny"},
      {ROLE_SYSTEM_PUSHBUTTON, "Zarejestruj urządzenie"},  // its painted label is not a child of its own
  };
  EXPECT_EQ(seen(kids), want);
  // The comparison above does not stop the test; this does, before the list is indexed.
  ASSERT_EQ(kids.size(), want.size());
  EXPECT_EQ(value(kids[4].p), "QV-1234");

  // The same through child numbers on the view's object, and from the control's own window.
  LONG count = 0;
  EXPECT_EQ(view->get_accChildCount(&count), S_OK);
  EXPECT_EQ(count, LONG(want.size()));
  VARIANT third;
  third.vt = VT_I4;
  // Child numbers start at 1, so number 3 is want[2], the logo.
  third.lVal = 3;
  EXPECT_EQ(name(view.p, third), want[2].name);
  Held edit = fromWindow(field());
  ASSERT_TRUE(edit.p);
  EXPECT_EQ(name(edit.p), "Kod rejestracyjny");
  EXPECT_EQ(role(edit.p), ROLE_SYSTEM_TEXT);

  // A point on the logo finds the logo.
  LONG x = 0, y = 0, w = 0, h = 0;
  ASSERT_EQ(kids[2]->accLocation(&x, &y, &w, &h, self()), S_OK);
  EXPECT_GT(w, 0);
  VARIANT hit;
  VariantInit(&hit);
  // accLocation gives left, top, width and height in screen coordinates, which accHitTest takes
  // too, so half the size added to the corner is the logo's centre.
  ASSERT_EQ(view->accHitTest(x + w / 2, y + h / 2, &hit), S_OK);
  ASSERT_EQ(hit.vt, VT_DISPATCH);
  Held hitObject;
  hit.pdispVal->QueryInterface(kIidAccessible, reinterpret_cast<void**>(&hitObject.p));
  VariantClear(&hit);
  EXPECT_EQ(name(hitObject.p), want[2].name);
}

TEST_F(AccessibleTree, FocusIsTheFocusedControl) {
  Held view = fromWindow(renderer->hwnd());
  SetFocus(field());
  pumpMessages(50);
  VARIANT f;
  VariantInit(&f);
  ASSERT_EQ(view->get_accFocus(&f), S_OK);
  ASSERT_EQ(f.vt, VT_DISPATCH);
  Held focused;
  f.pdispVal->QueryInterface(kIidAccessible, reinterpret_cast<void**>(&focused.p));
  VariantClear(&f);
  EXPECT_EQ(name(focused.p), "Kod rejestracyjny");
}

TEST_F(AccessibleTree, FollowsRebuildsAndDisconnectsWhatWentAway) {
  Held view = fromWindow(renderer->hwnd());
  std::vector<Held> before = children(view.p);
  ASSERT_EQ(before.size(), 6u);
  // References into the vector, which must not grow while they are used.
  Held& title = before[3];
  Held& field = before[4];
  Held& button = before[5];

  // Set before the rebuild, because build() reads it to choose the widgets.
  screen.registered = true;
  screen.rebuild();
  pumpMessages(100);

  // The title is the same element with a new text; the field and its button are gone.
  EXPECT_EQ(name(title.p), "Urządzenie zarejestrowane");
  BSTR b = nullptr;
  VARIANT r;
  VariantInit(&r);
  LONG x, y, w, h;
  for (IAccessible* gone : {field.p, button.p}) {
    EXPECT_EQ(gone->get_accName(self(), &b), CO_E_OBJNOTCONNECTED);
    EXPECT_EQ(gone->get_accRole(self(), &r), CO_E_OBJNOTCONNECTED);
    EXPECT_EQ(gone->accLocation(&x, &y, &w, &h, self()), CO_E_OBJNOTCONNECTED);
    EXPECT_EQ(gone->accDoDefaultAction(self()), CO_E_OBJNOTCONNECTED);
  }
  std::vector<Seen> want{{ROLE_SYSTEM_STATICTEXT, "quorvel"},
                         {ROLE_SYSTEM_PUSHBUTTON, "Ukryj w tray"},
                         {ROLE_SYSTEM_GRAPHIC, "quorvel — tarcza z czerwonym dzwonkiem"},
                         {ROLE_SYSTEM_STATICTEXT, "Urządzenie zarejestrowane"},
                         {ROLE_SYSTEM_PUSHBUTTON, "Odłącz urządzenie"}};
  EXPECT_EQ(seen(children(view.p)), want);

  // A dialog hides the page from the tree.
  app->showDialog(make<AlertDialog>("Odłączyć urządzenie?", "Treść",
                                    Widgets{make<TextButton>("Anuluj", [] {}), make<FilledButton>("Odłącz", [] {})}),
                  [](bool) {});
  pumpMessages(100);
  std::vector<Seen> dialog = seen(children(view.p));
  // Whole names are compared, so the dialog's "Odłącz" is not mistaken for the page's "Odłącz
  // urządzenie", which must be absent.
  EXPECT_NE(std::find(dialog.begin(), dialog.end(), Seen{ROLE_SYSTEM_PUSHBUTTON, "Odłącz"}), dialog.end());
  EXPECT_EQ(std::find(dialog.begin(), dialog.end(), want[4]), dialog.end());

  // Everything held outlives the view and answers that it is not connected.
  renderer.reset();
  LONG count = 0;
  EXPECT_EQ(view->get_accChildCount(&count), CO_E_OBJNOTCONNECTED);
  EXPECT_EQ(view->get_accName(self(), &b), CO_E_OBJNOTCONNECTED);
  EXPECT_EQ(title->get_accName(self(), &b), CO_E_OBJNOTCONNECTED);
  VARIANT f;
  VariantInit(&f);
  EXPECT_EQ(view->get_accFocus(&f), CO_E_OBJNOTCONNECTED);
  LONG got = 0;
  VARIANT one;
  // Passes if the call fails or if it succeeds with no children; only a delivered child is wrong.
  EXPECT_FALSE(SUCCEEDED(AccessibleChildren(view.p, 0, 1, &one, &got)) && got > 0);
}

}  // namespace
}  // namespace quorvel::tk::win32
