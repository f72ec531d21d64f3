/* The C interface of quorvel_engine.dll.
 *
 * Everything that crosses the library boundary is a C type: opaque handles,
 * UTF-8 texts, byte buffers, plain function pointers with a user-data
 * pointer. The C++ client layer (<quorvel/engine/client.h>) wraps it; modules
 * other than the client layer should not need to call this directly.
 *
 * Threads. The engine's main thread is the thread that created the engine
 * (on Windows the host's message-loop thread). Channel handlers, posted
 * tasks, registrar destruction callbacks and replies to calls made on the
 * main thread all run on it. Every other function may be called from any
 * thread unless it says otherwise.
 *
 * Growth. Later versions add functions (view window handle, next-frame
 * callback, top-level message hook, system-font reload, redraw, monitor DPI)
 * and never change the ones below; QuorvelProjectDesc carries its size so it
 * can grow at the end.
 */
#ifndef QUORVEL_ENGINE_ENGINE_API_H_
#define QUORVEL_ENGINE_ENGINE_API_H_

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && !defined(QUORVEL_ENGINE_STATIC)
#if defined(QUORVEL_ENGINE_BUILDING)
#define QUORVEL_ENGINE_API __declspec(dllexport)
#else
#define QUORVEL_ENGINE_API __declspec(dllimport)
#endif
#elif defined(QUORVEL_ENGINE_BUILDING) && !defined(QUORVEL_ENGINE_STATIC)
#define QUORVEL_ENGINE_API __attribute__((visibility("default")))
#else
#define QUORVEL_ENGINE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QuorvelEngine_* QuorvelEngineRef;
typedef struct QuorvelViewController_* QuorvelViewControllerRef;
typedef struct QuorvelMessenger_* QuorvelMessengerRef;
typedef struct QuorvelRegistrar_* QuorvelRegistrarRef;
typedef struct QuorvelResponse_* QuorvelResponseRef;

/* What the engine runs. Paths are UTF-8; relative paths are taken from the
 * folder of the running executable. */
typedef struct {
  size_t struct_size;               /* sizeof(QuorvelProjectDesc) */
  const char* assets_path;          /* asset folder (kept for the view) */
  const char* icu_data_path;        /* kept, unused */
  const char* application_library;  /* NULL or "": no application */
  const char* entry_point;          /* exported name; NULL: QUORVEL_DEFAULT_ENTRY_POINT */
  const char* const* entry_arguments;
  size_t entry_argument_count;
} QuorvelProjectDesc;

/* The application library exports this function (see
 * QUORVEL_APPLICATION_ENTRY in <quorvel/engine/application.h>). It runs on
 * the application thread; the argument array lives until it returns. */
#define QUORVEL_DEFAULT_ENTRY_POINT "quorvel_main"
typedef void (*QuorvelEntryPointFn)(QuorvelEngineRef engine, const char* const* arguments,
                                    size_t argument_count);

typedef void (*QuorvelTaskFn)(void* user_data);
typedef void (*QuorvelReleaseFn)(void* user_data);
/* A reply: empty (size 0) means "not implemented". */
typedef void (*QuorvelReplyFn)(const uint8_t* data, size_t size, void* user_data);
/* An incoming message on the main thread. The handler must answer
 * `response` exactly once (QuorvelMessengerSendResponse), now or later. */
typedef void (*QuorvelMessageHandlerFn)(const char* channel, const uint8_t* data, size_t size,
                                        QuorvelResponseRef response, void* user_data);

/* ---- engine ---- */

/* A headless engine whose main thread is the calling thread; it runs no
 * application until QuorvelEngineRunApplication. NULL on failure. */
QUORVEL_ENGINE_API QuorvelEngineRef QuorvelEngineCreate(const QuorvelProjectDesc* project);
/* Loads the project's application library, finds its entry point and starts
 * it on a new application thread with the entry arguments. Returns 0 when
 * the library or the entry point cannot be found (nothing is started), 1 on
 * success (also when the project names no library: then nothing runs).
 * Main thread, once. */
QUORVEL_ENGINE_API int QuorvelEngineRunApplication(QuorvelEngineRef engine);
/* Shuts down on the main thread: channel handlers are released first (calls
 * still in flight are answered "not implemented"), then the registrars, last
 * made first, which runs their destruction callbacks (and so destroys the
 * plug-ins). The application thread is not joined; handles it holds stay
 * valid (calls answer "not implemented") until it ends. */
