// FileDialogs on the Windows common item dialogs (IFileOpenDialog,
// IFileSaveDialog; folders through FOS_PICKFOLDERS). Each dialog is modal to
// the program's active window and runs on the UI thread, which COM is set up
// on (apartment-threaded) the first time.

#include <windows.h>

#include <shobjidl.h>

#include <string>
#include <vector>

#include "platform/file_dialogs.hpp"
#include "platform/windows_text.hpp"

namespace quorindel::platform {

namespace {

// Runs the COM set-up once and keeps its result, so a failure makes every later dialog return
// nullopt at once.
bool com_ready() {
  static const bool ready = [] {
    const HRESULT hr = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    // RPC_E_CHANGED_MODE means this thread already has COM running under another threading model,
    // so COM is there to use.
    return SUCCEEDED(hr) || hr == RPC_E_CHANGED_MODE;
  }();
  return ready;
}

// Owns one reference to a COM object and releases it on destruction. Copying is disabled because a
// copy would hold the same pointer without its own AddRef, and the object would be released twice.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() {
    if (p_ != nullptr) p_->Release();
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  // For calls that store a new reference through a pointer. It does not release a pointer already
  // held, so use it only while empty.
  T** out() noexcept { return &p_; }
  T* operator->() const noexcept { return p_; }
  T* get() const noexcept { return p_; }

 private:
  T* p_ = nullptr;
};

// The filter list as the dialog takes it: "Quorindel Project" with
// "*.quorindel;*.json". The strings live as long as the list.
struct FilterSpec {
  std::vector<std::wstring> names;
  std::vector<std::wstring> patterns;
  // These entries point into the strings of names and patterns, so neither vector may change once
  // specs is filled. Moving the whole struct keeps the pointers good; a copy would still point
  // into the source.
  std::vector<COMDLG_FILTERSPEC> specs;
};

FilterSpec filter_spec(std::span<const FileFilter> filters) {
  FilterSpec out;
  out.names.reserve(filters.size());
  out.patterns.reserve(filters.size());
  for (const FileFilter& f : filters) {
    std::wstring pattern;
    for (const std::string& ext : f.extensions) {
      if (!pattern.empty()) pattern += L';';
      pattern += L"*." + widen(ext);
    }
    // A filter without extensions shows all files.
    if (pattern.empty()) pattern = L"*.*";
    out.names.push_back(widen(f.name));
    out.patterns.push_back(std::move(pattern));
  }
  // Pointers are taken only after both vectors are complete, since growth could move short strings
  // stored inside their objects and leave the entries dangling.
  for (std::size_t i = 0; i < out.names.size(); ++i) {
    out.specs.push_back({out.names[i].c_str(), out.patterns[i].c_str()});
  }
  return out;
}

// Shows a configured dialog and turns its result into a path. The pointer is borrowed: the
// caller's ComPtr keeps and releases it. A failure at any step looks the same to the caller as a
// cancel.
std::optional<std::filesystem::path> run_dialog(IFileDialog* dialog) {
  if (FAILED(dialog->Show(::GetActiveWindow()))) return std::nullopt;  // cancelled
  ComPtr<IShellItem> item;
  if (FAILED(dialog->GetResult(item.out()))) return std::nullopt;
  PWSTR chosen = nullptr;
  if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &chosen)) || chosen == nullptr) return std::nullopt;
  // The path copies the text, so the shell's buffer can be freed right after.
  std::filesystem::path path(chosen);
  ::CoTaskMemFree(chosen);
  return path;
}

void set_filters(IFileDialog* dialog, std::span<const FileFilter> filters, const FilterSpec& spec) {
  if (filters.empty()) return;
  dialog->SetFileTypes(static_cast<UINT>(spec.specs.size()), spec.specs.data());
  // File type indexes count from one, so this selects the first filter.
  dialog->SetFileTypeIndex(1);
}

class WindowsFileDialogs final : public FileDialogs {
 public:
  std::optional<std::filesystem::path> open_file(std::span<const FileFilter> filters) override {
    // COM has to be ready on this thread before CoCreateInstance can succeed.
    if (!com_ready()) return std::nullopt;
    ComPtr<IFileOpenDialog> dialog;
    if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(dialog.out())))) {
      return std::nullopt;
    }
    // Stays alive until the modal call has returned, and with it the strings the dialog was given.
    const FilterSpec spec = filter_spec(filters);
    set_filters(dialog.get(), filters, spec);
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    // Added to the options already set so that the defaults are kept. FOS_FORCEFILESYSTEM limits
    // the choice to items with a file system path, which run_dialog asks for.
    dialog->SetOptions(options | FOS_FORCEFILESYSTEM | FOS_FILEMUSTEXIST | FOS_PATHMUSTEXIST);
    return run_dialog(dialog.get());
  }

  std::optional<std::filesystem::path> save_file(std::span<const FileFilter> filters,
                                                 std::string_view suggested_name) override {
    if (!com_ready()) return std::nullopt;
    ComPtr<IFileSaveDialog> dialog;
    if (FAILED(::CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(dialog.out())))) {
      return std::nullopt;
    }
    const FilterSpec spec = filter_spec(filters);
    set_filters(dialog.get(), filters, spec);
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    dialog->SetOptions(options | FOS_FORCEFILESYSTEM | FOS_OVERWRITEPROMPT);
    const std::wstring name = widen(suggested_name);
    // With an empty suggestion the name field is left as the dialog sets it.
    if (!name.empty()) dialog->SetFileName(name.c_str());
    return run_dialog(dialog.get());
  }

  std::optional<std::filesystem::path> pick_folder() override {
    if (!com_ready()) return std::nullopt;
    ComPtr<IFileOpenDialog> dialog;
    if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(dialog.out())))) {
      return std::nullopt;
    }
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    // FOS_PICKFOLDERS makes the open dialog choose folders instead of files, so no filters are
    // set.
    dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
    return run_dialog(dialog.get());
  }
};

}  // namespace

std::shared_ptr<FileDialogs> make_native_file_dialogs() { return std::make_shared<WindowsFileDialogs>(); }

}  // namespace quorindel::platform
