// The view's accessible objects (MSAA, which UI Automation reads through its
// MSAA bridge). The view window answers WM_GETOBJECT for its client area with
// an object whose children are, in tree order, the painted texts and
// labelled images of the top layer and the native controls. A control's own
// WM_GETOBJECT gets the system's standard object for it, with the name (and,
// where the system does not know the class, the role) taken from its widget.
//
// Nothing is cached: every call reads the current tree, so names follow
// rebuilds. Objects a client still holds after their element went away, or
// after the view itself went away, answer CO_E_OBJNOTCONNECTED.
//
// Threads: the UI thread (calls from other processes arrive through the
// thread's single-threaded apartment).
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "toolkit/framework.h"

namespace quorvel::tk::win32 {

class AccessibleView {
 public:
  // `controlFor` gives the native control showing an element, or null;
  // `scale` the physical pixels per logical pixel.
  AccessibleView(HWND view, App& app, std::function<HWND(std::uint64_t)> controlFor, std::function<double()> scale);
  ~AccessibleView();
  AccessibleView(const AccessibleView&) = delete;
  AccessibleView& operator=(const AccessibleView&) = delete;

  // WM_GETOBJECT of the view window (0: not ours, leave it to DefWindowProc).
  LRESULT viewObject(WPARAM wp, LPARAM lp);
  // WM_GETOBJECT of the native control showing `elementId` (0: not ours).
  LRESULT controlObject(HWND control, std::uint64_t elementId, WPARAM wp, LPARAM lp);
  // After a frame: tells listening clients when the children changed.
  void frameDone();

  struct Link;

 private:
  std::shared_ptr<Link> link_;
  std::string lastChildren_;
};

}  // namespace quorvel::tk::win32
