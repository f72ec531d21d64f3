/*
 * Hosts a widget tree in a child window: work and frames run in pump(), the tree is painted with
 * GDI+ into an off-screen bitmap, and WM_PAINT copies that bitmap to the window. Each frame also
 * lays native EDIT and BUTTON controls over the text fields, buttons and expansion tiles, so
 * Windows supplies typing, focus and accessibility while the buttons show pixels copied from the
 * bitmap. Control messages travel back through controlProc and WM_COMMAND into the App, which
 * requests the next frame. Fonts starts GDI+ and measures text for layout with the same faces that
 * the canvas draws with, so it has to outlive the Renderer. The window, App and GDI state is used
 * without locks and belongs to the thread that created the view.
 */
#include "toolkit/win32/renderer.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <commctrl.h>
#include <windowsx.h>
#include <oleacc.h>
#include <wincodec.h>

#include "common/text.h"
#include "toolkit/widgets.h"
#include "toolkit/win32/accessibility.h"
#include "toolkit/win32/gdi_plus.h"

namespace quorvel::tk::win32 {
namespace {

namespace gp = Gdiplus;

constexpr UINT kPumpMessage = WM_APP + 1;
// kTimerApp is set anew by every pump for the App's next timer, kTimerAnimation runs while
// something animates, and kTimerLifecycle polls the top-level window's state if the options ask
// for it.
constexpr UINT_PTR kTimerApp = 1, kTimerAnimation = 2, kTimerLifecycle = 3;
constexpr UINT kFirstControlId = 1000;
constexpr const wchar_t* kViewClass = L"QuorvelWidgetView";

#ifndef EVENT_OBJECT_LIVEREGIONCHANGED
#define EVENT_OBJECT_LIVEREGIONCHANGED 0x8019
#endif

// UI Automation's LiveSetting property; Polite = 1.
const GUID kLiveSettingProperty = {0xc12bcd8e, 0x2a8e, 0x4950, {0x8a, 0xe7, 0x36, 0x25, 0x11, 0x1d, 0x58, 0xeb}};

gp::Color color(Color c) { return gp::Color(static_cast<gp::ARGB>(c)); }

std::wstring wide(std::string_view s) { return toWide(s); }

// UTF-16 text of one code point. Values from 0x10000 up become a surrogate pair: for U+1F600 the
// remainder is 0xF600, its upper bits 0x3D give 0xD83D and its lower ten bits 0x200 give 0xDE00.
std::wstring codePointText(char32_t cp) {
  std::wstring w;
  if (cp >= 0x10000) {
    cp -= 0x10000;
    w += static_cast<wchar_t>(0xD800 + (cp >> 10));
    w += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
  } else {
    w += static_cast<wchar_t>(cp);
  }
  return w;
}

// One format shared by measuring and drawing, so that measured widths match what is painted. It is
// cloned because GenericTypographic() returns a shared object that must not be altered, and it
// lives until the process ends. The first call must come after GDI+ has been started.
const gp::StringFormat* typographic() {
  static gp::StringFormat* f = [] {
    auto* s = gp::StringFormat::GenericTypographic()->Clone();
    // Without the trailing-spaces flag "a " would measure as wide as "a", and the piece after it
    // would be drawn too far left.
    s->SetFormatFlags(s->GetFormatFlags() | gp::StringFormatFlagsMeasureTrailingSpaces |
                      gp::StringFormatFlagsNoWrap);
    return s;
  }();
  return f;
}

// Adds a closed rounded outline to the path. The radius is limited to half the shorter side:
// radius 12 on a box 10 high gives arcs of diameter 10, that is, semicircular ends. The arcs run
// clockwise from the top left, and GDI+ joins them with the straight sides.
void roundPath(gp::GraphicsPath& p, const Rect& r, double radius) {
  auto x = static_cast<gp::REAL>(r.x), y = static_cast<gp::REAL>(r.y);
  auto w = static_cast<gp::REAL>(r.width), h = static_cast<gp::REAL>(r.height);
  auto d = static_cast<gp::REAL>(2 * std::min({radius, r.width / 2, r.height / 2}));
  // An arc needs a real size, so a radius of practically zero becomes a plain rectangle.
  if (d <= 0.01f) {
    p.AddRectangle(gp::RectF(x, y, w, h));
    return;
  }
  p.AddArc(x, y, d, d, 180, 90);
  p.AddArc(x + w - d, y, d, d, 270, 90);
  p.AddArc(x + w - d, y + h - d, d, d, 0, 90);
  p.AddArc(x, y + h - d, d, d, 90, 90);
  p.CloseFigure();
}

std::string windowText(HWND h) {
  int n = GetWindowTextLengthW(h);
  // One extra character leaves room for the terminator that GetWindowTextW writes; the resize
  // below drops it again.
  std::wstring w(static_cast<std::size_t>(n) + 1, L'\0');
  GetWindowTextW(h, w.data(), n + 1);
  w.resize(static_cast<std::size_t>(n));
  return fromWide(w);
}

// A missing glyph's advance and box, in the style's pixels (x from the pen, y from the baseline).
double missingAdvance(double size) { return size * 0.6; }
// At size 40 the box runs from x 4 to 20 and from 28 above the baseline down to it. With the
// advance of 24 that leaves 4 pixels free on both sides.
gp::RectF missingBox(double size) {
  return gp::RectF(float(size * 0.1), float(-size * 0.7), float(size * 0.4), float(size * 0.7));
}

// Painting onto a GDI+ surface: logical pixels in, device pixels out. The
// canvas scales coordinates itself (rather than by a world transform) so
// curves are flattened at device resolution.
class GdiplusCanvas final : public Canvas {
 public:
  GdiplusCanvas(gp::Graphics& g, Fonts& fonts, double scale, std::function<gp::Bitmap*(const std::string&)> images)
      : g_(g), fonts_(fonts), s_(scale), images_(std::move(images)) {}

