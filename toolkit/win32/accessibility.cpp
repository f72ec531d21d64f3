/*
 * Exposes a window painted from an element tree, and the native controls placed on it, to
 * accessibility clients through IAccessible. AccessibleView answers object requests with a
 * ViewObject or ControlObject, and a ViewObject hands out one object per child. These objects
 * share a Link and keep element ids, not pointers; each call looks the element up again and fails
 * with CO_E_OBJNOTCONNECTED once it is gone. The AccessibleView destructor clears the Link, which
 * disconnects objects that clients still hold. After a frame, frameDone compares the child list
 * with the last one and announces a change.
 */
#include "toolkit/win32/accessibility.h"

#include <oleacc.h>

#include <cmath>
#include <vector>

#include "common/text.h"
#include "toolkit/widgets.h"

namespace quorvel::tk::win32 {

// What every object handed out holds: the view while it lives, null after.
struct AccessibleView::Link {
  // Also the sign of life: Base::connected() tests this handle, and app may be used only while it
  // is set.
  HWND view = nullptr;
  App* app = nullptr;
  // Gives the native control that shows an element id, or null when there is none.
  std::function<HWND(std::uint64_t)> controlFor;
  // Client pixels per tree unit. It is asked anew for each conversion: screenRect multiplies by it
  // and the view's accHitTest divides by it.
  std::function<double()> scale;
  bool served = false;  // a client has asked for the view's object
};

namespace {

using Link = AccessibleView::Link;

// The interface ids by value: the MinGW import library gives IID_IAccessible
// as a code thunk, not as the GUID.
const IID kIidAccessible = __uuidof(IAccessible);
const IID kIidEnumVariant = __uuidof(IEnumVARIANT);

// Text and image become an ElementObject, control a ControlObject. The numeric value also goes
// into the snapshot that frameDone compares.
enum class Kind { text, image, control };

// Valid during one call: `element` goes with the next frame.
struct Child {
  Kind kind;
  const Element* element;
  // Stays null for texts and images.
  HWND control = nullptr;
  std::uint64_t id() const { return element->id(); }
};

// A variant of another type, even an empty one, does not count as self, so callers answer it with
// E_INVALIDARG.
bool isSelf(const VARIANT& v) { return v.vt == VT_I4 && v.lVal == CHILDID_SELF; }

// The caller owns the returned string. The length is passed explicitly, so an empty text gives an
// empty BSTR rather than null, and null is left to mean a failed allocation.
BSTR bstr(const std::string& s) {
  std::wstring w = toWide(s);
  return SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
}

// The top layer: the topmost dialog, else the whole tree.
const Element* topLayer(const App& app) {
  // The host's last child is the topmost dialog. While one is open, the elements behind it are not
  // reported as children at all.
  if (Element* host = app.dialogHost; host && host->childCount()) return &host->child(host->childCount() - 1);
  return app.root();
}

// Walks the tree depth first, a parent before its descendants. The order of out is the child
// numbering that clients see, and the view's accHitTest reads it backwards to find what lies on
// top, so both depend on it.
void collect(const Link& link, const Element& e, std::vector<Child>& out) {
  if (e.widgetAs<TextField>() || e.widgetAs<Button>()) {
    // The native control speaks for the field or button and what it paints.
    if (HWND control = link.controlFor(e.id())) out.push_back({Kind::control, &e, control});
    return;
  }
  if (auto* tile = e.widgetAs<ExpansionTile>()) {
    // Its header is a native button (named by the header's texts); what an
    // open tile shows follows it.
    std::size_t header = (tile->leading ? 1 : 0) + (tile->title ? 1 : 0) + (tile->subtitle ? 1 : 0);
    if (HWND control = link.controlFor(e.id())) out.push_back({Kind::control, &e, control});
    // The header parts are the tile's first children and are skipped here, as the button already
    // speaks for them. With an icon and a title but no subtitle, header is 2 and the walk starts
    // at child 2.
    for (std::size_t i = header; i < e.childCount(); ++i) collect(link, e.child(i), out);
    return;
  }
  // An empty text, like an image without a label, gets no entry of its own, but its children are
  // still walked.
  if (auto* t = e.widgetAs<Text>(); t && !t->text.empty()) out.push_back({Kind::text, &e});
  if (auto* i = e.widgetAs<Image>(); i && !i->semanticLabel.empty()) out.push_back({Kind::image, &e});
  for (std::size_t i = 0; i < e.childCount(); ++i) collect(link, e.child(i), out);
}

// Collected afresh on every call, so a child number means a position in the current tree and may
// name another element after a rebuild. Without an app or a root the list is empty.
std::vector<Child> childrenOf(const Link& link) {
  std::vector<Child> out;
  if (const Element* layer = link.app ? topLayer(*link.app) : nullptr) collect(link, *layer, out);
  return out;
}

// Rounds the edges, not the size, so neighbours that share an edge in the tree share it on screen
// too. At scale 1.25, x = 10 and width 10 give edges 13 and 25, and an element starting at 20 also
// begins at 25.
RECT screenRect(const Link& link, const Rect& r) {
  double s = link.scale();
  POINT tl{LONG(std::lround(r.x * s)), LONG(std::lround(r.y * s))};
  POINT br{LONG(std::lround(r.right() * s)), LONG(std::lround(r.bottom() * s))};
  ClientToScreen(link.view, &tl);
  ClientToScreen(link.view, &br);
  return {tl.x, tl.y, br.x, br.y};
}

// IUnknown and IDispatch for the objects below; every IAccessible call that
// names a child it does not have fails with E_INVALIDARG.
class Base : public IAccessible {
 public:
  explicit Base(std::shared_ptr<Link> link) : link_(std::move(link)) {}
  // Release deletes through Base, so the destructor must be virtual for the derived classes to let
  // go of their standard objects.
  virtual ~Base() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // The three ids yield the same pointer, as COM requires a single identity for IUnknown.
    // ViewObject, which has a second interface base, passes these ids on to here for that reason.
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == kIidAccessible)
      *out = static_cast<IAccessible*>(this);
    else
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // Kept in a local because the object, and refs_ with it, may be gone by the return.
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  // Reports no type information, and the other IDispatch methods return E_NOTIMPL, so clients have
  // to call IAccessible directly rather than through Invoke.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
    if (!n) return E_POINTER;
    *n = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }

  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT, BSTR* out) override { return none(out); }
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT, LONG* topic) override {
    if (file) *file = nullptr;
    if (topic) *topic = 0;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT, BSTR* out) override { return none(out); }
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* out) override {
    if (!out) return E_POINTER;
    VariantInit(out);
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return DISP_E_MEMBERNOTFOUND; }
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return DISP_E_MEMBERNOTFOUND; }

 protected:
  // The answer for a string property that does not exist: a null string with S_FALSE, which is not
  // an error.
  static HRESULT none(BSTR* out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    return S_FALSE;
  }
  bool connected() const { return link_->view != nullptr; }

  std::shared_ptr<Link> link_;

 private:
  // Starts at one for whoever creates the object; that reference is handed on without a further
  // AddRef.
  ULONG refs_ = 1;
};

