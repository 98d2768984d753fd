/*
 * Shows the options dialog with Dear ImGui on a Direct3D 9 device and runs it until the player
 * answers. RunOptionsDialog pumps window messages into DialogViewMessage, which fills ImGui's
 * input state; DrawOptionsDialog then builds a frame from the model, and RenderDrawData turns that
 * frame into device draw calls. What the player changes goes back through the model's own methods,
 * and the loop ends once the model's result is no longer Open. The context, device and font
 * texture are shared by all of these, so DialogViewInit must have succeeded before
 * RunOptionsDialog is called.
 */
#include "App/DialogView.h"

#include <SDL.h>
#include <imgui.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Render/RenderDevice.h"

namespace {

// Null outside a DialogViewInit/DialogViewRelease pair; messages and drawing are ignored while it
// is null.
ImGuiContext* g_context = nullptr;
// Borrowed from the caller: no reference is taken or released here. It is set as the last step of
// a successful init.
IDirect3DDevice9* g_device = nullptr;
// Owned here. ImGui holds it only as a plain texture id, so it must outlive every frame drawn with
// the context.
IDirect3DTexture9* g_fontTexture = nullptr;

// A pre-transformed, coloured, textured vertex (28 bytes).
struct DialogVertex {
  // The field order is the one kDialogFvf describes: position with rhw, then diffuse colour, then
  // one texture coordinate pair. Change both together.
  float x, y, z, rhw;
  D3DCOLOR colour;
  float u, v;
};
constexpr DWORD kDialogFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Null shaders select the fixed-function pipeline, which takes the vertices as screen pixels
// without any matrix.
void SetDrawStates(IDirect3DDevice9* d) {
  d->SetPixelShader(nullptr);
  d->SetVertexShader(nullptr);
  d->SetFVF(kDialogFvf);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  // Depth is neither tested nor written, so the order of ImGui's commands alone decides what lies
  // on top.
  d->SetRenderState(D3DRS_ZENABLE, 0);
  d->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
  d->SetRenderState(D3DRS_ZWRITEENABLE, 0);
  d->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
  d->SetRenderState(D3DRS_FOGENABLE, 0);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  d->SetRenderState(D3DRS_SCISSORTESTENABLE, 1);
  // Texel times vertex colour, for colour and alpha alike. Text takes its shape from the atlas
  // alpha, and plain shapes sample a white spot of the same atlas, so one setup serves both.
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
}

// Each draw list's vertices are converted once, then each of its commands is drawn from them with
// its own scissor rectangle and texture. Nothing is drawn for an empty display.
void RenderDrawData(ImDrawData* data) {
  if (!g_device || !data || data->DisplaySize.x <= 0 || data->DisplaySize.y <= 0) return;
  SetDrawStates(g_device);
  std::vector<DialogVertex> vertices;
  for (int n = 0; n < data->CmdListsCount; ++n) {
    const ImDrawList* list = data->CmdLists[n];
    vertices.resize(size_t(list->VtxBuffer.Size));
    for (int i = 0; i < list->VtxBuffer.Size; ++i) {
      const ImDrawVert& v = list->VtxBuffer[i];
      // ImGui's colours are R, G, B, A from the low byte; the device's are ARGB.
      const ImU32 c = v.col;
      // Green and alpha stay in place while red and blue swap: 0xFF112233 (blue 11, green 22, red
      // 33) becomes 0xFF332211.
      const D3DCOLOR argb = (c & 0xFF00FF00u) | ((c & 0xFFu) << 16) | ((c >> 16) & 0xFFu);
      // Direct3D 9 puts pixel centres on whole coordinates, so x 10 is sent as 9.5 to keep texels
      // matched to pixels; without the shift, filtering would blur the text.
      vertices[size_t(i)] = DialogVertex{v.pos.x - 0.5f, v.pos.y - 0.5f, 0.0f, 1.0f, argb, v.uv.x, v.uv.y};
    }
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      // Commands that carry a callback are skipped, and the callback is not run.
      if (cmd.UserCallback || cmd.ElemCount == 0) continue;
      const ImVec4 clip = cmd.ClipRect;
      // ClipRect holds left, top, right and bottom in x, y, z and w, not a position with a size.
      RECT r{int32_t(clip.x - data->DisplayPos.x), int32_t(clip.y - data->DisplayPos.y), int32_t(clip.z - data->DisplayPos.x),
             int32_t(clip.w - data->DisplayPos.y)};
      if (r.right <= r.left || r.bottom <= r.top) continue;
      g_device->SetScissorRect(&r);
      g_device->SetTexture(0, static_cast<IDirect3DTexture9*>(cmd.GetTexID()));
      // A command's indices count from its own VtxOffset, so both data pointers are moved to the
      // command's start. Three indices make a triangle: an ElemCount of 6 draws two.
      g_device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, UINT(vertices.size()), cmd.ElemCount / 3,
                                       list->IdxBuffer.Data + cmd.IdxOffset,
                                       sizeof(ImDrawIdx) == 2 ? D3DFMT_INDEX16 : D3DFMT_INDEX32,
                                       vertices.data() + cmd.VtxOffset, sizeof(DialogVertex));
    }
  }
  // Scissoring and depth are put back for later drawing. Blending, culling and the texture stages
  // keep the dialog's values, so later code must set its own.
  g_device->SetRenderState(D3DRS_SCISSORTESTENABLE, 0);
  g_device->SetRenderState(D3DRS_ZENABLE, 1);
  g_device->SetRenderState(D3DRS_ZWRITEENABLE, 1);
  g_device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  g_device->SetTexture(0, nullptr);
}