  void fillRect(const Rect& r, Color c) override {
    gp::SolidBrush b(color(c));
    g_.FillRectangle(&b, device(r));
  }
  // Boxes and their borders lie on whole device pixels: the edges are
  // rounded to pixels and a border is a whole number of pixels (at least
  // one), so it is equally wide on every side at every scale.
  void fillRoundRect(const Rect& r, double radius, Color c) override {
    gp::GraphicsPath p;
    roundPath(p, snapped(r), radius * s_);
    gp::SolidBrush b(color(c));
    g_.FillPath(&b, &p);
  }
  void strokeRoundRect(const Rect& r, double radius, double width, Color c) override {
    // The band between two outlines, filled: evener corners than a wide pen.
    Rect outer = snapped(r);
    // At scale 1.25 a 1-px border is 1.25 and rounds to 1 device pixel, while a 2-px border is 2.5
    // and rounds to 3. The limit of half the shorter side keeps the inner outline from turning
    // inside out on tiny boxes.
    double band = std::min(std::max(1.0, std::round(width * s_)), std::min(outer.width, outer.height) / 2);
    // With alternate filling, points inside both outlines count as outside, which leaves just the
    // band between them.
    gp::GraphicsPath p(gp::FillModeAlternate);
    roundPath(p, outer, radius * s_);
    // The inner radius shrinks by the band's width, so both corner arcs share a centre and the
    // band stays equally thick around the corner.
    roundPath(p, outer.deflate(band), std::max(0.0, radius * s_ - band));
    gp::SolidBrush b(color(c));
    g_.FillPath(&b, &p);
  }
  // Draws the text piece by piece along a pen position in device pixels. A character the face
  // lacks becomes an outlined box, with the same advance that Fonts::width counts for it.
  void drawText(std::string_view text, const ResolvedStyle& style, double x, double baseline) override {
    ResolvedStyle big = style;
    // The font is made at device size (size 16 at scale 1.5 is a 24-pixel font), as the canvas
    // applies no world transform that would enlarge it.
    big.size = style.size * s_;
    gp::Font* f = fonts_.font(big);
    FontMetrics m = fonts_.metrics(big);
    gp::SolidBrush b(color(style.color));
    std::vector<Fonts::Piece> pieces = fonts_.pieces(text, big);
    double pen = x * s_, base = baseline * s_;
    for (const Fonts::Piece& piece : pieces) {
      if (piece.missing) {
        gp::RectF box = missingBox(big.size);
        gp::Pen outline(color(style.color), float(std::max(1.0, std::round(big.size / 16))));
        g_.DrawRectangle(&outline, gp::RectF(float(pen) + box.X, float(base) + box.Y, box.Width, box.Height));
      } else {
        // DrawString places the top of the line and not its baseline, hence the subtraction of the
        // ascent.
        g_.DrawString(piece.text.c_str(), int(piece.text.size()), f, gp::PointF(float(pen), float(base - m.ascent)),
                      typographic(), &b);
      }
      // A text of a single piece has nothing after it to place, so the measuring is skipped.
      if (pieces.size() > 1) pen += fonts_.pieceWidth(piece, big);
    }
  }
  void drawIcon(char32_t cp, double size, Color c, const Rect& box) override {
    gp::Font* f = fonts_.iconFont(size * s_);
    std::wstring w = codePointText(cp);
    gp::RectF bounds;
    // The glyph's measured box is centred on the middle of the target box; the box's own size does
    // not scale the icon.
    g_.MeasureString(w.c_str(), int(w.size()), f, gp::PointF(0, 0), typographic(), &bounds);
    gp::SolidBrush b(color(c));
    Offset mid = box.center();
    g_.DrawString(w.c_str(), int(w.size()), f,
                  gp::PointF(float(mid.x * s_ - bounds.Width / 2), float(mid.y * s_ - bounds.Height / 2)),
                  typographic(), &b);
  }
  void drawImage(const std::string& asset, const Rect& r) override {
    // An asset that could not be loaded gives a null bitmap and leaves its place unpainted.
    if (gp::Bitmap* bmp = images_(asset)) g_.DrawImage(bmp, device(r));
  }
  void drawArc(const Rect& r, double start, double sweep, double width, Color c) override {
    gp::Pen pen(color(c), float(width * s_));
    pen.SetStartCap(gp::LineCapRound);
    pen.SetEndCap(gp::LineCapRound);
    gp::RectF rf = device(r);
    // A full turn has no ends, so an ellipse is drawn instead of an arc with two round caps
    // meeting.
    if (sweep >= 360)
      g_.DrawEllipse(&pen, rf);
    else
      g_.DrawArc(&pen, rf, float(start), float(sweep));
  }
  // IntersectClip can only narrow the clip, so the whole previous region is stored first and
  // popClip puts it back. Nested clips therefore shrink step by step, and each push needs its pop.
  void pushClip(const Rect& r) override {
    auto* saved = new gp::Region();
    g_.GetClip(saved);
    clips_.emplace_back(saved);
    g_.IntersectClip(device(r));
  }
  void popClip() override {
    if (clips_.empty()) return;
    g_.SetClip(clips_.back().get());
    clips_.pop_back();
  }