IDispatch* newViewObject(const std::shared_ptr<Link>& link);

// An object for one element of the tree: a child of the view with no
// children of its own, gone once its element is.
class LeafObject : public Base {
 public:
  // Keeps the id because an Element pointer is good for one call only, while a client may hold
  // this object over many frames.
  LeafObject(std::shared_ptr<Link> link, std::uint64_t id) : Base(std::move(link)), id_(id) {}

  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!element()) return CO_E_OBJNOTCONNECTED;
    *out = newViewObject(link_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* out) override {
    if (!out) return E_POINTER;
    *out = 0;
    return element() ? S_OK : CO_E_OBJNOTCONNECTED;
  }
  // A leaf has no children, so any child asked for is invalid while the element lives.
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT, IDispatch** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    return element() ? E_INVALIDARG : CO_E_OBJNOTCONNECTED;
  }
 protected:
  // The element while this object still stands for it.
  virtual const Element* element() const { return connected() ? link_->app->find(id_) : nullptr; }

  std::uint64_t id_;
};

// A painted text or labelled image.
class ElementObject final : public LeafObject {
 public:
  ElementObject(std::shared_ptr<Link> link, Kind kind, std::uint64_t id) : LeafObject(std::move(link), id), kind_(kind) {}

  // The checks run in the order used throughout: the out pointer, then whether the element still
  // exists, then the child id. A client holding a dead object thus learns that it is disconnected,
  // whatever child it names.
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT v, BSTR* out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    const Element* e = element();
    if (!e) return CO_E_OBJNOTCONNECTED;
    if (!isSelf(v)) return E_INVALIDARG;
    if (auto* t = e->widgetAs<Text>()) *out = bstr(t->text);
    if (auto* i = e->widgetAs<Image>()) *out = bstr(i->semanticLabel);
    return *out ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT v, BSTR* out) override { return plain(v, out); }
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT v, BSTR* out) override { return plain(v, out); }
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT v, BSTR* out) override { return plain(v, out); }
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT v, VARIANT* out) override {
    if (!out) return E_POINTER;
    VariantInit(out);
    if (!element()) return CO_E_OBJNOTCONNECTED;
    if (!isSelf(v)) return E_INVALIDARG;
    out->vt = VT_I4;
    out->lVal = kind_ == Kind::image ? ROLE_SYSTEM_GRAPHIC : ROLE_SYSTEM_STATICTEXT;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT v, VARIANT* out) override {
    if (!out) return E_POINTER;
    VariantInit(out);
    const Element* e = element();
    if (!e) return CO_E_OBJNOTCONNECTED;
    if (!isSelf(v)) return E_INVALIDARG;
    out->vt = VT_I4;
    out->lVal = STATE_SYSTEM_READONLY;
    // Collecting children does not filter by visibility, so an element with no visible area is
    // still listed, and this flag is how a client can tell.
    if (e->visible.empty()) out->lVal |= STATE_SYSTEM_OFFSCREEN;
    if (!IsWindowVisible(link_->view)) out->lVal |= STATE_SYSTEM_INVISIBLE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* out) override {
    if (!out) return E_POINTER;
    VariantInit(out);
    return element() ? S_FALSE : CO_E_OBJNOTCONNECTED;
  }
  HRESULT STDMETHODCALLTYPE accSelect(LONG, VARIANT) override {
    return element() ? DISP_E_MEMBERNOTFOUND : CO_E_OBJNOTCONNECTED;
  }
  HRESULT STDMETHODCALLTYPE accLocation(LONG* x, LONG* y, LONG* w, LONG* h, VARIANT v) override {
    if (!x || !y || !w || !h) return E_POINTER;
    *x = *y = *w = *h = 0;
    const Element* e = element();
    if (!e) return CO_E_OBJNOTCONNECTED;
    if (!isSelf(v)) return E_INVALIDARG;
    // Width and height come from the rounded screen corners, so they agree with the area that
    // accHitTest accepts.
    RECT r = screenRect(*link_, e->rect);
    *x = r.left;
    *y = r.top;
    *w = r.right - r.left;
    *h = r.bottom - r.top;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE accNavigate(LONG, VARIANT, VARIANT* out) override {
    if (!out) return E_POINTER;
    VariantInit(out);
    return element() ? DISP_E_MEMBERNOTFOUND : CO_E_OBJNOTCONNECTED;
  }
  HRESULT STDMETHODCALLTYPE accHitTest(LONG x, LONG y, VARIANT* out) override {
    if (!out) return E_POINTER;
    VariantInit(out);
    const Element* e = element();
    if (!e) return CO_E_OBJNOTCONNECTED;
    RECT r = screenRect(*link_, e->rect);
    // Left and top edges are inside, right and bottom outside, so two touching elements do not
    // both claim the pixel at their border.
    if (x < r.left || x >= r.right || y < r.top || y >= r.bottom) return S_FALSE;
    out->vt = VT_I4;
    out->lVal = CHILDID_SELF;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT) override {
    return element() ? DISP_E_MEMBERNOTFOUND : CO_E_OBJNOTCONNECTED;
  }

 private:
  // Shared by the properties a painted element does not have: S_FALSE with a null string for
  // itself, E_INVALIDARG for any other child id.
  HRESULT plain(const VARIANT& v, BSTR* out) const {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!element()) return CO_E_OBJNOTCONNECTED;
    return isSelf(v) ? S_FALSE : E_INVALIDARG;
  }
  Kind kind_;
};

