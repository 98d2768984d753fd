#include "Game/DialogView.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Render/RenderDevice.h"
#include "Platform/LittleEndian.h"
#include "file_system/file_system.h"

namespace {

ImGuiContext* g_context = nullptr;
IDirect3DDevice9* g_device = nullptr;
IDirect3DTexture9* g_fontTexture = nullptr;

// The named widgets of the last frame with their rectangles.
struct DrawnItem {
  std::string name;
  ImVec2 min, max;
};
std::vector<DrawnItem> g_items, g_itemsDrawing;

// Names the widget just submitted.
void Note(const std::string& name) {
  g_itemsDrawing.push_back(DrawnItem{name, ImGui::GetItemRectMin(), ImGui::GetItemRectMax()});
}

// A pre-transformed, coloured, textured vertex (28 bytes).
struct DialogVertex {
  float x, y, z, rhw;
  D3DCOLOR colour;
  float u, v;
};
constexpr DWORD kDialogFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

void SetDrawStates(IDirect3DDevice9* d) {
  d->SetPixelShader(nullptr);
  d->SetVertexShader(nullptr);
  d->SetFVF(kDialogFvf);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetRenderState(D3DRS_ZENABLE, 0);
  d->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
  d->SetRenderState(D3DRS_ZWRITEENABLE, 0);
  d->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
  d->SetRenderState(D3DRS_FOGENABLE, 0);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  d->SetRenderState(D3DRS_SCISSORTESTENABLE, 1);
  SetStageTextureTimesDiffuse(d);
  d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
}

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
      const D3DCOLOR argb = (c & 0xFF00FF00u) | ((c & 0xFFu) << 16) | ((c >> 16) & 0xFFu);
      vertices[size_t(i)] = DialogVertex{v.pos.x - 0.5f, v.pos.y - 0.5f, 0.0f, 1.0f, argb, v.uv.x, v.uv.y};
    }
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.UserCallback || cmd.ElemCount == 0) continue;
      const ImVec4 clip = cmd.ClipRect;
      RECT r{int32_t(clip.x - data->DisplayPos.x), int32_t(clip.y - data->DisplayPos.y),
             int32_t(clip.z - data->DisplayPos.x), int32_t(clip.w - data->DisplayPos.y)};
      if (r.right <= r.left || r.bottom <= r.top) continue;
      g_device->SetScissorRect(&r);
      g_device->SetTexture(0, static_cast<IDirect3DTexture9*>(cmd.GetTexID()));
      g_device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, UINT(vertices.size()), cmd.ElemCount / 3,
                                       list->IdxBuffer.Data + cmd.IdxOffset,
                                       sizeof(ImDrawIdx) == 2 ? D3DFMT_INDEX16 : D3DFMT_INDEX32,
                                       vertices.data() + cmd.VtxOffset, sizeof(DialogVertex));
    }
  }
  g_device->SetRenderState(D3DRS_SCISSORTESTENABLE, 0);
  g_device->SetRenderState(D3DRS_ZENABLE, 1);
  g_device->SetRenderState(D3DRS_ZWRITEENABLE, 1);
  g_device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  g_device->SetTexture(0, nullptr);
}

// ImGui's key map onto the window's virtual keys.
void MapKeys(ImGuiIO& io) {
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

// Names a frame-high widget about to be drawn at the cursor, `width` wide.
void NoteFrameAtCursor(const std::string& name, float width) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  g_itemsDrawing.push_back(DrawnItem{name, at, ImVec2(at.x + width, at.y + ImGui::GetFrameHeight())});
}

void Row(OptionsDialogModel& model, OptionsDialogModel::Control& c) {
  ImGui::PushID(c.id);
  if (!c.enabled) ImGui::BeginDisabled();
  switch (c.kind) {
    case OptionsDialogModel::Label:
      ImGui::TextUnformatted(c.text.c_str());
      Note(c.text);
      break;
    case OptionsDialogModel::CheckBox: {
      bool on = c.value != 0;
      if (ImGui::Checkbox(c.text.c_str(), &on)) model.Check(c.id, on);
      Note(c.text);
      break;
    }
    case OptionsDialogModel::List: {
      const char* shown = c.value >= 0 && c.value < int(c.entries.size()) ? c.entries[size_t(c.value)].c_str() : "";
      const float width = std::min(180.0f, ImGui::GetContentRegionAvail().x);
      NoteFrameAtCursor("#" + std::to_string(c.id), width);
      ImGui::SetNextItemWidth(width);
      if (ImGui::BeginCombo("##list", shown)) {
        for (size_t i = 0; i < c.entries.size(); ++i)
          if (ImGui::Selectable(c.entries[i].c_str(), int(i) == c.value)) model.Select(c.id, int(i));
        ImGui::EndCombo();
      }
      break;
    }
    case OptionsDialogModel::Slider: {
      int v = c.value;
      const float width = std::min(180.0f, ImGui::GetContentRegionAvail().x);
      NoteFrameAtCursor("#" + std::to_string(c.id), width);
      ImGui::SetNextItemWidth(width);
      if (ImGui::SliderInt("##slider", &v, c.minimum, c.maximum)) model.Select(c.id, v);
      break;
    }
    case OptionsDialogModel::Button: break;
  }
  if (!c.enabled) ImGui::EndDisabled();
  ImGui::PopID();
}

}  // namespace

