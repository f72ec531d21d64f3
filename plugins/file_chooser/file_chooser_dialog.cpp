// The common item dialog for opening one file, owned by the active window.
#include <windows.h>
#include <shobjidl.h>

#include <stdexcept>

#include "common/text.h"
#include "file_chooser/file_chooser_plugin.h"

namespace quorvel_file_chooser {
namespace {

class CommonFileDialog final : public FileDialog {
 public:
  std::optional<std::string> openFile(const OpenRequest& request) override {
    IFileOpenDialog* dialog = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog));
    if (FAILED(hr)) throw std::runtime_error("the file dialog is not available");
    struct Release {
      IUnknown* p;
      ~Release() { p->Release(); }
    } releaseDialog{dialog};

    DWORD options = 0;
    if (SUCCEEDED(dialog->GetOptions(&options)))
      dialog->SetOptions(options | FOS_FORCEFILESYSTEM | FOS_FILEMUSTEXIST | FOS_PATHMUSTEXIST);
    std::wstring title = quorvel::toWide(request.title);
    if (!title.empty()) dialog->SetTitle(title.c_str());
    std::vector<std::wstring> names, patterns;
    for (const FileFilter& f : request.filters) {
      names.push_back(quorvel::toWide(f.name));
      patterns.push_back(quorvel::toWide(f.pattern));
    }
    std::vector<COMDLG_FILTERSPEC> specs;
    for (std::size_t i = 0; i < names.size(); ++i) specs.push_back({names[i].c_str(), patterns[i].c_str()});
    if (!specs.empty()) dialog->SetFileTypes(static_cast<UINT>(specs.size()), specs.data());

    hr = dialog->Show(GetActiveWindow());
    if (hr == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::nullopt;
    if (FAILED(hr)) throw std::runtime_error("the file dialog could not be shown");
    IShellItem* item = nullptr;
    if (FAILED(dialog->GetResult(&item))) throw std::runtime_error("the file dialog gave no file");
    Release releaseItem{item};
    PWSTR path = nullptr;
    if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) throw std::runtime_error("the file has no path");
    std::string out = quorvel::fromWide(path);
    CoTaskMemFree(path);
    return out;
  }
};

}  // namespace

std::unique_ptr<FileDialog> commonFileDialog() { return std::make_unique<CommonFileDialog>(); }

}  // namespace quorvel_file_chooser