// A native control: the system's standard object for its client area, with
// the name its widget gives (an edit control has none of its own) and the
// role of its kind (the system may not know an owner-drawn button).
class ControlObject final : public LeafObject {
 public:
  // Takes over the caller's reference to standard without adding one; the destructor releases it.
  ControlObject(std::shared_ptr<Link> link, HWND control, std::uint64_t id, IAccessible* standard)
      : LeafObject(std::move(link), id), control_(control), standard_(standard) {}
  ~ControlObject() override {
    if (standard_) standard_->Release();
  }

  HRESULT STDMETHODCALLTYPE get_accName(VARIANT v, BSTR* out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    const Element* e = element();
    if (!e) return CO_E_OBJNOTCONNECTED;
    if (!isSelf(v)) return E_INVALIDARG;
    std::string name;
    if (auto* f = e->widgetAs<TextField>()) name = f->options.label.empty() ? f->options.hint : f->options.label;
    if (auto* b = e->widgetAs<Button>()) name = b->label.empty() ? b->tooltip : b->label;
    // Reached when the widget offers no name, as for an expansion tile, which is neither a field
    // nor a button here. The system then names the control from the window itself.
    if (name.empty()) return standard_->get_accName(v, out);
    *out = bstr(name);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT v, VARIANT* out) override {
    if (!out) return E_POINTER;
    VariantInit(out);
    const Element* e = element();
    if (!e) return CO_E_OBJNOTCONNECTED;
    if (!isSelf(v)) return E_INVALIDARG;
    out->vt = VT_I4;
    // Whatever is not a text field is a push button here, including the header of an expansion
    // tile.
    out->lVal = e->widgetAs<TextField>() ? ROLE_SYSTEM_TEXT : ROLE_SYSTEM_PUSHBUTTON;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT v, BSTR* out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    const Element* e = element();
    if (!e) return CO_E_OBJNOTCONNECTED;
    if (!isSelf(v)) return E_INVALIDARG;
    // A labelled button's tooltip says more than its label.
    if (auto* b = e->widgetAs<Button>(); b && !b->label.empty() && !b->tooltip.empty()) {
      *out = bstr(b->tooltip);
      return S_OK;
    }
    return standard_->get_accDescription(v, out);
  }
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT v, BSTR* out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!element()) return CO_E_OBJNOTCONNECTED;
    return standard_->get_accValue(v, out);
  }
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT v, VARIANT* out) override {
    if (!out) return E_POINTER;
    VariantInit(out);
    if (!element()) return CO_E_OBJNOTCONNECTED;
    return standard_->get_accState(v, out);
  }
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* out) override {
    if (!out) return E_POINTER;
    VariantInit(out);
    if (!element()) return CO_E_OBJNOTCONNECTED;
    // GetFocus knows only the calling thread's windows, so this depends on the call running on the
    // thread that owns the control.
    if (GetFocus() != control_) return S_FALSE;
    out->vt = VT_I4;
    out->lVal = CHILDID_SELF;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT v, BSTR* out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!element()) return CO_E_OBJNOTCONNECTED;
    return standard_->get_accDefaultAction(v, out);
  }
  HRESULT STDMETHODCALLTYPE accSelect(LONG flags, VARIANT v) override {
    if (!element()) return CO_E_OBJNOTCONNECTED;
    return standard_->accSelect(flags, v);
  }
  HRESULT STDMETHODCALLTYPE accLocation(LONG* x, LONG* y, LONG* w, LONG* h, VARIANT v) override {
    if (!element()) return CO_E_OBJNOTCONNECTED;
    return standard_->accLocation(x, y, w, h, v);
  }
  HRESULT STDMETHODCALLTYPE accNavigate(LONG dir, VARIANT start, VARIANT* out) override {
    if (!element()) return CO_E_OBJNOTCONNECTED;
    return standard_->accNavigate(dir, start, out);
  }
  HRESULT STDMETHODCALLTYPE accHitTest(LONG x, LONG y, VARIANT* out) override {
    if (!element()) return CO_E_OBJNOTCONNECTED;
    return standard_->accHitTest(x, y, out);
  }
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT v) override {
    const Element* e = element();
    if (!e) return CO_E_OBJNOTCONNECTED;
    if (!isSelf(v)) return E_INVALIDARG;
    HRESULT hr = standard_->accDoDefaultAction(v);
    // The system's own action is tried first. Only a Button falls back to a posted click; for
    // other widgets the failure is returned as it is. S_OK from the fallback means the click was
    // queued, not that it has been handled.
    if (SUCCEEDED(hr) || !e->widgetAs<Button>()) return hr;
    // Posted: the press may rebuild the tree after this call has returned.
    return PostMessageW(control_, BM_CLICK, 0, 0) ? S_OK : E_FAIL;
  }

 private:
  // The element while it is in the tree and still shown by this control.
  const Element* element() const override {
    // Three conditions, cheapest first: the view lives, the window exists, and the control still
    // belongs to this id. Without the last one, a control reassigned to another element would go
    // on answering under the old identity. Past this line app is known to be set.
    if (!connected() || !IsWindow(control_) || link_->controlFor(id_) != control_) return nullptr;
    return link_->app->find(id_);
  }
  HWND control_;
  IAccessible* standard_;
};