 private:
  // Rounds the edges and derives the size from them, so boxes that share an edge also share it in
  // pixels. At scale 1, x 0.4 with width 1.2 gives edges 0 and 2 and a width of 2; rounding the
  // width by itself would give 1 and leave a gap before a neighbour at 1.6.
  Rect snapped(const Rect& r) const {
    double left = std::round(r.x * s_), top = std::round(r.y * s_);
    return {left, top, std::round(r.right() * s_) - left, std::round(r.bottom() * s_) - top};
  }
  // Scaled but not rounded; plain fills, images, arcs and clips keep their fractional edges.
  gp::RectF device(const Rect& r) const {
    return gp::RectF(float(r.x * s_), float(r.y * s_), float(r.width * s_), float(r.height * s_));
  }
  gp::Graphics& g_;
  Fonts& fonts_;
  double s_;
  std::function<gp::Bitmap*(const std::string&)> images_;
  std::vector<std::unique_ptr<gp::Region>> clips_;
};

bool pngEncoder(CLSID* out) {
  UINT n = 0, size = 0;
  gp::GetImageEncodersSize(&n, &size);
  if (size == 0) return false;
  // The size is in bytes and exceeds n structures, because the strings the entries point to are
  // stored in the same block. The buffer must therefore outlive the reading of MimeType.
  std::vector<BYTE> buf(size);
  auto* codecs = reinterpret_cast<gp::ImageCodecInfo*>(buf.data());
  gp::GetImageEncoders(n, size, codecs);
  for (UINT i = 0; i < n; ++i)
    if (std::wstring(codecs[i].MimeType) == L"image/png") {
      *out = codecs[i].Clsid;
      return true;
    }
  return false;
}

}  // namespace

// --- Fonts ------------------------------------------------------------------

Fonts::Fonts(const std::vector<std::wstring>& files) : files_(files) {
  gp::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  // GDI+ has to run before load() creates any of its objects. The token is kept for the shutdown
  // in the destructor.
  gp::GdiplusStartup(&token, &input, nullptr);
  gdiplusToken_ = token;
  load();
}

// Registers every file twice: with GDI+ for measuring and painting, and with GDI for the native
// controls' font and for reading character maps. Only files that GDI accepted enter gdiFiles_, so
// unload() removes exactly those.
void Fonts::load() {
  const std::vector<std::wstring>& files = files_;
  collection_ = std::make_unique<gp::PrivateFontCollection>();
  for (auto& f : files) {
    collection_->AddFontFile(f.c_str());
    if (AddFontResourceExW(f.c_str(), FR_PRIVATE, nullptr) > 0) gdiFiles_.push_back(f);
  }
  int count = collection_->GetFamilyCount();
  int found = 0;
  if (count > 0) {
    families_.reset(new gp::FontFamily[static_cast<std::size_t>(count)]);
    collection_->GetFamilies(count, families_.get(), &found);
  }
  familyCount_ = found;
  for (int i = 0; i < found; ++i) {
    WCHAR name[LF_FACESIZE] = {};
    families_[static_cast<std::size_t>(i)].GetFamilyName(name);
    // names_ and families_ share their indices; face() finds a name in one and takes the family
    // from the other.
    names_.emplace_back(name);
  }
  // A system face for styles whose family is not in the collection.
  for (const wchar_t* name : {L"Tahoma", L"Arial", L"Segoe UI", L"Microsoft Sans Serif"}) {
    auto f = std::make_unique<gp::FontFamily>(name);
    if (f->GetLastStatus() == gp::Ok && f->IsAvailable()) {
      fallback_ = std::move(f);
      break;
    }
  }
  // The clone gives fallback_ an object of its own, since the original belongs to the families_
  // array.
  if (!fallback_) fallback_ = familyCount_ > 0 ? std::unique_ptr<gp::FontFamily>(families_[0].Clone())
                                               : std::make_unique<gp::FontFamily>();
  measureDc_ = CreateCompatibleDC(nullptr);
  measure_ = std::make_unique<gp::Graphics>(measureDc_);
  // The same hint as in paintBuffer(), because widths depend on how text is rendered.
  measure_->SetTextRenderingHint(gp::TextRenderingHintAntiAlias);
}

Fonts::~Fonts() {
  // All GDI+ objects must be gone before GdiplusShutdown, so they are released here and not left
  // to the members' own destruction.
  unload();
  gp::GdiplusShutdown(gdiplusToken_);
}

// Releases in order of dependence: the measuring surface before its DC, the fonts before the
// families and the collection they come from. byStyle_ holds bare pointers into cache_, so the two
// are emptied together. Every gp::Font pointer handed out earlier is invalid afterwards.
void Fonts::unload() {
  measure_.reset();
  byStyle_.clear();
  cache_.clear();
  widths_.clear();
  metrics_.clear();
  supplementary_.clear();
  families_.reset();
  familyCount_ = 0;
  names_.clear();
  fallback_.reset();
  collection_.reset();
  for (auto& f : gdiFiles_) RemoveFontResourceExW(f.c_str(), FR_PRIVATE, nullptr);
  gdiFiles_.clear();
  if (measureDc_) DeleteDC(measureDc_);
  measureDc_ = nullptr;
}

void Fonts::reload() {
  unload();
  load();
}

std::vector<std::wstring> Fonts::families() const { return names_; }

// Picks the family and GDI+ style for a weight by trying candidates in order. Weight 600 looks for
// "<family> SemiBold", then "<family> Medium", then the base family in bold; weight 500 looks for
// Medium and then the regular base. A family that is not in the collection ends at the fallback
// face.
Fonts::Face Fonts::face(const std::string& family, int weight) {
  // Static weights come as their own families ("DM Sans Medium"); regular
  // and bold are styles of the base family.
  std::wstring base = wide(family);
  auto find = [&](const std::wstring& n) -> const gp::FontFamily* {
    for (std::size_t i = 0; i < names_.size(); ++i)
      if (names_[i] == n) return &families_[i];
    return nullptr;
  };
  struct Try {
    const wchar_t* suffix;
    int style;
  };
  std::vector<Try> order;
  if (weight >= 750)
    order = {{L" ExtraBold", gp::FontStyleRegular}, {L" Black", gp::FontStyleRegular}, {L"", gp::FontStyleBold}};
  else if (weight >= 650)
    order = {{L"", gp::FontStyleBold}, {L" SemiBold", gp::FontStyleRegular}};
  else if (weight >= 550)
    order = {{L" SemiBold", gp::FontStyleRegular}, {L" Medium", gp::FontStyleRegular}, {L"", gp::FontStyleBold}};
  else if (weight >= 450)
    order = {{L" Medium", gp::FontStyleRegular}, {L"", gp::FontStyleRegular}};
  else
    order = {{L"", gp::FontStyleRegular}};
  for (auto& t : order)
    if (const gp::FontFamily* f = find(base + t.suffix))
      if (f->IsStyleAvailable(t.style)) return {f, t.style};
  // Reached when the base family exists but no candidate offered the wanted style.
  if (const gp::FontFamily* f = find(base)) return {f, weight >= 650 ? gp::FontStyleBold : gp::FontStyleRegular};
  return {fallback_.get(), weight >= 650 ? gp::FontStyleBold : gp::FontStyleRegular};
}

// Two caches: byStyle_ maps a requested style straight to its font and saves the face() search,
// while cache_ owns the fonts under the face actually found. Weights 300 and 400 both resolve to
// the regular base family and so share one gp::Font. The result belongs to Fonts and is valid
// until the next reload().
gp::Font* Fonts::font(const ResolvedStyle& style) {
  auto styleKey = std::make_tuple(style.family, style.weight, style.size);
  if (auto it = byStyle_.find(styleKey); it != byStyle_.end()) return it->second;
  Face f = face(style.family, style.weight);
  auto key = std::make_tuple(static_cast<const void*>(f.family), f.style, style.size);
  auto& slot = cache_[key];
  // UnitPixel makes the size a pixel count, independent of the DPI of the surface drawn on.
  if (!slot) slot = std::make_unique<gp::Font>(f.family, float(style.size), f.style, gp::UnitPixel);
  byStyle_[styleKey] = slot.get();
  return slot.get();
}

gp::Font* Fonts::iconFont(double size) {
  ResolvedStyle st;
  st.family = "Material Icons";
  st.size = size;
  return font(st);
}

std::wstring Fonts::familyName(const ResolvedStyle& style) {
  Face f = face(style.family, style.weight);
  WCHAR name[LF_FACESIZE] = {};
  f.family->GetFamilyName(name);
  return name;
}

namespace {

// Big-endian reads from a font table.
std::uint32_t be(const std::vector<BYTE>& t, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  // Bytes beyond the table's end read as zero, so a truncated font table yields wrong numbers at
  // worst and no read outside the vector.
  for (int i = 0; i < bytes; ++i) v = (v << 8) | (at + std::size_t(i) < t.size() ? t[at + std::size_t(i)] : 0);
  return v;
}

// The ranges of the segmented-coverage subtables (format 12) of a face's
// character map that lie beyond the Basic Multilingual Plane.
std::vector<std::pair<char32_t, char32_t>> supplementaryRanges(HDC dc, const std::wstring& face) {
  std::vector<std::pair<char32_t, char32_t>> out;
  HFONT font = CreateFontW(-16, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_TT_PRECIS,
                           CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, face.c_str());
  if (!font) return out;
  HGDIOBJ old = SelectObject(dc, font);
  const DWORD cmap = 0x70616D63;  // "cmap", as GetFontData wants the tag
  DWORD size = GetFontData(dc, cmap, 0, nullptr, 0);
  std::vector<BYTE> t;
  // The first call only asks for the size. A missing table reports GDI_ERROR, and tables of 16 MB
  // or more are ignored; both leave the list empty, so such a face counts as having no
  // supplementary glyphs.
  if (size != GDI_ERROR && size > 4 && size < (16u << 20)) {
    t.resize(size);
    if (GetFontData(dc, cmap, 0, t.data(), size) != size) t.clear();
  }
  SelectObject(dc, old);
  DeleteObject(font);
  std::uint32_t tables = t.empty() ? 0 : be(t, 2, 2);
  for (std::uint32_t i = 0; i < tables; ++i) {
    // Directory entries start at byte 4 and take 8 bytes each, with the subtable's offset in the
    // last four. Entry 1 thus has its offset at byte 16.
    std::size_t sub = be(t, 4 + i * 8 + 4, 4);
    if (sub + 16 > t.size() || be(t, sub, 2) != 12) continue;
    std::uint32_t groups = be(t, sub + 12, 4);
    // The group count comes from the file, so the loop also stops where the next 12-byte group
    // would run past the table.
    for (std::uint32_t g = 0; g < groups && sub + 16 + (g + 1) * 12 <= t.size(); ++g) {
      char32_t first = be(t, sub + 16 + g * 12, 4), last = be(t, sub + 16 + g * 12 + 4, 4);
      // A group that straddles the boundary is cut: 0xFF00 to 0x10010 is stored as 0x10000 to
      // 0x10010.
      if (last >= 0x10000) out.emplace_back(std::max<char32_t>(first, 0x10000), last);
    }
  }
  return out;
}

bool highSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool lowSurrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

// Looks the code point up in the ranges of the face that font() would use. The ranges are read
// once per resolved family name and kept even when empty; unload() drops them with the fonts.
bool Fonts::hasSupplementaryGlyph(const ResolvedStyle& style, char32_t cp) {
  Face f = face(style.family, style.weight);
  WCHAR name[LF_FACESIZE] = {};
  f.family->GetFamilyName(name);
  auto it = supplementary_.find(name);
  if (it == supplementary_.end()) it = supplementary_.emplace(name, supplementaryRanges(measureDc_, name)).first;
  for (auto& [first, last] : it->second)
    if (cp >= first && cp <= last) return true;
  return false;
}

// Splits text so that each surrogate pair stands alone and ordinary characters stay in runs. "a",
// U+1F600, "b" is four UTF-16 units and gives three pieces: "a", the pair, "b". An unpaired
// surrogate stays in its run, and empty text gives one empty piece, so the result is never empty.
std::vector<Fonts::Piece> Fonts::pieces(std::string_view text, const ResolvedStyle& style) {
  std::wstring w = wide(text);
  std::vector<Piece> out;
  std::size_t run = 0;
  for (std::size_t i = 0; i < w.size(); ++i) {
    if (!highSurrogate(w[i]) || i + 1 >= w.size() || !lowSurrogate(w[i + 1])) continue;
    if (i > run) out.push_back({w.substr(run, i - run), false});
    char32_t cp = 0x10000 + ((char32_t(w[i]) - 0xD800) << 10) + (char32_t(w[i + 1]) - 0xDC00);
    out.push_back({w.substr(i, 2), !hasSupplementaryGlyph(style, cp)});
    // Steps onto the low surrogate, which the loop's own increment then passes; the next run
    // starts right after the pair.
    run = ++i + 1;
  }
  if (run < w.size() || out.empty()) out.push_back({w.substr(run), false});
  return out;
}

double Fonts::pieceWidth(const Piece& piece, const ResolvedStyle& style) {
  if (piece.missing) return missingAdvance(style.size);
  if (piece.text.empty()) return 0;
  gp::RectF bounds;
  measure_->MeasureString(piece.text.c_str(), int(piece.text.size()), font(style), gp::PointF(0, 0), typographic(),
                          &bounds);
  return bounds.Width;
}

double Fonts::width(std::string_view text, const ResolvedStyle& style) {
  if (text.empty()) return 0;
  // The cache key joins family, weight, size and text with a separator character, so that the
  // digits of one part cannot run into the next.
  std::string key = style.family;
  key += '\x1f';
  key += std::to_string(style.weight);
  key += '\x1f';
  key += std::to_string(style.size);
  key += '\x1f';
  key += text;
  if (auto it = widths_.find(key); it != widths_.end()) return it->second;
  double total = 0;
  for (const Piece& piece : pieces(text, style)) total += pieceWidth(piece, style);
  // The cache is emptied as a whole once it holds more than 50000 texts, which bounds its memory
  // without tracking what was used last.
  if (widths_.size() > 50000) widths_.clear();
  widths_.emplace(std::move(key), total);
  return total;
}

// Ascent and descent in the style's pixels, converted from the font's design units: an ascent of
// 1900 in an em of 2048 gives about 14.8 at size 16. If the face reports no em height, 0.9 and
// 0.25 of the size are used.
FontMetrics Fonts::metrics(const ResolvedStyle& style) {
  auto key = std::make_tuple(style.family, style.weight, style.size);
  if (auto it = metrics_.find(key); it != metrics_.end()) return it->second;
  Face f = face(style.family, style.weight);
  double em = f.family->GetEmHeight(f.style);
  FontMetrics m{style.size * 0.9, style.size * 0.25};
  if (em > 0)
    m = {style.size * f.family->GetCellAscent(f.style) / em, style.size * f.family->GetCellDescent(f.style) / em};
  metrics_[key] = m;
  return m;
}

// --- Renderer ---------------------------------------------------------------

Renderer::Renderer(HWND parent, int width, int height, App& app, Fonts& fonts, RendererOptions options)
    : app_(app), fonts_(fonts), options_(std::move(options)), width_(width), height_(height) {
  HINSTANCE inst = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  // A window class can be registered once per module, so a second Renderer in the process finds it
  // and skips the registration.
  if (!GetClassInfoExW(inst, kViewClass, &wc)) {
    wc = WNDCLASSEXW{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = windowProc;
    wc.hInstance = inst;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kViewClass;
    RegisterClassExW(&wc);
  }
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
  InitCommonControlsEx(&icc);
  // Passing `this` as the creation parameter lets windowProc reach the object from WM_NCCREATE on,
  // before this call returns.
  hwnd_ = CreateWindowExW(WS_EX_CONTROLPARENT, kViewClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                          width, height, parent, nullptr, inst, this);
  editBrush_ = CreateSolidBrush(RGB(255, 255, 255));
  // The view's name carries the message box's text; mark it as a polite live
  // region where the system supports it (Wine does not: ignored).
  IAccPropServices* props = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER, IID_IAccPropServices,
                                 reinterpret_cast<void**>(&props)))) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = 1;
    props->SetHwndProp(hwnd_, DWORD(OBJID_CLIENT), CHILDID_SELF, kLiveSettingProperty, v);
    props->Release();
  }
  // The accessibility object asks for controls and scale through callbacks and so sees current
  // values. The callbacks capture this Renderer, which is why the destructor releases the object
  // first.
  accessible_ = std::make_unique<AccessibleView>(
      hwnd_, app_, [this](std::uint64_t id) { return controlFor(id); }, [this] { return scale_; });
  // The viewport has to be set before the first pump lays out the tree, and the lifecycle state is
  // set before it as well, so the first frame is built with both.
  updateScale();
  app_.onFrameRequested = [this] { requestPump(); };
  if (options_.pollLifecycle) SetTimer(hwnd_, kTimerLifecycle, 250, nullptr);
  pollLifecycle();
  pump();
}