bool DialogViewInit(IDirect3DDevice9* device, const char* fontFile, float width, float height) {
  DialogViewRelease();
  if (!device) return false;
  IMGUI_CHECKVERSION();
  g_context = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.DisplaySize = ImVec2(width, height);
  MapKeys(io);
  // Latin and Cyrillic: the labels are in either.
  std::vector<uint8_t> font;
  // The game's font through the checked reader; a font named whole (a tool's
  // or a test's) as a regular file of its own.
  if (fontFile && fontFile[0] == '/')
    le::read_file(fontFile, font);
  else if (fontFile)
    ResReadFile(fontFile, font);
  // Only a TrueType or OpenType file is given to the atlas.
  const bool trueType =
      font.size() > 12 && (std::memcmp(font.data(), "\0\1\0\0", 4) == 0 || std::memcmp(font.data(), "OTTO", 4) == 0 ||
                           std::memcmp(font.data(), "true", 4) == 0);
  void* owned = trueType ? IM_ALLOC(font.size()) : nullptr;
  if (owned) std::memcpy(owned, font.data(), font.size());
  if (!owned ||
      !io.Fonts->AddFontFromMemoryTTF(owned, int(font.size()), 15.0f, nullptr, io.Fonts->GetGlyphRangesCyrillic())) {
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
  io.Fonts->SetTexID(static_cast<ImTextureID>(g_fontTexture));
  g_device = device;
  return true;
}

void DialogViewRelease() {
  if (g_context) ImGui::DestroyContext(g_context);
  g_context = nullptr;
  SafeRelease(g_fontTexture);
  g_device = nullptr;
}

bool DialogViewMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!g_context) return false;
  ImGuiIO& io = ImGui::GetIO();
  switch (msg) {
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
      io.MousePos = ImVec2(float(int16_t(lParam & 0xFFFF)), float(int16_t((lParam >> 16) & 0xFFFF)));
      if (msg != WM_MOUSEMOVE) io.MouseDown[0] = msg == WM_LBUTTONDOWN;
      return true;
    case WM_MOUSEWHEEL: io.MouseWheel += float(int16_t((wParam >> 16) & 0xFFFF)) / 120.0f; return true;
    case WM_KEYDOWN:
    case WM_KEYUP:
      if (wParam < 512) io.KeysDown[wParam] = msg == WM_KEYDOWN;
      return true;
    case WM_CHAR: io.AddInputCharacter(unsigned(wParam)); return true;
  }
  return false;
}

namespace {

// Whether a list was open when the frame began (its keys are the list's).
bool g_listOpen = false;

// Starts a frame with one window covering the screen; false without a context.
bool BeginDialogFrame(const char* name, float seconds) {
  if (!g_context) return false;
  ImGuiIO& io = ImGui::GetIO();
  io.DeltaTime = seconds > 0 ? seconds : 1.0f / 60;
  g_itemsDrawing.clear();
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::Begin(name, nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
  g_listOpen = ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId);
  return true;
}

// The OK and Cancel buttons under a line; Return confirms and Esc cancels
// unless a list is open (Esc then closes the list).
template <typename Model>
void OkCancel(Model& model, const char* okText = "OK", const char* cancelText = "Cancel") {
  ImGui::Separator();
  const bool listOpen = g_listOpen;
  const bool ok = ImGui::Button(okText, ImVec2(100, 0));
  Note("OK");
  ImGui::SameLine();
  const bool cancel = ImGui::Button(cancelText, ImVec2(100, 0));
  Note("Cancel");
  if (ok || (!listOpen && ImGui::IsKeyPressed(VK_RETURN)))
    model.Ok();
  else if (cancel || (!listOpen && ImGui::IsKeyPressed(VK_ESCAPE)))
    model.Cancel();
}

void EndDialogFrame() {
  ImGui::End();
  ImGui::Render();
  g_items.swap(g_itemsDrawing);
  RenderDrawData(ImGui::GetDrawData());
}

// A list shown as a drop-down; true with the chosen entry in `chosen`.
bool DropDown(const char* name, const std::vector<std::string>& entries, int selected, float width, int* chosen) {
  const char* shown = selected >= 0 && selected < int(entries.size()) ? entries[size_t(selected)].c_str() : "";
  bool picked = false;
  ImGui::PushID(name);
  // The drop-down's own box (an open list's entries are drawn in a window of
  // their own).
  NoteFrameAtCursor(name, width);
  ImGui::SetNextItemWidth(width);
  const bool open = ImGui::BeginCombo("##list", shown);
  if (open) {
    for (size_t i = 0; i < entries.size(); ++i) {
      if (ImGui::Selectable(entries[i].c_str(), int(i) == selected)) {
        *chosen = int(i);
        picked = true;
      }
      Note(std::string(name) + "/" + entries[i]);
    }
    if (ImGui::IsKeyPressed(VK_ESCAPE)) ImGui::CloseCurrentPopup();  // the list closes, the dialog stays
    ImGui::EndCombo();
  }
  ImGui::PopID();
  return picked;
}

}  // namespace