// Returns an object with one reference for the caller, or null when the system gives no standard
// object for the control. ControlObject calls standard_ unchecked, so it must not be built without
// one.
IDispatch* newControlObject(const std::shared_ptr<Link>& link, HWND control, std::uint64_t id) {
  IAccessible* standard = nullptr;
  if (FAILED(CreateStdAccessibleObject(control, OBJID_CLIENT, kIidAccessible, reinterpret_cast<void**>(&standard))) ||
      !standard)
    return nullptr;
  return new ControlObject(link, control, id, standard);
}

// The caller owns the result. It can be null for a control, so users of this function have to test
// it.
IDispatch* childObject(const std::shared_ptr<Link>& link, const Child& c) {
  if (c.kind == Kind::control) return newControlObject(link, c.control, c.id());
  return new ElementObject(link, c.kind, c.id());
}

// The view's client area: its own properties from the system's standard
// object (the name carries the live region's text), its children the tree's.
class ViewObject final : public Base, public IEnumVARIANT {
 public:
  // Takes over a reference to standard, as ControlObject does. The cursor is nonzero only when
  // Clone copies an enumeration in progress.
  ViewObject(std::shared_ptr<Link> link, IAccessible* standard, ULONG cursor = 0)
      : Base(std::move(link)), standard_(standard), cursor_(cursor) {}
  ~ViewObject() override {
    if (standard_) standard_->Release();
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    // The enumerator is a separate base with its own pointer, so it cannot be served by the
    // general case.
    if (out && riid == kIidEnumVariant) {
      *out = static_cast<IEnumVARIANT*>(this);
      AddRef();
      return S_OK;
    }
    return Base::QueryInterface(riid, out);
  }
  // Both bases declare AddRef and Release. Overriding them here sends calls through either
  // interface to the one count in Base.
  ULONG STDMETHODCALLTYPE AddRef() override { return Base::AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return Base::Release(); }