// The App outlives the view, so its frame callback, which captures `this`, is cleared before
// anything is torn down. The windows are destroyed while the object is still whole, because their
// last messages still arrive in controlProc and windowProc. fonts_ must still exist here, as the
// image bitmaps have to go before GDI+ is shut down.
Renderer::~Renderer() {
  accessible_.reset();
  app_.onFrameRequested = nullptr;
  if (tooltip_) DestroyWindow(tooltip_);
  if (hwnd_) DestroyWindow(hwnd_);
  if (memDc_) {
    // A bitmap cannot be deleted while it is selected into a DC, so the DC's original one is put
    // back first.
    SelectObject(memDc_, oldBitmap_);
    DeleteDC(memDc_);
  }
  if (memBitmap_) DeleteObject(memBitmap_);
  if (editFont_) DeleteObject(editFont_);
  if (editBrush_) DeleteObject(editBrush_);
  images_.clear();
}

void Renderer::updateScale() {
  UINT dpi = 96;
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  // Looked up at run time because GetDpiForWindow is absent from older Windows versions, where
  // linking to it would keep the program from starting.
  static auto getDpi = reinterpret_cast<GetDpiForWindowFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (options_.dpi && hwnd_)
    dpi = options_.dpi(hwnd_);
  else if (getDpi && hwnd_)
    dpi = getDpi(hwnd_);
  // No per-window value: the screen's DPI is used instead.
  if (dpi == 0) {
    HDC dc = GetDC(nullptr);
    dpi = static_cast<UINT>(GetDeviceCaps(dc, LOGPIXELSX));
    ReleaseDC(nullptr, dc);
  }
  double s = dpi / 96.0;
  // A missing font also leads in here, even at an unchanged scale; fontsChanged() relies on that
  // to get a new one.
  if (s != scale_ || !editFont_) {
    scale_ = s;
    if (editFont_) DeleteObject(editFont_);
    // A negative height asks for the character height without internal leading, as the canvas
    // sizes its fonts: 16 logical pixels at 144 DPI become -24.
    editFont_ = CreateFontW(-static_cast<int>(std::lround(16 * scale_)), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                            DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                            DEFAULT_PITCH, L"DM Sans");
    for (auto& [id, c] : controls_) SendMessageW(c.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(editFont_), TRUE);
  }
  // The tree is laid out in logical pixels: a window 900 pixels wide at scale 1.5 gives a viewport
  // 600 wide.
  app_.setViewport({width_ / scale_, height_ / scale_});
}