// ImGui's key map onto the window's virtual keys.
void MapKeys(ImGuiIO& io) {
  // The values are indices into io.KeysDown, which DialogViewMessage fills by virtual key code;
  // both sides must use the same codes.
  io.KeyMap[ImGuiKey_Tab] = VK_TAB;
  io.KeyMap[ImGuiKey_LeftArrow] = VK_LEFT;
  io.KeyMap[ImGuiKey_RightArrow] = VK_RIGHT;
  io.KeyMap[ImGuiKey_UpArrow] = VK_UP;
  io.KeyMap[ImGuiKey_DownArrow] = VK_DOWN;
  io.KeyMap[ImGuiKey_Backspace] = VK_BACK;
  io.KeyMap[ImGuiKey_Space] = VK_SPACE;
  io.KeyMap[ImGuiKey_Enter] = VK_RETURN;
  io.KeyMap[ImGuiKey_Escape] = VK_ESCAPE;
}

void Row(OptionsDialogModel& model, OptionsDialogModel::Control& c) {
  // The lists share the label "##list" and the sliders "##slider"; the pushed control id is what
  // keeps their ImGui ids apart.
  ImGui::PushID(c.id);
  if (!c.enabled) ImGui::BeginDisabled();
  switch (c.kind) {
    case OptionsDialogModel::Label:
      ImGui::TextUnformatted(c.text.c_str());
      break;
    case OptionsDialogModel::CheckBox: {
      bool on = c.value != 0;
      if (ImGui::Checkbox(c.text.c_str(), &on)) model.Check(c.id, on);
      break;
    }
    case OptionsDialogModel::List: {
      // A value outside the entries, such as -1 for no choice, shows an empty box instead of
      // indexing past the vector.
      const char* shown = c.value >= 0 && c.value < int(c.entries.size()) ? c.entries[size_t(c.value)].c_str() : "";
      ImGui::SetNextItemWidth(180);
      if (ImGui::BeginCombo("##list", shown)) {
        for (size_t i = 0; i < c.entries.size(); ++i)
          if (ImGui::Selectable(c.entries[i].c_str(), int(i) == c.value)) model.Select(c.id, int(i));
        ImGui::EndCombo();
      }
      break;
    }
    case OptionsDialogModel::Slider: {
      // The slider edits a copy, so that the model learns of the change through Select.
      int v = c.value;
      ImGui::SetNextItemWidth(180);
      if (ImGui::SliderInt("##slider", &v, c.minimum, c.maximum)) model.Select(c.id, v);
      break;
    }
    // DrawOptionsDialog draws the buttons itself and never passes one here.
    case OptionsDialogModel::Button:
      break;
  }
  if (!c.enabled) ImGui::EndDisabled();
  ImGui::PopID();
}

}  // namespace

// Can be called again, since it first drops what an earlier call made. Each failure after the
// context exists releases everything, so false leaves nothing half built.
bool DialogViewInit(IDirect3DDevice9* device, const char* fontFile, float width, float height) {
  DialogViewRelease();
  if (!device) return false;
  IMGUI_CHECKVERSION();
  g_context = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  // Null names keep ImGui from writing its settings and log files.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.DisplaySize = ImVec2(width, height);
  MapKeys(io);
  // Latin and Cyrillic: the labels are in either.
  std::vector<uint8_t> font;
  // A font that cannot be opened leaves the vector empty, which fails the type test below and with
  // it the init.
  if (FILE* f = std::fopen(fontFile, "rb")) {
    uint8_t chunk[65536];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) font.insert(font.end(), chunk, chunk + n);
    std::fclose(f);
  }
  // Only a TrueType or OpenType file is given to the atlas.
  const bool trueType = font.size() > 12 && (std::memcmp(font.data(), "\0\1\0\0", 4) == 0 ||
                                             std::memcmp(font.data(), "OTTO", 4) == 0 ||
                                             std::memcmp(font.data(), "true", 4) == 0);
  // The atlas takes ownership of this block and frees it with ImGui's allocator, so it must come
  // from IM_ALLOC and is not freed here.
  void* owned = trueType ? IM_ALLOC(font.size()) : nullptr;
  if (owned) std::memcpy(owned, font.data(), font.size());
  if (!owned || !io.Fonts->AddFontFromMemoryTTF(owned, int(font.size()), 15.0f, nullptr,
                                                io.Fonts->GetGlyphRangesCyrillic())) {
    DialogViewRelease();
    return false;
  }
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  if (!pixels || device->CreateTexture(UINT(w), UINT(h), 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &g_fontTexture,
                                       nullptr) != D3D_OK) {
    DialogViewRelease();
    return false;
  }
  std::vector<uint8_t> argb(size_t(w) * h * 4);
  for (size_t i = 0; i < size_t(w) * h; ++i) {  // R, G, B, A bytes into B, G, R, A
    argb[i * 4 + 0] = pixels[i * 4 + 2];
    argb[i * 4 + 1] = pixels[i * 4 + 1];
    argb[i * 4 + 2] = pixels[i * 4 + 0];
    argb[i * 4 + 3] = pixels[i * 4 + 3];
  }
  g_fontTexture->WriteLevel(0, 0, argb.data(), argb.size());
  // This id comes back from cmd.GetTexID() in RenderDrawData, which binds it as the texture.
  io.Fonts->SetTexID(static_cast<ImTextureID>(g_fontTexture));
  g_device = device;
  return true;
}