  // IEnumVARIANT: the children as objects.
  HRESULT STDMETHODCALLTYPE Next(ULONG count, VARIANT* out, ULONG* fetched) override {
    if (fetched) *fetched = 0;
    if (!out) return E_POINTER;
    if (!connected()) return CO_E_OBJNOTCONNECTED;
    // The list is rebuilt on each call while cursor_ is a plain position, so a tree that changes
    // between calls can make the enumeration repeat or miss a child.
    std::vector<Child> children = childrenOf(*link_);
    ULONG n = 0;
    // A child without an object is passed over and does not count as fetched. With five children,
    // the cursor at 3 and four requested, two are returned, the cursor ends at 5 and the result is
    // S_FALSE.
    for (; n < count && cursor_ < children.size(); ++cursor_) {
      IDispatch* d = childObject(link_, children[cursor_]);
      if (!d) continue;
      VariantInit(&out[n]);
      out[n].vt = VT_DISPATCH;
      out[n].pdispVal = d;
      ++n;
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    if (!connected()) return CO_E_OBJNOTCONNECTED;
    std::size_t size = childrenOf(*link_).size();
    cursor_ += count;
    if (cursor_ <= size) return S_OK;
    cursor_ = static_cast<ULONG>(size);
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    cursor_ = 0;
    return connected() ? S_OK : CO_E_OBJNOTCONNECTED;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!connected()) return CO_E_OBJNOTCONNECTED;
    // The clone's destructor releases the standard object as well, so it needs a reference of its
    // own.
    standard_->AddRef();
    *out = new ViewObject(link_, standard_, cursor_);
    return S_OK;
  }