void Renderer::resize(int width, int height) {
  width_ = width;
  height_ = height;
  MoveWindow(hwnd_, 0, 0, width, height, TRUE);
  // MoveWindow sends WM_SIZE only when the size changes; updating here as well catches a new DPI
  // at the same size.
  updateScale();
  pump();
}

// Rounds edges just as the canvas's snapped() does, so a native control covers the same pixels as
// the box painted for it.
RECT Renderer::physical(const Rect& r) const {
  return {static_cast<LONG>(std::lround(r.x * scale_)), static_cast<LONG>(std::lround(r.y * scale_)),
          static_cast<LONG>(std::lround(r.right() * scale_)), static_cast<LONG>(std::lround(r.bottom() * scale_))};
}

// Many requests share one posted message. Posting also lets the current message handler finish
// before a frame changes or destroys controls.
void Renderer::requestPump() {
  if (!pumpPosted_ && hwnd_) {
    pumpPosted_ = true;
    PostMessageW(hwnd_, kPumpMessage, 0, 0);
  }
}

void Renderer::pump() {
  // Cleared first, so a request made while this pump runs posts a new message and is not lost.
  pumpPosted_ = false;
  // Tasks may ask for a frame and a frame may queue tasks, so both repeat until nothing is left.
  // The limit of 16 rounds keeps work that renews itself from blocking the message loop.
  for (int i = 0; i < 16; ++i) {
    int ran = app_.runPending();
    bool framed = false;
    if (app_.needsFrame()) {
      app_.frame();
      // The controls follow the finished layout, since their places and visibility come from it.
      syncControls();
      announceLiveRegions();
      accessible_->frameDone();
      InvalidateRect(hwnd_, nullptr, FALSE);
      framed = true;
    }
    if (!ran && !framed) break;
  }
  // A hidden window gets no WM_PAINT, and the host shows the window only
  // once the first frame is there: paint it into the buffer now.
  if (!firstFrameSent_ && app_.frameCount() > 0) {
    paintBuffer();
    // Set before the callback, so that a pump started from within it does not report the first
    // frame twice.
    firstFrameSent_ = true;
    if (options_.onFirstFrame) options_.onFirstFrame();
  }
  KillTimer(hwnd_, kTimerApp);
  if (auto next = app_.nextTimer()) {
    Micros wait = std::max<Micros>(0, *next - app_.clock().now());
    // Microseconds become milliseconds, plus one so that the timer does not fire before its time:
    // 1500 gives 2, and an overdue timer gives 1.
    SetTimer(hwnd_, kTimerApp, static_cast<UINT>(std::min<Micros>(wait / 1000 + 1, 0x7FFFFFFF)), nullptr);
  }
  // About 30 repaints a second while something animates. The timer only invalidates the window, so
  // no rebuild is forced.
  if (app_.animating())
    SetTimer(hwnd_, kTimerAnimation, 33, nullptr);
  else
    KillTimer(hwnd_, kTimerAnimation);
}

// Brings the native controls in line with the tree after a frame. Controls are matched by element
// id: all are marked unseen, the walk creates or updates those it meets, and the rest are
// destroyed. While syncing_ is set, WM_COMMAND ignores EN_CHANGE, so text written here is not
// taken for typing.
void Renderer::syncControls() {
  syncing_ = true;
  for (auto& [id, c] : controls_) c.seen = false;

  // Only the top layer (the home screen, or the topmost dialog) takes input.
  const Element* layer = app_.inputLayer();
  auto inLayer = [&](const Element& e) {
    for (const Element* p = &e; p; p = p->parent())
      if (p == layer) return true;
    return false;
  };

  HINSTANCE inst = GetModuleHandleW(nullptr);
  // An id may repeat after controls have been destroyed; that is harmless to the lookup, as
  // WM_COMMAND goes by window handle.
  UINT nextId = kFirstControlId + static_cast<UINT>(controls_.size());
  app_.visit([&](Element& e) {
    auto* field = e.widgetAs<TextField>();
    auto* button = e.widgetAs<Button>();
    auto* tile = e.widgetAs<ExpansionTile>();
    if (!field && !button && !tile) return;
    Control& c = controls_[e.id()];
    c.seen = true;
    if (!c.hwnd) {
      c.edit = field != nullptr;
      if (field) {
        c.hwnd = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_TABSTOP | ES_AUTOHSCROLL, 0, 0, 10, 10, hwnd_,
                                 reinterpret_cast<HMENU>(static_cast<UINT_PTR>(nextId++)), inst, nullptr);
      } else {
        // BS_NOTIFY makes the button report focus changes, which WM_COMMAND needs; BS_OWNERDRAW
        // brings the WM_DRAWITEM that copies the frame's pixels.
        c.hwnd = CreateWindowExW(0, L"BUTTON", L"", WS_CHILD | WS_TABSTOP | BS_OWNERDRAW | BS_NOTIFY, 0, 0, 10, 10,
                                 hwnd_, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(nextId++)), inst, nullptr);
      }
      SendMessageW(c.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(editFont_), FALSE);
      SetWindowSubclass(c.hwnd, controlProc, 1, reinterpret_cast<DWORD_PTR>(this));
      controlIds_[c.hwnd] = e.id();
    }
    if (field) {
      std::string text = TextField::controller(e).text();
      // Written only when different, because setting the text moves the caret to the start and
      // would disturb typing on every frame.
      if (windowText(c.hwnd) != text) SetWindowTextW(c.hwnd, wide(text).c_str());
      std::wstring hint = wide(field->options.hint);
      SendMessageW(c.hwnd, EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(hint.c_str()));
      syncTooltip(c, {});
    } else {
      // Screen readers read the window text.
      std::wstring name = wide(tile ? titleText(e) : button->label.empty() ? button->tooltip : button->label);
      if (wide(windowText(c.hwnd)) != name) SetWindowTextW(c.hwnd, name.c_str());
      syncTooltip(c, button ? button->tooltip : std::string());
    }
    bool enabled = e.widgetAs<RenderWidget>()->focusable(e);
    Rect full = field ? TextField::textRect(e) : tile ? ExpansionTile::headerRect(e) : e.rect;
    Rect area = full.intersect(e.visible);
    // Controls under a dialog, and those scrolled out to less than one logical pixel, are hidden,
    // so neither mouse nor keyboard reaches them.
    bool show = inLayer(e) && area.width >= 1 && area.height >= 1;
    if ((!enabled || !show) && GetFocus() == c.hwnd) {
      // Disabled (an operation runs) or scrolled away while focused: the
      // view holds the keyboard meanwhile and the tree keeps the focus on it.
      parking_ = true;
      SetFocus(hwnd_);
      parking_ = false;
    }
    EnableWindow(c.hwnd, enabled);
    if (!show) {
      ShowWindow(c.hwnd, SW_HIDE);
      return;
    }
    RECT pf = physical(full), pa = physical(area);
    // The control keeps its full size and place even when partly scrolled away; the region set
    // next cuts it to the visible part, so its content does not shift.
    SetWindowPos(c.hwnd, nullptr, pf.left, pf.top, pf.right - pf.left, pf.bottom - pf.top,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    if (area == full) {
      SetWindowRgn(c.hwnd, nullptr, TRUE);
    } else {
      // The region is in the control's own coordinates: with its top at 100 and visible from 110,
      // it starts at 10. Windows takes ownership of the region, so it is not deleted here.
      SetWindowRgn(c.hwnd, CreateRectRgn(pa.left - pf.left, pa.top - pf.top, pa.right - pf.left, pa.bottom - pf.top),
                   TRUE);
    }
    InvalidateRect(c.hwnd, nullptr, FALSE);
  });
  for (auto it = controls_.begin(); it != controls_.end();) {
    if (it->second.seen) {
      ++it;
      continue;
    }
    // Forgotten before the window is destroyed, so notifications sent while it goes find no
    // element and change nothing in the tree.
    controlIds_.erase(it->second.hwnd);
    // The tool is identified by the control's window handle, so it is removed while that window
    // still exists.
    syncTooltip(it->second, {});
    // The keyboard stays with the view rather than going nowhere.
    if (GetFocus() == it->second.hwnd) SetFocus(hwnd_);
    DestroyWindow(it->second.hwnd);
    it = controls_.erase(it);
  }
  // Focus moved by the tree (Tab, a dialog shown or closed) moves the
  // native focus; a control enabled again gets it back from the view.
  std::uint64_t f = app_.focused();
  HWND want = nullptr;
  if (f) {
    HWND control = controlFor(f);
    want = control && IsWindowEnabled(control) && IsWindowVisible(control) ? control : hwnd_;
  }
  HWND now = GetFocus();
  if (f != lastFocus_) {
    // Recorded before SetFocus, whose notifications arrive before the call returns.
    lastFocus_ = f;
    if (want && now != want) SetFocus(want);
  } else if (want && want != hwnd_ && now == hwnd_) {
    // Focus is taken only from the view itself, which was holding it for this control. If another
    // window has the keyboard, it is left there.
    SetFocus(want);
  }
  syncing_ = false;
}

