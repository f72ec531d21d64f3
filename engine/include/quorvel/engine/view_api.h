/* The view part of the C interface of quorvel_engine.dll (Windows).
 *
 * A view controller made with QuorvelViewControllerCreateWithView owns, next
 * to its engine, one view: a child window that the host embeds in its
 * top-level window, with an off-screen frame that the view renders and then
 * puts on screen. A frame is rendered when a redraw is asked for (and when
 * the view changes size), also while the window is hidden, so a host can
 * wait for the first frame before it shows its window.
 *
 * Window handles, monitors and device contexts travel as void*; messages as
 * their integer types. Everything here runs on the engine's main thread,
 * except QuorvelEngineGetView, QuorvelViewGetNativeWindow and
 * QuorvelGetDpiForMonitor, which any thread may call.
 */
#ifndef QUORVEL_ENGINE_VIEW_API_H_
#define QUORVEL_ENGINE_VIEW_API_H_

#include <stddef.h>
#include <stdint.h>

#include "quorvel/engine/engine_api.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QuorvelView_* QuorvelViewRef;

/* Offered every message of the host's top-level window before the host
 * handles it. Return non-zero with *result set when the message is handled
 * (the host then returns *result); zero passes it on. */
typedef int (*QuorvelTopLevelHookFn)(void* window, uint32_t message, uintptr_t wparam,
                                     intptr_t lparam, intptr_t* result, void* user_data);
/* Paints one frame into `dc` (a memory device context of width x height
 * physical pixels, already filled with the view's background). */
typedef void (*QuorvelFramePainterFn)(void* dc, int width, int height, void* user_data);

/* As QuorvelViewControllerCreate, and creates the view (width x height
 * physical pixels) before the application's entry point can reach the main
 * thread. NULL when the engine cannot start. When only the view window
 * cannot be made, the controller exists without a view
 * (QuorvelViewControllerGetView gives NULL). The view goes with the engine:
 * QuorvelViewControllerDestroy destroys it after the plug-ins. */
QUORVEL_ENGINE_API QuorvelViewControllerRef QuorvelViewControllerCreateWithView(
    int width, int height, const QuorvelProjectDesc* project);
QUORVEL_ENGINE_API QuorvelViewRef QuorvelViewControllerGetView(QuorvelViewControllerRef vc);
/* The view of an engine (for code that has only the engine, such as the
 * application's renderer); NULL when it has none or is shut down. */
QUORVEL_ENGINE_API QuorvelViewRef QuorvelEngineGetView(QuorvelEngineRef engine);

/* The view's window (HWND): a child window, first parked in a hidden window
 * of the engine until the host makes it a child of its own window. */
QUORVEL_ENGINE_API void* QuorvelViewGetNativeWindow(QuorvelViewRef view);

/* `callback` runs once, on the main thread, after the next frame the view
 * has rendered. Frames are painted by the frame painter: before one is set,
 * a redraw shows only the background and is not a frame (not counted, no
 * callback), so the first frame is the application's own. A new callback
 * replaces one that has not run yet (whose
 * release, may be NULL, is called with its user_data); release is also
 * called after the callback has run, or when the view goes. */
QUORVEL_ENGINE_API void QuorvelViewSetNextFrameCallback(QuorvelViewRef view, QuorvelTaskFn callback,
                                                        void* user_data, QuorvelReleaseFn release);
/* Renders a new frame as soon as the main thread gets to it (requests made
 * before then give one frame) and puts it on screen. */
QUORVEL_ENGINE_API void QuorvelViewForceRedraw(QuorvelViewRef view);
/* The system's fonts changed: counts a new font generation (renderers that
 * cache fonts compare it) and renders a new frame. */
QUORVEL_ENGINE_API void QuorvelViewReloadSystemFonts(QuorvelViewRef view);
QUORVEL_ENGINE_API uint32_t QuorvelViewGetFontGeneration(QuorvelViewRef view);
/* How many frames the view has rendered (painted by the frame painter). */
QUORVEL_ENGINE_API uint64_t QuorvelViewGetFrameCount(QuorvelViewRef view);

/* The host offers its top-level window's messages here; hooks are asked
 * in the order they were added, the first that handles it wins. Returns
 * non-zero with *result set when one handled it. */
QUORVEL_ENGINE_API int QuorvelViewHandleTopLevelMessage(QuorvelViewRef view, void* window,
                                                        uint32_t message, uintptr_t wparam,
                                                        intptr_t lparam, intptr_t* result);
/* Returns an identifier (> 0) for removal; 0 when the hook is NULL. */
QUORVEL_ENGINE_API int QuorvelViewAddTopLevelMessageHook(QuorvelViewRef view,
                                                         QuorvelTopLevelHookFn hook,
                                                         void* user_data);
QUORVEL_ENGINE_API void QuorvelViewRemoveTopLevelMessageHook(QuorvelViewRef view, int id);

/* One painter per view (NULL removes it); release (may be NULL) is called
 * with its user_data when it is replaced or the view goes. */
QUORVEL_ENGINE_API void QuorvelViewSetFramePainter(QuorvelViewRef view,
                                                   QuorvelFramePainterFn painter,
                                                   void* user_data, QuorvelReleaseFn release);

/* The DPI of a monitor (HMONITOR): the effective DPI where the system
 * reports one per monitor, else the screen's; 96 when neither is known. */
QUORVEL_ENGINE_API uint32_t QuorvelGetDpiForMonitor(void* monitor);

#ifdef __cplusplus
}
#endif

#endif /* QUORVEL_ENGINE_VIEW_API_H_ */