void DrawOptionsDialog(OptionsDialogModel& model, float seconds) {
  if (!BeginDialogFrame("options", seconds)) return;
  using Control = OptionsDialogModel::Control;
  auto& controls = const_cast<std::vector<Control>&>(model.controls());
  // The controls in the template's order, except that a label that names a
  // list or slider goes right above it (in the template some follow it).
  std::vector<Control*> shown;
  for (Control& c : controls) {
    if (c.hidden || c.kind == OptionsDialogModel::Button) continue;
    if (c.kind == OptionsDialogModel::Label && OptionsDialogModel::NamesAControl(c.id)) continue;
    if (Control* label = model.Find(OptionsDialogModel::LabelOf(c.id)); label && !label->hidden) shown.push_back(label);
    shown.push_back(&c);
  }
  // OK and Cancel stay at the bottom of the screen, whatever its size; the
  // controls fill columns above them (as many as their height needs and the
  // width allows) and scroll when even that does not fit.
  const ImGuiStyle& style = ImGui::GetStyle();
  const float footer = style.ItemSpacing.y * 2 + 1 + ImGui::GetFrameHeight();
  ImGui::BeginChild("controls", ImVec2(0, -footer), false);
  auto rowHeight = [](const Control* c) {
    return c->kind == OptionsDialogModel::Label ? ImGui::GetTextLineHeightWithSpacing()
                                                : ImGui::GetFrameHeightWithSpacing();
  };
  float total = 0;
  for (const Control* c : shown) total += rowHeight(c);
  const ImVec2 room = ImGui::GetContentRegionAvail();
  const int widest = std::max(1, int(room.x / 200));
  const int columns = std::min(widest, std::max(1, int(std::ceil(total / std::max(room.y, 1.0f)))));
  if (columns > 1) ImGui::Columns(columns, "columns", false);
  const float perColumn = total / float(columns);
  float filled = 0;
  for (size_t i = 0; i < shown.size(); ++i) {
    // A label stays in the column of the control it names.
    if (columns > 1 && filled + rowHeight(shown[i]) > perColumn + 1 && i > 0 &&
        shown[i - 1]->kind != OptionsDialogModel::Label && ImGui::GetColumnIndex() < columns - 1) {
      ImGui::NextColumn();
      filled = 0;
    }
    Row(model, *shown[i]);
    filled += rowHeight(shown[i]);
  }
  if (columns > 1) ImGui::Columns(1);
  ImGui::EndChild();
  OkCancel(model, model.Find(1)->text.c_str(), model.Find(1076)->text.c_str());
  EndDialogFrame();
}

void DrawRadiosityDialog(RadiosityDialogModel& model, float seconds) {
  if (!BeginDialogFrame("Radiosity setup", seconds)) return;
  using C = RadiosityDialogModel;
  const float left = ImGui::GetCursorPosX();
  const float half = ImGui::GetContentRegionAvail().x / 2;
  // A widget in the left or right half of its row.
  auto place = [&](int column) {
    if (column == 1) ImGui::SameLine(left + half);
  };
  auto edit = [&](int id, int column) {
    const C::Control* c = C::Find(id);
    ImGui::PushID(id);
    place(column);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(c->text);
    ImGui::SameLine(left + column * half + 100);
    char text[32];
    std::snprintf(text, sizeof text, "%s", model.EditText(id).c_str());
    ImGui::SetNextItemWidth(half - 110);
    if (ImGui::InputText("##edit", text, sizeof text,
                         ImGuiInputTextFlags_CharsDecimal | ImGuiInputTextFlags_AutoSelectAll))
      model.SetText(id, text);
    Note(c->text);
    ImGui::PopID();
  };
  auto check = [&](int id, int column) {
    const C::Control* c = C::Find(id);
    place(column);
    bool on = model.Checked(id);
    if (ImGui::Checkbox(c->text, &on)) model.Check(id, on);
    Note(c->text);
  };
  auto list = [&](int id) {
    const C::Control* c = C::Find(id);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(c->text);
    ImGui::SameLine(left + 150);
    int chosen = -1;
    if (DropDown(c->text, model.Entries(id), model.Selection(id), ImGui::GetContentRegionAvail().x, &chosen))
      model.Select(id, chosen);
  };
  edit(1039, 0), edit(1040, 1);    // Fov, Dist
  edit(1042, 0), edit(1046, 1);    // Radiosity Pass, Fog start dist
  edit(1045, 0);                   // Min AO color
  check(1041, 0), check(1043, 1);  // portals, warnings
  check(1075, 0);                  // soft shadows
  check(1044, 0);                  // ambient occlusion
  list(1068), list(1077), list(1078);
  OkCancel(model);
  EndDialogFrame();
}