// c.tooltip mirrors what the tooltip window knows, with empty meaning no tool. Going from empty to
// a text adds the tool, from one text to another updates it, and from a text to empty deletes it.
void Renderer::syncTooltip(Control& c, const std::string& text) {
  if (c.tooltip == text) return;
  // Made with the first tool: the view's first frame comes while the view
  // window is still being created.
  if (!tooltip_)
    tooltip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd_, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  TOOLINFOW ti{};
  // The shorter structure is accepted by common controls before version 6 too, which refuse the
  // full size.
  ti.cbSize = TTTOOLINFOW_V2_SIZE;
  ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  ti.hwnd = hwnd_;
  ti.uId = reinterpret_cast<UINT_PTR>(c.hwnd);
  std::wstring tip = wide(text);
  ti.lpszText = tip.data();
  if (c.tooltip.empty())
    SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
  else if (text.empty())
    SendMessageW(tooltip_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
  else
    SendMessageW(tooltip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
  c.tooltip = text;
}

std::string Renderer::titleText(const Element& e) {
  std::string text;
  std::function<void(const Element&)> collect = [&](const Element& x) {
    if (auto* t = x.widgetAs<Text>()) text += (text.empty() ? "" : " ") + t->text;
    for (std::size_t i = 0; i < x.childCount(); ++i) collect(x.child(i));
  };
  // The header's parts: the leading widget, the title and the subtitle.
  auto* tile = e.widgetAs<ExpansionTile>();
  // Relies on the header's widgets being the tile's first children. With a title and a subtitle
  // but no leading widget this is 2, so the expanded body stays out of the name.
  std::size_t parts = (tile->leading ? 1 : 0) + (tile->title ? 1 : 0) + (tile->subtitle ? 1 : 0);
  for (std::size_t i = 0; i < std::min(parts, e.childCount()); ++i) collect(e.child(i));
  return text;
}

// Collects the text of every live region in the frame and announces those that are new or changed.
// Regions no longer in the tree drop out of liveTexts_, so one that comes back is announced again
// even with the same text.
void Renderer::announceLiveRegions() {
  std::unordered_map<std::uint64_t, std::string> now;
  app_.visit([&](Element& e) {
    auto* box = e.widgetAs<Box>();
    if (!box || !box->liveRegion) return;
    std::string text;
    std::function<void(const Element&)> collect = [&](const Element& x) {
      if (auto* t = x.widgetAs<Text>()) text += (text.empty() ? "" : "\n") + t->text;
      for (std::size_t i = 0; i < x.childCount(); ++i) collect(x.child(i));
    };
    collect(e);
    now[e.id()] = text;
  });
  for (auto& [id, text] : now) {
    auto it = liveTexts_.find(id);
    if (it == liveTexts_.end() || it->second != text) {
      // The text goes in before the event, because a screen reader reads the name when the event
      // reaches it.
      SetWindowTextW(hwnd_, wide(text).c_str());
      NotifyWinEvent(EVENT_OBJECT_LIVEREGIONCHANGED, hwnd_, OBJID_CLIENT, CHILDID_SELF);
    }
  }
  liveTexts_ = std::move(now);
}

// Decodes an asset once and keeps it. The slot is created before decoding, so a failure stays
// cached as null and the file is not tried again at every paint. The bitmap returned belongs to
// images_.
gp::Bitmap* Renderer::image(const std::string& asset) {
  auto it = images_.find(asset);
  if (it != images_.end()) return it->second.first.get();
  auto& slot = images_[asset];
  std::wstring path = options_.assetRoot + L"\\" + wide(asset);
  std::replace(path.begin(), path.end(), L'/', L'\\');
  IWICImagingFactory* factory = nullptr;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory))))
    return nullptr;
  IWICBitmapDecoder* decoder = nullptr;
  IWICBitmapFrameDecode* frame = nullptr;
  IWICFormatConverter* conv = nullptr;
  UINT w = 0, h = 0;
  bool ok = SUCCEEDED(factory->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ,
                                                        WICDecodeMetadataCacheOnDemand, &decoder)) &&
            SUCCEEDED(decoder->GetFrame(0, &frame)) && SUCCEEDED(factory->CreateFormatConverter(&conv)) &&
            SUCCEEDED(conv->Initialize(frame, GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0,
                                       WICBitmapPaletteTypeCustom)) &&
            SUCCEEDED(conv->GetSize(&w, &h));
  if (ok) {
    // Four bytes a pixel in premultiplied BGRA, the layout GDI+ calls PARGB: 100 by 50 pixels take
    // 20000 bytes with rows of 400. The Bitmap uses this buffer in place, which is why the pixels
    // are stored beside it.
    slot.second.resize(std::size_t(w) * h * 4);
    ok = SUCCEEDED(conv->CopyPixels(nullptr, w * 4, UINT(slot.second.size()), slot.second.data()));
  }
  if (ok)
    slot.first = std::make_unique<gp::Bitmap>(int(w), int(h), int(w * 4), PixelFormat32bppPARGB, slot.second.data());
  if (conv) conv->Release();
  if (frame) frame->Release();
  if (decoder) decoder->Release();
  factory->Release();
  return slot.first.get();
}