  // IAccessible.
  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    return connected() ? standard_->get_accParent(out) : CO_E_OBJNOTCONNECTED;
  }
  HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* out) override {
    if (!out) return E_POINTER;
    *out = 0;
    if (!connected()) return CO_E_OBJNOTCONNECTED;
    *out = static_cast<LONG>(childrenOf(*link_).size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT v, IDispatch** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!connected()) return CO_E_OBJNOTCONNECTED;
    IDispatch* d = child(v);
    if (!d) return E_INVALIDARG;
    *out = d;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT v, BSTR* out) override {
    // The out pointer is captured, and route chooses which object fills it. The lambda is given
    // CHILDID_SELF in both cases, since a child's object knows no number but its own.
    return route(v, [&](IAccessible* a, VARIANT self) { return a->get_accName(self, out); });
  }
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT v, BSTR* out) override {
    return route(v, [&](IAccessible* a, VARIANT self) { return a->get_accValue(self, out); });
  }
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT v, BSTR* out) override {
    return route(v, [&](IAccessible* a, VARIANT self) { return a->get_accDescription(self, out); });
  }
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT v, VARIANT* out) override {
    return route(v, [&](IAccessible* a, VARIANT self) { return a->get_accRole(self, out); });
  }
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT v, VARIANT* out) override {
    return route(v, [&](IAccessible* a, VARIANT self) { return a->get_accState(self, out); });
  }
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT v, BSTR* out) override {
    return route(v, [&](IAccessible* a, VARIANT self) { return a->get_accDefaultAction(self, out); });
  }
  HRESULT STDMETHODCALLTYPE accSelect(LONG flags, VARIANT v) override {
    return route(v, [&](IAccessible* a, VARIANT self) { return a->accSelect(flags, self); });
  }
  HRESULT STDMETHODCALLTYPE accLocation(LONG* x, LONG* y, LONG* w, LONG* h, VARIANT v) override {
    return route(v, [&](IAccessible* a, VARIANT self) { return a->accLocation(x, y, w, h, self); });
  }
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT v) override {
    return route(v, [&](IAccessible* a, VARIANT self) { return a->accDoDefaultAction(self); });
  }
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* out) override {
    if (!out) return E_POINTER;
    VariantInit(out);
    if (!connected()) return CO_E_OBJNOTCONNECTED;
    HWND focus = GetFocus();
    // Focus on the view itself is reported as self. Otherwise the focused window is looked for
    // among the child controls, and one that is not listed, such as a control behind a dialog,
    // gives S_FALSE.
    if (focus == link_->view) {
      out->vt = VT_I4;
      out->lVal = CHILDID_SELF;
      return S_OK;
    }
    for (const Child& c : childrenOf(*link_))
      if (c.kind == Kind::control && c.control == focus) return dispatch(childObject(link_, c), out);
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE accNavigate(LONG dir, VARIANT start, VARIANT* out) override {
    if (!out) return E_POINTER;
    VariantInit(out);
    if (!connected()) return CO_E_OBJNOTCONNECTED;
    if (start.vt != VT_I4) return E_INVALIDARG;
    // Here at is the 1-based number of the target child, checked against the range once at the
    // end.
    LONG count = static_cast<LONG>(childrenOf(*link_).size()), at = -1;
    // From the view, only the first and last child are resolved here; other directions concern its
    // siblings and go to the system. With no children, last gives 0 and first gives 1, and both
    // fall outside the range below.
    if (start.lVal == CHILDID_SELF) {
      if (dir == NAVDIR_FIRSTCHILD) at = 1;
      else if (dir == NAVDIR_LASTCHILD) at = count;
      else return standard_->accNavigate(dir, start, out);
    } else if (start.lVal < 1 || start.lVal > count) {
      return E_INVALIDARG;
    } else if (dir == NAVDIR_NEXT || dir == NAVDIR_DOWN || dir == NAVDIR_RIGHT) {
      // Children form a flat list, so down and right both mean the next in tree order, whatever
      // their places on screen. From child 3 of 3 this gives 4, which ends in S_FALSE.
      at = start.lVal + 1;
    } else if (dir == NAVDIR_PREVIOUS || dir == NAVDIR_UP || dir == NAVDIR_LEFT) {
      at = start.lVal - 1;
    } else {
      return E_INVALIDARG;
    }
    if (at < 1 || at > count) return S_FALSE;
    VARIANT v;
    v.vt = VT_I4;
    v.lVal = at;
    return dispatch(child(v), out);
  }
  HRESULT STDMETHODCALLTYPE accHitTest(LONG x, LONG y, VARIANT* out) override {
    if (!out) return E_POINTER;
    VariantInit(out);
    if (!connected()) return CO_E_OBJNOTCONNECTED;
    POINT p{x, y};
    RECT client;
    GetClientRect(link_->view, &client);
    ScreenToClient(link_->view, &p);
    if (!PtInRect(&client, p)) return S_FALSE;
    double s = link_->scale();
    // Turns client pixels into tree units, in which the visible areas are kept: at scale 1.5,
    // pixel 150 becomes 100.
    Offset at{p.x / s, p.y / s};
    // The last one drawn over the point (children follow their parents).
    std::vector<Child> children = childrenOf(*link_);
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      if (it->element->visible.contains(at)) return dispatch(childObject(link_, *it), out);
    // The point is in the client area but over no listed child, so the view itself is the answer.
    out->vt = VT_I4;
    out->lVal = CHILDID_SELF;
    return S_OK;
  }

 private:
  // Hands the caller's reference over to the variant, so d must not be released afterwards. For a
  // null object the variant is left as it was, which is empty because the callers initialise it
  // first.
  static HRESULT dispatch(IDispatch* d, VARIANT* out) {
    if (!d) return S_FALSE;
    out->vt = VT_DISPATCH;
    out->pdispVal = d;
    return S_OK;
  }
  // The object of child number v (1-based), or null.
  IDispatch* child(const VARIANT& v) const {
    // Number 0 is the view itself, not a child, so it is refused here and callers deal with it
    // beforehand.
    if (v.vt != VT_I4 || v.lVal < 1) return nullptr;
    std::vector<Child> children = childrenOf(*link_);
    if (static_cast<std::size_t>(v.lVal) > children.size()) return nullptr;
    return childObject(link_, children[static_cast<std::size_t>(v.lVal) - 1]);
  }
  // Asks the view's own object, or the named child's object about itself.
  template <class F>
  HRESULT route(const VARIANT& v, F&& ask) {
    if (!connected()) return CO_E_OBJNOTCONNECTED;
    if (isSelf(v)) return ask(standard_, v);
    IDispatch* d = child(v);
    if (!d) return E_INVALIDARG;
    VARIANT self;
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    IAccessible* a = nullptr;
    // A successful query adds a reference, so the one from child() can be dropped at once and a
    // alone keeps the object alive during the call.
    d->QueryInterface(kIidAccessible, reinterpret_cast<void**>(&a));
    d->Release();
    if (!a) return E_INVALIDARG;
    HRESULT hr = ask(a, self);
    a->Release();
    return hr;
  }

  // An owned reference, released in the destructor.
  IAccessible* standard_;
  ULONG cursor_;
};

