// Media Foundation capture: the first video capture device, read through a
// source reader that converts to RGB32, on a thread of its own; the newest
// picture is kept as 8-bit grey for the channel.
#include <windows.h>
#include <mfapi.h>
#include <mfidl.h>
#include <mfreadwrite.h>
#include <mferror.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "camera_capture/camera_capture_plugin.h"

namespace quorvel_camera {
namespace {

// Owns one COM reference and releases it on destruction. Copying is deleted because two owners
// would release the same reference twice.
template <class T>
class Com {
 public:
  Com() = default;
  ~Com() { reset(); }
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  // For out-parameters: drops the held reference first, since the callee overwrites the pointer.
  T** put() {
    reset();
    return &p_;
  }
  T* operator->() const { return p_; }
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }

 private:
  T* p_ = nullptr;
};

// Media Foundation is looked up when a camera opens, not imported: Windows
// editions without it (the N editions) still start the program and only the
// scan fails.
struct MediaFoundation {
  HRESULT(WINAPI* startup)(ULONG, DWORD) = nullptr;
  HRESULT(WINAPI* shutdown)() = nullptr;
  HRESULT(WINAPI* createAttributes)(IMFAttributes**, UINT32) = nullptr;
  HRESULT(WINAPI* createMediaType)(IMFMediaType**) = nullptr;
  HRESULT(WINAPI* enumDeviceSources)(IMFAttributes*, IMFActivate***, UINT32*) = nullptr;
  HRESULT(WINAPI* createSourceReader)(IMFMediaSource*, IMFAttributes*, IMFSourceReader**) = nullptr;
};

// Throws for a library that did not load as well as for a missing function, so a normal return
// means `f` can be called.
template <class F>
void find(HMODULE module, const char* name, F& f) {
  f = module ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
  if (!f) throw std::runtime_error(std::string("Media Foundation is not available (") + name + ")");
}

// Loaded once; the libraries stay for the life of the process.
const MediaFoundation& mediaFoundation() {
  // The static is initialised once, even with several threads calling. A failed lookup is kept
  // too, so later calls throw without loading again.
  static const MediaFoundation mf = [] {
    MediaFoundation m;
    // The flag limits the search to the system directory; a DLL of the same name beside the
    // program is not picked up.
    HMODULE plat = LoadLibraryExW(L"mfplat.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    HMODULE core = LoadLibraryExW(L"mf.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    HMODULE readers = LoadLibraryExW(L"mfreadwrite.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    try {
      find(plat, "MFStartup", m.startup);
      find(plat, "MFShutdown", m.shutdown);
      find(plat, "MFCreateAttributes", m.createAttributes);
      find(plat, "MFCreateMediaType", m.createMediaType);
      find(core, "MFEnumDeviceSources", m.enumDeviceSources);
      find(readers, "MFCreateSourceReaderFromMediaSource", m.createSourceReader);
    } catch (...) {
      // Throwing here would leave the static uninitialised and repeat the loading at the next
      // call.
      return MediaFoundation{};
    }
    return m;
  }();
  // One pointer is enough to test: the table is either completely filled or completely null.
  if (!mf.startup) throw std::runtime_error("Media Foundation is not available");
  return mf;
}

// Success codes other than S_OK pass as well. E_FAIL gives a text ending in "failed (0x80004005)".
void check(HRESULT hr, const char* what) {
  if (FAILED(hr)) {
    char code[16];
    wsprintfA(code, "%08lX", static_cast<unsigned long>(hr));
    throw std::runtime_error(std::string(what) + " failed (0x" + code + ")");
  }
}

// open() prepares the reader on the caller's thread and then starts capture() on a worker. The
// worker overwrites latest_ and takeFrame() empties it, both under mutex_. Size and stride are set
// before the worker starts and not changed while it runs, so they need no lock.
class MediaFoundationCamera final : public CameraDevice {
 public:
  ~MediaFoundationCamera() override { close(); }

  void open() override {
    const MediaFoundation& mf = mediaFoundation();
    check(mf.startup(MF_VERSION, MFSTARTUP_NOSOCKET), "MFStartup");
    // Set right after MFStartup, so that close() balances it even when a later step of open()
    // throws.
    started_ = true;
    Com<IMFAttributes> query;
    check(mf.createAttributes(query.put(), 1), "MFCreateAttributes");
    check(query->SetGUID(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE, MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID),
          "SetGUID");
    IMFActivate** devices = nullptr;
    UINT32 count = 0;
    check(mf.enumDeviceSources(query.get(), &devices, &count), "MFEnumDeviceSources");
    Com<IMFMediaSource> source;
    // With no device the array is not touched; E_FAIL is only a placeholder, as the count is
    // tested before `hr`.
    HRESULT hr = count ? devices[0]->ActivateObject(IID_PPV_ARGS(source.put())) : E_FAIL;
    // The activation objects and their array belong to the caller. They are freed before either
    // check below can throw.
    for (UINT32 i = 0; i < count; ++i) devices[i]->Release();
    CoTaskMemFree(devices);
    if (!count) throw std::runtime_error("no video capture device");
    check(hr, "ActivateObject");

    Com<IMFAttributes> options;
    check(mf.createAttributes(options.put(), 1), "MFCreateAttributes");
    // Lets the reader convert from the camera's own format, often a YUV one, to the RGB32 asked
    // for below.
    options->SetUINT32(MF_SOURCE_READER_ENABLE_VIDEO_PROCESSING, TRUE);
    check(mf.createSourceReader(source.get(), options.get(), reader_.put()),
          "MFCreateSourceReaderFromMediaSource");
    Com<IMFMediaType> wanted;
    check(mf.createMediaType(wanted.put()), "MFCreateMediaType");
    wanted->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    wanted->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_RGB32);
    check(reader_->SetCurrentMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, nullptr, wanted.get()),
          "SetCurrentMediaType");
    Com<IMFMediaType> actual;
    // Read back because the request named no size; the frame size and row layout come from the
    // type now in force.
    check(reader_->GetCurrentMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, actual.put()), "GetCurrentMediaType");
    check(MFGetAttributeSize(actual.get(), MF_MT_FRAME_SIZE, &width_, &height_), "MF_MT_FRAME_SIZE");
    UINT32 stride = 0;
    // The attribute is stored unsigned but means a signed number: 4294964736 is -2560, a bottom-up
    // picture 640 pixels wide. Without the attribute, rows count as top-down and unpadded.
    stride_ = SUCCEEDED(actual->GetUINT32(MF_MT_DEFAULT_STRIDE, &stride)) ? static_cast<INT32>(stride)
                                                                          : static_cast<INT32>(width_ * 4);
    stop_ = false;
    // Started last, because capture() uses the reader, size and stride at once.
    worker_ = std::thread([this] { capture(); });
  }

  std::optional<GreyFrame> takeFrame() override {
    std::lock_guard<std::mutex> lock(mutex_);
    std::optional<GreyFrame> frame = std::move(latest_);
    // A moved-from optional still holds a value; without the reset the next call would return a
    // hollow frame instead of nothing.
    latest_.reset();
    return frame;
  }

  // The order matters: the worker must have ended before its reader is released, and the reader
  // must be gone before Media Foundation shuts down. The join waits for a ReadSample in progress.
  // A second call finds nothing left to do.
  void close() override {
    stop_ = true;
    if (worker_.joinable()) worker_.join();
    reader_.reset();
    if (started_) mediaFoundation().shutdown();
    started_ = false;
  }

 private:
  // Ends on stop_, a read error or the end of the stream. After the latter two, takeFrame() yields
  // at most the picture already kept.
  void capture() {
    while (!stop_) {
      DWORD stream = 0, flags = 0;
      LONGLONG time = 0;
      Com<IMFSample> sample;
      if (FAILED(reader_->ReadSample(MF_SOURCE_READER_FIRST_VIDEO_STREAM, 0, &stream, &flags, &time, sample.put())) ||
          (flags & (MF_SOURCE_READERF_ERROR | MF_SOURCE_READERF_ENDOFSTREAM)))
        return;
      // ReadSample can succeed without a sample, for example at a gap in the stream.
      if (!sample) continue;
      Com<IMFMediaBuffer> buffer;
      if (FAILED(sample->ConvertToContiguousBuffer(buffer.put()))) continue;
      BYTE* data = nullptr;
      DWORD length = 0;
      if (FAILED(buffer->Lock(&data, nullptr, &length))) continue;
      GreyFrame frame;
      frame.width = static_cast<int>(width_);
      frame.height = static_cast<int>(height_);
      const long rowBytes = static_cast<long>(width_) * 4;
      const long step = stride_ < 0 ? -stride_ : stride_;
      // Rows must hold four bytes per pixel and all of them must lie in the buffer: 640 by 480 at
      // a step of 2560 needs 1228800 bytes. Otherwise the pixels stay empty and the picture is
      // dropped after the unlock.
      if (step >= rowBytes && static_cast<unsigned long long>(step) * height_ <= length) {
        frame.pixels.resize(static_cast<std::size_t>(width_) * height_);
        for (UINT32 y = 0; y < height_; ++y) {
          // A negative stride means the rows are stored bottom first.
          const BYTE* row = data + static_cast<std::size_t>(stride_ < 0 ? height_ - 1 - y : y) * step;
          for (UINT32 x = 0; x < width_; ++x) {
            const BYTE* p = row + x * 4;
            // The bytes are blue, green, red. The weights add up to 256, so the shift brings white
            // back to 255, while pure green gives 149.
            frame.pixels[std::size_t(y) * width_ + x] = static_cast<std::uint8_t>((p[0] * 29 + p[1] * 150 + p[2] * 77) >> 8);
          }
        }
      }
      buffer->Unlock();
      if (frame.pixels.empty()) continue;
      std::lock_guard<std::mutex> lock(mutex_);
      // Replaces a picture nobody has taken, so a slow reader gets the newest one and no queue
      // builds up.
      latest_ = std::move(frame);
    }
  }

  bool started_ = false;
  Com<IMFSourceReader> reader_;
  UINT32 width_ = 0, height_ = 0;
  INT32 stride_ = 0;
  // Atomic because close() sets it while the worker reads it.
  std::atomic<bool> stop_{false};
  std::thread worker_;
  std::mutex mutex_;
  std::optional<GreyFrame> latest_;
};

}  // namespace

std::unique_ptr<CameraDevice> mediaFoundationCamera() { return std::make_unique<MediaFoundationCamera>(); }

}  // namespace quorvel_camera