// Paints the tree into the memory bitmap without touching the screen. The bitmap is replaced when
// the window's size has changed; the old one is first deselected in favour of the DC's original.
void Renderer::paintBuffer() {
  HDC wdc = GetDC(hwnd_);
  if (!memDc_) {
    memDc_ = CreateCompatibleDC(wdc);
  }
  BITMAP bm{};
  if (!memBitmap_ || !GetObject(memBitmap_, sizeof bm, &bm) || bm.bmWidth != width_ || bm.bmHeight != height_) {
    if (memBitmap_) {
      SelectObject(memDc_, oldBitmap_);
      DeleteObject(memBitmap_);
    }
    memBitmap_ = CreateCompatibleBitmap(wdc, std::max(1, width_), std::max(1, height_));
    oldBitmap_ = SelectObject(memDc_, memBitmap_);
  }
  ReleaseDC(hwnd_, wdc);
  gp::Graphics g(memDc_);
  g.SetSmoothingMode(gp::SmoothingModeAntiAlias);
  g.SetTextRenderingHint(gp::TextRenderingHintAntiAlias);
  g.SetInterpolationMode(gp::InterpolationModeHighQualityBicubic);
  // Puts whole coordinates on pixel edges instead of pixel centres, so the canvas's snapped boxes
  // fill whole pixels without blurred borders.
  g.SetPixelOffsetMode(gp::PixelOffsetModeHalf);
  g.Clear(gp::Color(255, 255, 255, 255));
  GdiplusCanvas canvas(g, fonts_, scale_, [this](const std::string& a) { return image(a); });
  app_.paint(canvas);
  ++painted_;
}

void Renderer::paintNow() {
  pump();
  paintBuffer();
  HDC dc = GetDC(hwnd_);
  BitBlt(dc, 0, 0, width_, height_, memDc_, 0, 0, SRCCOPY);
  ReleaseDC(hwnd_, dc);
  // The buttons show a copy of the buffer and must take the new pixels; edit fields paint
  // themselves.
  for (auto& [id, c] : controls_)
    if (!c.edit) InvalidateRect(c.hwnd, nullptr, FALSE);
  // The window is up to date now, so a pending WM_PAINT is dropped.
  ValidateRect(hwnd_, nullptr);
}

// Writes the buffer as last painted, without painting anew; false before the first painting. The
// text inside native edit controls is not in the buffer.
bool Renderer::saveFrame(const std::wstring& path) const {
  if (!memBitmap_) return false;
  CLSID png;
  if (!pngEncoder(&png)) return false;
  gp::Bitmap bmp(memBitmap_, nullptr);
  return bmp.Save(path.c_str(), &png, nullptr) == gp::Ok;
}

HWND Renderer::controlFor(std::uint64_t id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second.hwnd;
}

// Hidden when the top-level window is invisible or minimised, resumed when it is the foreground
// window, and inactive when it is visible behind another. This only sets the state; callers pump
// afterwards.
void Renderer::pollLifecycle() {
  HWND top = GetAncestor(hwnd_, GA_ROOT);
  Lifecycle next = Lifecycle::inactive;
  if (!top || !IsWindowVisible(top) || IsIconic(top))
    next = Lifecycle::hidden;
  else if (GetForegroundWindow() == top)
    next = Lifecycle::resumed;
  app_.setLifecycle(next);
}

void Renderer::refreshLifecycle() {
  pollLifecycle();
  pump();
}

void Renderer::fontsChanged() {
  // The controls keep the old GDI font until they are given the new one.
  HFONT old = std::exchange(editFont_, nullptr);
  updateScale();
  if (old) DeleteObject(old);
  // Text widths may differ with the new fonts, so the tree is rebuilt from the root and not merely
  // repainted.
  if (Element* root = app_.root()) root->markNeedsBuild();
  app_.scheduleFrame();
  pump();
  InvalidateRect(hwnd_, nullptr, FALSE);
}

bool Renderer::copyFrame(HDC dc, int width, int height) {
  if (app_.needsFrame()) pump();
  if (!memDc_) paintBuffer();
  if (!memDc_) return false;
  return BitBlt(dc, 0, 0, std::min(width, width_), std::min(height, height_), memDc_, 0, 0, SRCCOPY) != 0;
}

void Renderer::moveFocus(bool backwards) {
  // The tree moves its focus (scrolling the control in); the frame then
  // gives the native focus to the control.
  if (app_.moveFocus(backwards)) pump();
}

bool Renderer::controlKey(HWND control, UINT msg, WPARAM wp) {
  auto idIt = controlIds_.find(control);
  if (idIt == controlIds_.end()) return false;
  std::uint64_t id = idIt->second;
  if (msg == WM_CHAR) return wp == L'\t' || wp == L'\r' || wp == 27;  // handled at key down; no beep
  if (msg != WM_KEYDOWN) return false;
  if (wp == VK_TAB) {
    // The tree's focus is set to this control first, so that the move starts from where the
    // keyboard really is.
    app_.setFocus(id);
    moveFocus(GetKeyState(VK_SHIFT) < 0);
    return true;
  }
  // Space stays the native button's (pressed look, click at key up).
  if (wp != VK_ESCAPE && wp != VK_RETURN) return false;
  app_.setFocus(id);
  bool handled = app_.key(wp == VK_ESCAPE ? Key::escape : Key::enter);
  // The reaction may rebuild and destroy this control: the frame runs after
  // the control's message is done.
  if (handled) requestPump();
  return handled;
}

LRESULT CALLBACK Renderer::controlProc(HWND h, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR ref) {
  auto* self = reinterpret_cast<Renderer*>(ref);
  if ((msg == WM_KEYDOWN || msg == WM_CHAR) && self->controlKey(h, msg, wp)) return 0;
  // The wheel message goes to the control with the focus; passing it on lets the view scroll
  // whatever lies under the pointer.
  if (msg == WM_MOUSEWHEEL) return SendMessageW(self->hwnd_, msg, wp, lp);
  if (msg == WM_MOUSEMOVE || msg == WM_MOUSELEAVE) self->pointer(h, msg == WM_MOUSEMOVE);
  if (msg == WM_GETOBJECT && self->accessible_) {
    auto id = self->controlIds_.find(h);
    if (id != self->controlIds_.end())
      if (LRESULT r = self->accessible_->controlObject(h, id->second, wp, lp)) return r;
  }
  // For this message wp is the window that gains the focus. The control's EN_KILLFOCUS does not
  // carry it, so it is noted before the default handling sends that notification.
  if (msg == WM_KILLFOCUS) self->focusTarget_ = reinterpret_cast<HWND>(wp);  // read at EN_KILLFOCUS
  if (msg == WM_NCDESTROY) RemoveWindowSubclass(h, controlProc, 1);
  return DefSubclassProc(h, msg, wp, lp);
}

void Renderer::pointer(HWND control, bool over) {
  auto it = controlIds_.find(control);
  if (it == controlIds_.end() || controls_[it->second].edit) return;
  if (over && app_.hovered() != it->second) {
    app_.setHovered(it->second);
    // Windows reports leaving once per request, so it is asked for each time the pointer enters a
    // button.
    TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, control, 0};
    TrackMouseEvent(&track);
  } else if (!over && app_.hovered() == it->second) {
    // Only the button that is still hovered clears the state; a late leave message from the
    // previous button does not wipe out the next one's hover.
    app_.setHovered(0);
  }
}