// Also serves DialogViewInit's failure paths, so it must cope with a context that has no texture
// yet. Destroying the context frees the font atlas with it.
void DialogViewRelease() {
  if (g_context) ImGui::DestroyContext(g_context);
  g_context = nullptr;
  SafeRelease(g_fontTexture);
  g_device = nullptr;
}

// Only records input; ImGui acts on it in the next NewFrame. True means that the dialog took the
// message.
bool DialogViewMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!g_context) return false;
  ImGuiIO& io = ImGui::GetIO();
  switch (msg) {
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
      // The halves are signed, as a position can lie left of or above the window: 0xFFFF in the
      // low half is x -1.
      io.MousePos = ImVec2(float(int16_t(lParam & 0xFFFF)), float(int16_t((lParam >> 16) & 0xFFFF)));
      if (msg != WM_MOUSEMOVE) io.MouseDown[0] = msg == WM_LBUTTONDOWN;
      return true;
    case WM_MOUSEWHEEL:
      // One wheel notch is 120, so a high word of 0xFF88 (-120) adds -1. The amounts add up
      // because several messages can arrive before one frame.
      io.MouseWheel += float(int16_t((wParam >> 16) & 0xFFFF)) / 120.0f;
      return true;
    case WM_KEYDOWN:
    case WM_KEYUP:
      // KeysDown has 512 entries; a larger code would write past it.
      if (wParam < 512) io.KeysDown[wParam] = msg == WM_KEYDOWN;
      return true;
    case WM_CHAR:
      io.AddInputCharacter(unsigned(wParam));
      return true;
  }
  return false;
}

// Builds and draws one frame. Call it between BeginScene and EndScene, with a model that has
// controls 1 and 1076, as both are dereferenced.
void DrawOptionsDialog(OptionsDialogModel& model, float seconds) {
  if (!g_context) return;
  ImGuiIO& io = ImGui::GetIO();
  // ImGui needs a time step above zero, so any other value counts as a sixtieth of a second.
  io.DeltaTime = seconds > 0 ? seconds : 1.0f / 60;
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::Begin("options", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
  // Labels stand beside the list or slider that follows them.
  auto& controls = const_cast<std::vector<OptionsDialogModel::Control>&>(model.controls());
  for (size_t i = 0; i < controls.size(); ++i) {
    OptionsDialogModel::Control& c = controls[i];
    if (c.hidden || c.kind == OptionsDialogModel::Button) continue;
    Row(model, c);
  }
  ImGui::Separator();
  // Return acts as the first button and Escape as the second. IsKeyPressed takes the same virtual
  // key codes that index KeysDown.
  if (ImGui::Button(model.Find(1)->text.c_str(), ImVec2(100, 0)) || ImGui::IsKeyPressed(VK_RETURN)) model.Ok();
  ImGui::SameLine();
  if (ImGui::Button(model.Find(1076)->text.c_str(), ImVec2(100, 0)) || ImGui::IsKeyPressed(VK_ESCAPE)) model.Cancel();
  ImGui::End();
  ImGui::Render();
  RenderDrawData(ImGui::GetDrawData());
}

// Blocks until the model has a result. A quit or close message cancels the model and returns at
// once, without another frame.
DialogResult RunOptionsDialog(HWND window, OptionsDialogModel& model) {
  using Clock = std::chrono::steady_clock;
  auto last = Clock::now();
  while (model.result() == DialogResult::Open) {
    MSG msg;
    // The queue is emptied before each frame, so the frame sees all input that has arrived.
    while (PeekMessage(&msg)) {
      if (msg.message == WM_QUIT || msg.message == WM_CLOSE) return model.Cancel();
      DialogViewMessage(msg.message, msg.wParam, msg.lParam);
    }
    const auto now = Clock::now();
    const float dt = std::chrono::duration<float>(now - last).count();
    last = now;
    g_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF202428, 1.0f, 0);
    g_device->BeginScene();
    DrawOptionsDialog(model, dt);
    g_device->EndScene();
    g_device->Present(nullptr, nullptr, GetSdlWindow(window), nullptr);
    // The pause holds the loop below 100 frames a second, so an idle dialog does not take a whole
    // processor core.
    SDL_Delay(10);
  }
  return model.result();
}
