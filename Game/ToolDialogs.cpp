#include "Game/ToolDialogs.h"

#include <SDL.h>

#include <string>

#include "Game/DialogView.h"
#include "Game/Dialogs.h"
#include "Misc/Logs.h"
#include "Misc/SharedState.h"
#include "Platform/D3D/D3D9.h"

namespace {

// A device of its own on the tool window's client area, with the dialog view
// on it, for as long as one dialog is shown; the window carries the dialog's
// caption meanwhile. Everything is released before the tool makes its device.
class DialogDevice {
 public:
  DialogDevice(HWND window, const char* caption) : window_(GetSdlWindow(window)) {
    if (!window_) return;
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    if (w <= 0 || h <= 0) return;
    d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
    if (!d3d_) return;
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = UINT(w);
    pp.BackBufferHeight = UINT(h);
    pp.BackBufferFormat = D3DFMT_A8R8G8B8;
    pp.BackBufferCount = 1;
    pp.Windowed = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    if (d3d_->CreateDevice(0, D3DDEVTYPE_HAL, window_, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device_) != D3D_OK) {
      device_ = nullptr;
      return;
    }
    fontRead_ = DialogViewInit(device_, "font.ttf", float(w), float(h));
    if (fontRead_) {
      const char* title = SDL_GetWindowTitle(window_);
      title_ = title ? title : "";
      SDL_SetWindowTitle(window_, caption);
    }
  }
  ~DialogDevice() {
    if (fontRead_) {
      DialogViewRelease();
      SDL_SetWindowTitle(window_, title_.c_str());
    }
    SafeRelease(device_);
    SafeRelease(d3d_);
  }
  // True when the dialog can be drawn; otherwise says why in the start-up log.
  bool Ready(const char* caption, const char* otherwise) const {
    if (fontRead_) return true;
    const std::string why = device_ ? "font.ttf cannot be read" : "no device to draw it on";
    StartupLog((std::string(caption) + ": " + why + "; " + otherwise).c_str());
    return false;
  }

 private:
  SDL_Window* window_ = nullptr;
  IDirect3D9* d3d_ = nullptr;
  IDirect3DDevice9* device_ = nullptr;
  bool fontRead_ = false;
  std::string title_;
};

}  // namespace

bool ToolDialogsShown() { return !NoDialog && HasDisplay(); }

void ShowRadiositySetup(HWND window, bool show) {
  if (show) {
    DialogDevice device(window, "Radiosity setup");
    if (device.Ready("Radiosity setup", "the saved settings stand")) {
      RadiosityDialogModel model;
      model.Open();
      if (RunRadiosityDialog(window, model) == DialogResult::Ok) return;
    }
  }
  TakeSavedRadiositySettings();
}

void ShowTextureConverterSetup(HWND window, bool show) {
  if (!show) return;
  DialogDevice device(window, "Texture Converter Setup");
  if (!device.Ready("Texture Converter Setup", "the texture format stays as it was")) return;
  TextureConverterDialogModel model;
  RunTextureConverterDialog(window, model);
}