LRESULT CALLBACK Renderer::windowProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
    SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    reinterpret_cast<Renderer*>(cs->lpCreateParams)->hwnd_ = h;
  }
  auto* self = reinterpret_cast<Renderer*>(GetWindowLongPtrW(h, GWLP_USERDATA));
  if (!self) return DefWindowProcW(h, msg, wp, lp);
  if (msg == WM_NCDESTROY) {
    SetWindowLongPtrW(h, GWLP_USERDATA, 0);
    // The window may be destroyed along with its parent. With hwnd_ null the destructor does not
    // destroy it again and requestPump() posts nothing.
    self->hwnd_ = nullptr;
    return DefWindowProcW(h, msg, wp, lp);
  }
  return self->handle(msg, wp, lp);
}

LRESULT Renderer::handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case kPumpMessage:
      pump();
      return 0;
    case WM_TIMER:
      if (wp == kTimerAnimation) {
        InvalidateRect(hwnd_, nullptr, FALSE);
      } else if (wp == kTimerLifecycle) {
        pollLifecycle();
        pump();
      } else {
        pump();
      }
      return 0;
    case WM_SIZE:
      width_ = LOWORD(lp);
      height_ = HIWORD(lp);
      updateScale();
      pump();
      return 0;
    case WM_ERASEBKGND:
      // Claims the background as erased: WM_PAINT covers the whole area, and erasing first would
      // flicker.
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd_, &ps);
      if (app_.needsFrame()) pump();
      paintBuffer();
      BitBlt(dc, 0, 0, width_, height_, memDc_, 0, 0, SRCCOPY);
      EndPaint(hwnd_, &ps);
      // WS_CLIPCHILDREN keeps the copy above off the controls, so the buttons have to redraw
      // themselves from the new buffer.
      for (auto& [id, c] : controls_)
        if (!c.edit) InvalidateRect(c.hwnd, nullptr, FALSE);
      return 0;
    }
    case WM_DRAWITEM: {
      // Owner-drawn buttons show the frame's pixels under them (focus ring
      // and hover included), plus the pressed state the frame does not know.
      auto* d = reinterpret_cast<DRAWITEMSTRUCT*>(lp);
      RECT r;
      GetWindowRect(d->hwndItem, &r);
      MapWindowPoints(nullptr, hwnd_, reinterpret_cast<POINT*>(&r), 2);
      if (memDc_)
        BitBlt(d->hDC, 0, 0, r.right - r.left, r.bottom - r.top, memDc_, r.left, r.top, SRCCOPY);
      gp::Graphics g(d->hDC);
      g.SetSmoothingMode(gp::SmoothingModeAntiAlias);
      float w = float(r.right - r.left), hgt = float(r.bottom - r.top);
      if (d->itemState & ODS_SELECTED) {
        // Black at 30 of 255, about 12 percent, darkens the button while it is pressed.
        gp::SolidBrush b(gp::Color(30, 0, 0, 0));
        gp::GraphicsPath p;
        roundPath(p, {0, 0, w, hgt}, 12 * scale_);
        g.FillPath(&b, &p);
      }
      return TRUE;
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wp);
      SetBkColor(dc, RGB(255, 255, 255));
      Color body = app_.root()->theme().colors.onSurface;
      if (msg == WM_CTLCOLORSTATIC) body = withAlpha(body, 0.5);
      SetTextColor(dc, RGB((body >> 16) & 0xFF, (body >> 8) & 0xFF, body & 0xFF));
      return reinterpret_cast<LRESULT>(editBrush_);
    }
    case WM_COMMAND: {
      HWND ctl = reinterpret_cast<HWND>(lp);
      auto it = controlIds_.find(ctl);
      if (it == controlIds_.end()) break;
      std::uint64_t id = it->second;
      WORD code = HIWORD(wp);
      Element* e = app_.find(id);
      if (!e) return 0;
      if (code == EN_CHANGE && !syncing_) {
        TextField::edit(*e, windowText(ctl));
      } else if (code == EN_SETFOCUS || code == BN_SETFOCUS) {
        // Recorded as already in place, so the next syncControls() does not see a change and set
        // the native focus again.
        lastFocus_ = id;
        restoreFocus_ = 0;
        app_.setFocus(id);
        ScrollView::reveal(*e);
      } else if (code == EN_KILLFOCUS || code == BN_KILLFOCUS) {
        if (app_.focused() == id && !parking_) {
          // Focus gone to another window: the field gets it back when the
          // view does (WM_SETFOCUS); within the view it has moved on.
          HWND now = std::exchange(focusTarget_, nullptr);
          // Focus moved to the view or one of its controls leaves nothing to restore. Focus moved
          // outside, or to no known window as when another program is activated, stores this id.
          restoreFocus_ = now && (now == hwnd_ || IsChild(hwnd_, now)) ? 0 : id;
          lastFocus_ = 0;
          app_.setFocus(0);
        }
      } else if (code == BN_CLICKED) {
        if (e->widgetAs<ExpansionTile>())
          ExpansionTile::toggle(*e);
        else
          Button::activate(*e);
      }
      // The frame is posted, not run here: it could destroy the very control that is sending this
      // message.
      requestPump();
      return 0;
    }
    case WM_LBUTTONUP: {
      Offset p{GET_X_LPARAM(lp) / scale_, GET_Y_LPARAM(lp) / scale_};
      Element* hit = app_.hitTest(p);
      // A press beside every field takes the keyboard focus away from them.
      if (!hit || !hit->widgetAs<TextField>()) {
        restoreFocus_ = 0;
        SetFocus(hwnd_);
        app_.setFocus(0);
        lastFocus_ = 0;
      }
      // The tap comes after the focus has been cleared, so a focus set by its handler remains.
      app_.tapAt(p);
      pump();
      return 0;
    }
    case WM_MOUSEWHEEL: {
      // Wheel messages carry screen coordinates, unlike the button messages, and need converting
      // before the hit test.
      POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      ScreenToClient(hwnd_, &pt);
      if (Element* sv = ScrollView::at(app_, {pt.x / scale_, pt.y / scale_})) {
        // One notch is 120 and scrolls 48 logical pixels; the minus sign makes turning the wheel
        // away from the user scroll towards the top.
        ScrollView::scrollBy(*sv, -GET_WHEEL_DELTA_WPARAM(wp) / 120.0 * 48);
        pump();
      }
      return 0;
    }
    case WM_KEYDOWN:
      // The view holds the keyboard when no control does (or the focused one is disabled).
      if (wp == VK_TAB) {
        moveFocus(GetKeyState(VK_SHIFT) < 0);
        return 0;
      }
      if (wp == VK_ESCAPE || wp == VK_RETURN || wp == VK_SPACE) {
        if (app_.key(wp == VK_ESCAPE ? Key::escape : wp == VK_RETURN ? Key::enter : Key::space)) pump();
        return 0;
      }
      break;
    case WM_GETDLGCODE:
      // Tells a surrounding dialog loop to deliver Tab, Enter and Escape here, where WM_KEYDOWN
      // acts on them.
      return DLGC_WANTALLKEYS;
    case WM_GETOBJECT:
      if (LRESULT r = accessible_ ? accessible_->viewObject(wp, lp) : 0) return r;
      break;
    case WM_SETFOCUS:
      // The keyboard comes back to the field that had it.
      if (HWND control = controlFor(std::exchange(restoreFocus_, 0)); control && IsWindowVisible(control))
        SetFocus(control);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd_, msg, wp, lp);
}

}  // namespace quorvel::tk::win32