void DrawTextureConverterDialog(TextureConverterDialogModel& model, float seconds) {
  if (!BeginDialogFrame("Texture Converter Setup", seconds)) return;
  const std::vector<std::string> entries(std::begin(TextureConverterDialogModel::kEntries),
                                         std::end(TextureConverterDialogModel::kEntries));
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Format");
  ImGui::SameLine();
  int chosen = -1;
  if (DropDown("Format", entries, model.selection(), 200, &chosen)) model.Select(chosen);
  OkCancel(model);
  EndDialogFrame();
}

bool DialogViewItemCentre(const char* name, float* x, float* y) {
  for (const DrawnItem& item : g_items)
    if (item.name == name) {
      *x = (item.min.x + item.max.x) / 2;
      *y = (item.min.y + item.max.y) / 2;
      return true;
    }
  return false;
}

namespace {

// Messages the dialog took from the queue that are not its own (activation,
// painting, sizing ...): they go back to the queue, in their order, when the
// dialog ends, so that the window procedure still gets them. The window is
// made active by such a message; without it the game would never run a frame.
class KeptMessages {
 public:
  ~KeptMessages() {
    for (const MSG& m : kept_) PostMessage(m.hwnd, m.message, m.wParam, m.lParam);
  }
  void Keep(const MSG& m) { kept_.push_back(m); }

 private:
  std::vector<MSG> kept_;
};

// The modal loop: the window's input goes to the dialog, one frame is drawn
// and presented about every 10 ms, until the dialog has its result. Closing
// the window, or a quit request, cancels it.
DialogResult RunModal(HWND window, const std::function<void(float)>& draw, const std::function<DialogResult()>& result,
                      const std::function<DialogResult()>& cancel) {
  if (!g_device) return cancel();
  using Clock = std::chrono::steady_clock;
  auto last = Clock::now();
  KeptMessages kept;
  while (result() == DialogResult::Open) {
    MSG msg;
    // Peeking leaves a message queued: it is taken before it is used.
    while (PeekMessage(&msg)) {
      if (!GetMessage(&msg)) {
        PostQuitMessage(int(msg.wParam));  // left for the main loop
        return cancel();
      }
      if (msg.message == WM_CLOSE) return cancel();
      if (!DialogViewMessage(msg.message, msg.wParam, msg.lParam)) kept.Keep(msg);
      // A frame sees every press before its release is taken: a key or
      // button let go at once (typed by a program) still counts.
      if (msg.message == WM_KEYDOWN || msg.message == WM_LBUTTONDOWN) break;
    }
    const auto now = Clock::now();
    const float dt = std::chrono::duration<float>(now - last).count();
    last = now;
    g_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF202428, 1.0f, 0);
    g_device->BeginScene();
    draw(dt);
    g_device->EndScene();
    g_device->Present(nullptr, nullptr, GetSdlWindow(window), nullptr);
    SDL_Delay(10);
  }
  return result();
}

}  // namespace

DialogResult RunOptionsDialog(HWND window, OptionsDialogModel& model) {
  return RunModal(
      window, [&](float dt) { DrawOptionsDialog(model, dt); }, [&] { return model.result(); },
      [&] { return model.Cancel(); });
}

DialogResult RunRadiosityDialog(HWND window, RadiosityDialogModel& model) {
  return RunModal(
      window, [&](float dt) { DrawRadiosityDialog(model, dt); }, [&] { return model.result(); },
      [&] { return model.Cancel(); });
}

DialogResult RunTextureConverterDialog(HWND window, TextureConverterDialogModel& model) {
  return RunModal(
      window, [&](float dt) { DrawTextureConverterDialog(model, dt); }, [&] { return model.result(); },
      [&] { return model.Cancel(); });
}