QUORVEL_ENGINE_API void QuorvelEngineDestroy(QuorvelEngineRef engine);

QUORVEL_ENGINE_API QuorvelMessengerRef QuorvelEngineGetMessenger(QuorvelEngineRef engine);
/* The registrar of a registry name; the same handle for the same name, made
 * at the first request. Main thread. */
QUORVEL_ENGINE_API QuorvelRegistrarRef QuorvelEngineGetRegistrar(QuorvelEngineRef engine,
                                                                   const char* name);
/* Runs `task` on the main thread later (never inside this call). Returns 0
 * once the engine is shut down: then the task does not run and the caller
 * still owns user_data. */
QUORVEL_ENGINE_API int QuorvelEnginePostTask(QuorvelEngineRef engine, QuorvelTaskFn task,
                                             void* user_data);
QUORVEL_ENGINE_API int QuorvelEngineIsMainThread(QuorvelEngineRef engine);
/* Runs the main thread's pending work, waiting up to timeout_ms for some to
 * arrive; returns how many tasks ran. On Windows it pumps the thread's
 * messages too. For tests and hosts without a loop of their own; the real
 * host's message loop does the same. Main thread. */
QUORVEL_ENGINE_API size_t QuorvelEnginePumpTasks(QuorvelEngineRef engine, uint32_t timeout_ms);

/* ---- view controller: an engine created and started for a project ---- */

/* Creates the engine and runs the application (QuorvelEngineRunApplication).
 * NULL when either fails. width and height are physical pixels (kept for the
 * view). Main thread. */
QUORVEL_ENGINE_API QuorvelViewControllerRef QuorvelViewControllerCreate(
    int width, int height, const QuorvelProjectDesc* project);
QUORVEL_ENGINE_API QuorvelEngineRef QuorvelViewControllerGetEngine(QuorvelViewControllerRef vc);
/* Shuts the engine down (QuorvelEngineDestroy). Main thread. */
QUORVEL_ENGINE_API void QuorvelViewControllerDestroy(QuorvelViewControllerRef vc);

/* ---- messenger ---- */

/* Sends `data` on `channel`. The handler runs on the main thread (a task,
 * also when sent from the main thread). `reply` runs exactly once: on the
 * main thread when the call was made there, otherwise on whichever thread
 * answered. No handler: an empty reply. reply may be NULL. */
QUORVEL_ENGINE_API void QuorvelMessengerSend(QuorvelMessengerRef messenger, const char* channel,
                                             const uint8_t* data, size_t size,
                                             QuorvelReplyFn reply, void* user_data);
/* One handler per channel; a new one replaces the old; handler NULL removes
 * it. `release` (may be NULL) is called with user_data once the engine drops
 * the handler. */
QUORVEL_ENGINE_API void QuorvelMessengerSetHandler(QuorvelMessengerRef messenger,
                                                   const char* channel,
                                                   QuorvelMessageHandlerFn handler,
                                                   void* user_data, QuorvelReleaseFn release);
/* Answers a message; consumes `response`. Any thread. */
QUORVEL_ENGINE_API void QuorvelMessengerSendResponse(QuorvelMessengerRef messenger,
                                                     QuorvelResponseRef response,
                                                     const uint8_t* data, size_t size);
QUORVEL_ENGINE_API QuorvelEngineRef QuorvelMessengerGetEngine(QuorvelMessengerRef messenger);

/* ---- plug-in registrars ---- */

QUORVEL_ENGINE_API QuorvelMessengerRef QuorvelRegistrarGetMessenger(QuorvelRegistrarRef registrar);
QUORVEL_ENGINE_API QuorvelEngineRef QuorvelRegistrarGetEngine(QuorvelRegistrarRef registrar);
QUORVEL_ENGINE_API const char* QuorvelRegistrarGetName(QuorvelRegistrarRef registrar);
/* Called on the main thread when the engine destroys the registrar at
 * shutdown; callbacks of one registrar run last added first. */
QUORVEL_ENGINE_API void QuorvelRegistrarAddDestroyCallback(QuorvelRegistrarRef registrar,
                                                           QuorvelReleaseFn callback,
                                                           void* user_data);

/* ---- process ---- */

/* Ends the process with `code`, from any thread, at once: standard streams
 * are flushed, nothing else runs. */
QUORVEL_ENGINE_API void QuorvelExitProcess(int code);

#ifdef __cplusplus
}
#endif

#endif /* QUORVEL_ENGINE_ENGINE_API_H_ */