IDispatch* newViewObject(const std::shared_ptr<Link>& link) {
  // Child objects come here for their parent, so the view handle is tested before the system is
  // asked.
  if (!link->view) return nullptr;
  IAccessible* standard = nullptr;
  if (FAILED(CreateStdAccessibleObject(link->view, OBJID_CLIENT, kIidAccessible,
                                       reinterpret_cast<void**>(&standard))) ||
      !standard)
    return nullptr;
  return static_cast<Base*>(new ViewObject(link, standard));
}

LRESULT answer(IDispatch* object, WPARAM wp) {
  if (!object) return 0;
  // LresultFromObject takes its own reference, so the one passed in is released here whether or
  // not it succeeded. Errors come back as negative values and become 0, the same answer as for no
  // object.
  LRESULT r = LresultFromObject(kIidAccessible, wp, object);
  object->Release();
  return r > 0 ? r : 0;
}

}  // namespace

AccessibleView::AccessibleView(HWND view, App& app, std::function<HWND(std::uint64_t)> controlFor,
                               std::function<double()> scale)
    : link_(std::make_shared<Link>()) {
  link_->view = view;
  // Held as a plain pointer, so the app has to outlive this AccessibleView.
  link_->app = &app;
  link_->controlFor = std::move(controlFor);
  link_->scale = std::move(scale);
}

