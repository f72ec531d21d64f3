// Shows a widget tree in a Win32 child window: GDI+ painting into a
// compatible bitmap, native edit and button controls for what a person types
// into or presses, fonts loaded privately, PNG images through WIC.
//
// Threads: everything here runs on the thread that owns the parent window
// (the UI thread); the App it shows belongs to that thread too.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "toolkit/framework.h"

namespace Gdiplus {
class Font;
class FontFamily;
class PrivateFontCollection;
class Bitmap;
class Graphics;
}  // namespace Gdiplus

namespace quorvel::tk::win32 {

// The fonts of the view, loaded privately from files (GDI+ for painting and
// measuring; GDI as well, for the native controls). Families are taken from
// the collection's own list, never looked up by name.
class Fonts final : public TextMeasurer {
 public:
  explicit Fonts(const std::vector<std::wstring>& files);
  ~Fonts() override;
  Fonts(const Fonts&) = delete;
  Fonts& operator=(const Fonts&) = delete;

  // Loads the files again (the system's fonts changed: the fallback face
  // may be another); pointers from font() and iconFont() become invalid.
  void reload();

  double width(std::string_view text, const ResolvedStyle& style) override;
  FontMetrics metrics(const ResolvedStyle& style) override;

  // A line of text split by code points: runs of the Basic Multilingual
  // Plane, and each character beyond it on its own (a surrogate pair is one
  // character), marked when the style's face has no glyph for it. GDI+
  // would draw such a pair as two missing glyphs; it is drawn as one box.
  struct Piece {
    std::wstring text;
    bool missing = false;
  };
  std::vector<Piece> pieces(std::string_view text, const ResolvedStyle& style);
  // The width of one piece, in the style's pixels.
  double pieceWidth(const Piece& piece, const ResolvedStyle& style);
  // Whether the style's face maps a character beyond the Basic Multilingual Plane.
  bool hasSupplementaryGlyph(const ResolvedStyle& style, char32_t codePoint);

  // The GDI+ font for a style, in logical pixels; never null.
  Gdiplus::Font* font(const ResolvedStyle& style);
  Gdiplus::Font* iconFont(double size);
  // The family a style is drawn with ("DM Sans", or the fallback's name).
  std::wstring familyName(const ResolvedStyle& style);
  std::vector<std::wstring> families() const;

 private:
  struct Face {
    const Gdiplus::FontFamily* family;
    int style;
  };
  Face face(const std::string& family, int weight);
  void load();
  void unload();
  std::vector<std::wstring> files_;
  std::unique_ptr<Gdiplus::PrivateFontCollection> collection_;
  std::unique_ptr<Gdiplus::FontFamily[]> families_;
  int familyCount_ = 0;
  std::vector<std::wstring> names_;
  std::unique_ptr<Gdiplus::FontFamily> fallback_;
  std::map<std::tuple<const void*, int, double>, std::unique_ptr<Gdiplus::Font>> cache_;
  std::map<std::tuple<std::string, int, double>, Gdiplus::Font*> byStyle_;
  // Widths of runs already measured (layout measures the same texts at every frame).
  std::unordered_map<std::string, double> widths_;
  std::unique_ptr<Gdiplus::Graphics> measure_;
  std::map<std::tuple<std::string, int, double>, FontMetrics> metrics_;
  // Per face: the ranges of characters beyond the Basic Multilingual Plane it maps.
  std::map<std::wstring, std::vector<std::pair<char32_t, char32_t>>> supplementary_;
  std::vector<std::wstring> gdiFiles_;
  std::uintptr_t gdiplusToken_ = 0;
  HDC measureDc_ = nullptr;
};

struct RendererOptions {
  std::wstring assetRoot;  // the folder that holds "assets/..."
  // Called once, when the first frame is painted (into the buffer: also
  // while the window is still hidden).
  std::function<void()> onFirstFrame;
  // The DPI of the view's window; empty: GetDpiForWindow, else the screen's.
  std::function<unsigned(HWND)> dpi;
  // Reads the lifecycle state from the top-level window every 250 ms; off
  // when the owner calls refreshLifecycle at the window's own messages.
  bool pollLifecycle = true;
};

class AccessibleView;

class Renderer {
 public:
  // Creates the view as a child of `parent` at (0, 0) with the given client
  // size in physical pixels. `fonts` must be the measurer `app` was made with.
  Renderer(HWND parent, int width, int height, App& app, Fonts& fonts, RendererOptions options);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  HWND hwnd() const { return hwnd_; }
  void resize(int width, int height);
  double scale() const { return scale_; }

  // Runs due work and, when needed, a frame (builds, layout, controls, paint).
  void pump();
  // Paints now, without waiting for WM_PAINT.
  void paintNow();
  std::uint64_t paintedFrames() const { return painted_; }
  // Reads the lifecycle state from the top-level window now (shown and in
  // the foreground: resumed; shown: inactive; hidden or minimised: hidden).
  void refreshLifecycle();
  // After Fonts::reload: new control fonts, layout and paint.
  void fontsChanged();
  // Copies the current frame (painting it first when needed) into `dc`.
  bool copyFrame(HDC dc, int width, int height);

  // The native control showing an element (edit, button, a tile's header), or null.
  HWND controlFor(std::uint64_t elementId) const;
  // The last painted frame as a PNG file.
  bool saveFrame(const std::wstring& path) const;

 private:
  static LRESULT CALLBACK windowProc(HWND, UINT, WPARAM, LPARAM);
  static LRESULT CALLBACK controlProc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
  LRESULT handle(UINT msg, WPARAM wp, LPARAM lp);
  bool controlKey(HWND control, UINT msg, WPARAM wp);
  void requestPump();
  void syncControls();
  void paintBuffer();
  void updateScale();
  void pollLifecycle();
  void moveFocus(bool backwards);
  void pointer(HWND control, bool over);
  void announceLiveRegions();
  Gdiplus::Bitmap* image(const std::string& asset);
  RECT physical(const Rect& r) const;

  struct Control {
    HWND hwnd = nullptr;
    bool edit = false;
    bool seen = false;
    std::string tooltip;
  };
  void syncTooltip(Control& c, const std::string& text);
  static std::string titleText(const Element& tile);

  HWND hwnd_ = nullptr;
  HWND tooltip_ = nullptr;
  App& app_;
  Fonts& fonts_;
  RendererOptions options_;
  double scale_ = 1;
  int width_ = 0, height_ = 0;
  HDC memDc_ = nullptr;
  HBITMAP memBitmap_ = nullptr;
  HGDIOBJ oldBitmap_ = nullptr;
  HFONT editFont_ = nullptr;
  HBRUSH editBrush_ = nullptr;
  std::unordered_map<std::uint64_t, Control> controls_;
  std::unordered_map<HWND, std::uint64_t> controlIds_;
  std::unordered_map<std::uint64_t, std::string> liveTexts_;
  std::map<std::string, std::pair<std::unique_ptr<Gdiplus::Bitmap>, std::vector<BYTE>>> images_;
  std::uint64_t lastFocus_ = 0;
  HWND focusTarget_ = nullptr;     // where the keyboard goes as a control loses it
  std::uint64_t restoreFocus_ = 0;  // the field to refocus when the view gets the keyboard back
  std::uint64_t painted_ = 0;
  bool syncing_ = false;
  bool parking_ = false;  // the focus moves to the view off a control being disabled
  bool pumpPosted_ = false;
  bool firstFrameSent_ = false;
  std::unique_ptr<AccessibleView> accessible_;  // made before any control, dropped first
};

}  // namespace quorvel::tk::win32