AccessibleView::~AccessibleView() {
  link_->view = nullptr;
  link_->app = nullptr;
  // Clients may keep the Link alive long after this point. Replacing the callback frees whatever
  // it captured, and a function that returns null can still be called, whereas an empty one would
  // throw.
  link_->controlFor = [](std::uint64_t) -> HWND { return nullptr; };
}

LRESULT AccessibleView::viewObject(WPARAM wp, LPARAM lp) {
  // Object ids are 32-bit and OBJID_CLIENT is negative, so lp is narrowed first; compared at full
  // width, a value that arrived zero-extended would not match.
  if (static_cast<LONG>(lp) != OBJID_CLIENT) return 0;
  // Set before the object is made, so frameDone starts watching even if making it fails. Requests
  // for a single control do not set it.
  link_->served = true;
  return answer(newViewObject(link_), wp);
}

LRESULT AccessibleView::controlObject(HWND control, std::uint64_t elementId, WPARAM wp, LPARAM lp) {
  if (static_cast<LONG>(lp) != OBJID_CLIENT) return 0;
  return answer(newControlObject(link_, control, elementId), wp);
}

void AccessibleView::frameDone() {
  // Until a client has asked for the view, frames do not pay for walking the tree.
  if (!link_->served) return;
  // Kinds, ids and names of the children: a change is one reorder event.
  std::string now;
  for (const Child& c : childrenOf(*link_)) {
    // A text "Hello" with id 17 adds "0:17", a line break, "Hello" and the separator. New wording
    // under the same id therefore counts as a change, while an element that merely moves does not.
    now += std::to_string(static_cast<int>(c.kind)) + ':' + std::to_string(c.id()) + '\n';
    if (auto* t = c.element->widgetAs<Text>()) now += t->text;
    if (auto* b = c.element->widgetAs<Button>()) now += b->label;
    now += '\x1f';
  }
  if (now == lastChildren_) return;
  lastChildren_ = std::move(now);
  NotifyWinEvent(EVENT_OBJECT_REORDER, link_->view, OBJID_CLIENT, CHILDID_SELF);
}

}  // namespace quorvel::tk::win32
