// The instrument's editor window: the programs, the edited patch in panels along the signal, its modulation list, the meters and the bank's files.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "DistrhoUI.hpp"
#include "plugin/editor_link.h"
#include "plugin/plugin_params.h"
#include "plugin/ui/editor_model.h"

// Shows the plugin's parameters, bank and meters in one window and turns mouse, wheel and keyboard
// input into parameter or state changes. The constructor lays the controls out once; after that
// hitTest and the draw methods read the same rectangles, so what is drawn is what can be clicked.
// Values travel from the plugin through readPlugin into values_ and back through change, while
// modulation edits replace entries in the bank text and go out as the "patches" state. The idle
// callback polls and asks for a redraw only when something differs.
START_NAMESPACE_DISTRHO

namespace {

// The window's own coordinates; drawing scales them to the window's size.
constexpr float kWidth = DISTRHO_UI_DEFAULT_WIDTH;
constexpr float kHeight = DISTRHO_UI_DEFAULT_HEIGHT;
constexpr float kTop = 40;             // below the title bar
constexpr float kListX = 8, kListW = 220, kRowH = 16;
constexpr int kListRows = 33;
// Works out to 40 + 33 * 16 + 14 = 582, so the meters move down by themselves if the program list
// gets more rows.
constexpr float kMeterY = kTop + kListRows * kRowH + 14;
constexpr float kPanelX = 238, kPanelBottom = 560, kColumnW = 130;
constexpr float kCellH = 24, kTitleH = 20, kCurveH = 56;
constexpr float kModY = 580, kModRowH = 20, kModColumnW = 256;
constexpr float kModBarY = kModY + 22 + kModListRows * kModRowH + 2, kModBarH = 10;  // the list's scroll bar
constexpr double kDoubleClickMs = 400;
constexpr double kHoldEchoMs = 400;  // a value set here wins over the plugin's for this long

// Left and top edges are inside, right and bottom edges are outside, so a point on the border of
// two touching rows belongs to one of them only.
struct Rect {
  float x, y, w, h;
  bool contains(double px, double py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

struct Cell {
  uint32_t param;
  Rect box;
};

// What a press landed on.
enum class Hit { None, Control, Program, ModSource, ModDestination, ModAmount, ModRemove, ModAdd, ModScroll, Load, Save };

// The steady clock doesn't jump when the system time is set, which the double-click test and the
// hold times depend on.
double nowMs() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

class BrackwaterUI : public UI {
 public:
  BrackwaterUI() : UI(DISTRHO_UI_DEFAULT_WIDTH, DISTRHO_UI_DEFAULT_HEIGHT) {
    loadSharedResources();
    // Defaults are what the window shows when there is no plugin instance to read; a hold time of
    // 0 lies in the past, so no value starts out held.
    for (uint32_t i = 0; i < kParamCount; ++i) values_[i] = paramInfo(i).defaultValue, heldUntil_[i] = 0;
    layOut();
    // The window may shrink to two thirds and keeps its proportions. The framework's own scaling
    // is off, because onNanoDisplay scales the drawing and the input handlers convert the
    // pointer's position themselves.
    setGeometryConstraints(DISTRHO_UI_DEFAULT_WIDTH * 2 / 3, DISTRHO_UI_DEFAULT_HEIGHT * 2 / 3, true, false);
    // A path given this way lets Ctrl+S write at once, without the file chooser.
    if (const char* path = std::getenv("BRACKWATER_EDITOR_SAVE")) savePath_ = path;
    readPlugin(true);
  }

 protected:
  // ---- from the host ----

  void parameterChanged(uint32_t index, float value) override {
    // An echo that arrives while a value is held is dropped, or a control just moved here would
    // jump back to an older value.
    if (index >= kParamCount || nowMs() < heldUntil_[index]) return;
    const int v = int(std::lrint(value));
    if (v == values_[index]) return;
    values_[index] = v;
    repaint();
  }

  void programLoaded(uint32_t) override { readPlugin(true); }
  void stateChanged(const char*, const char*) override { readPlugin(true); }

  // The plugin's values, bank and meters, read without waiting for anything.
  // Draws again only when something shown has changed.
  void uiIdle() override {
    // When readPlugin reports a change the meters aren't compared, but the redraw shows their
    // current levels anyway and the next idle call compares them again.
    if (readPlugin(false) || metersChanged()) repaint();
  }

  // ---- drawing ----

  void onNanoDisplay() override {
    // From here on everything is drawn in the window's own coordinates; the input handlers apply
    // the inverse, so both have to use kWidth and kHeight.
    const float sx = getWidth() / kWidth, sy = getHeight() / kHeight;
    scale(sx, sy);
    box({0, 0, kWidth, kHeight}, Color(25, 28, 34));
    fontSize(13);
    drawTitle();
    drawPrograms();
    drawMeters();
    // Panels come before cells, since a panel's background would otherwise cover its controls.
    for (const PanelBox& p : panelBoxes_) drawPanel(p);
    for (const Cell& c : cells_) drawCell(c);
    drawMods();
  }

  // ---- input ----

  bool onMouse(const MouseEvent& ev) override {
    const double x = ev.pos.getX() * kWidth / getWidth(), y = ev.pos.getY() * kHeight / getHeight();
    // A release ends a drag wherever the pointer is, closing the gesture that the press opened
    // with editParameter, so the host sees the whole drag as one edit.
    if (!ev.press) {
      if (dragging_ >= 0) editParameter(uint32_t(dragging_), false);
      dragging_ = -1;
      return true;
    }
    // A left press anywhere drops the text being typed without applying it; only Enter applies it.
    if (typing_ >= 0 && ev.button == 1) finishTyping(false);
    int index = -1;
    const Hit hit = hitTest(x, y, index);
    const bool reset = ev.button == 3 || (ev.button == 1 && (ev.mod & kModifierControl));
    switch (hit) {
      case Hit::Control: {
        const uint32_t param = uint32_t(index);
        if (reset) {
          change(param, paramInfo(param).defaultValue, true);
          return true;
        }
        if (ev.button != 1) return false;
        const double t = nowMs();
        // The second press of a double click starts typing instead of a drag. Setting
        // lastClickParam_ to kParamCount, which is no parameter, keeps a third quick press from
        // counting as another double click.
        if (param == lastClickParam_ && t - lastClickMs_ < kDoubleClickMs) {
          typing_ = int(param);
          typed_.clear();
          lastClickParam_ = kParamCount;
          return true;
        }
        lastClickParam_ = param;
        lastClickMs_ = t;
        // The drag remembers where it began, and onMotion works out each value from that point, so
        // rounding doesn't add up over many small moves.
        dragging_ = int(param);
        dragStartY_ = y;
        dragStartValue_ = values_[param];
        editParameter(param, true);
        return true;
      }
      case Hit::Program:
        change(kParamEditProgram, index, true);
        return true;
      case Hit::ModSource:
      case Hit::ModDestination:
      case Hit::ModAmount:
        if (ev.button == 1 || ev.button == 3) stepMod(hit, index, ev.button == 1 ? 1 : -1, ev.mod);
        return true;
      case Hit::ModRemove: {
        // Edits are made on a copy; sendMods puts it into the bank and hands the new text to the
        // plugin.
        std::vector<ModEntryText> mods = editedMods();
        if (index < int(mods.size())) mods.erase(mods.begin() + index);
        sendMods(mods);
        return true;
      }
      case Hit::ModAdd: {
        std::vector<ModEntryText> mods = editedMods();
        if (int(mods.size()) >= kModEntriesMost) return true;
        // The stored amount is 64 more than the one shown, so 96 appears as +32.
        mods.push_back({0, 64 + 32, uint8_t(kPatchFilters + 1)});  // velocity opens filter 1
        // The new size is passed in because view_ still holds the shorter list until sendMods
        // runs. The top asked for is far too large on purpose and is brought back to the last
        // page.
        scrollMods(kModEntriesMost, int(mods.size()));  // the page that holds the new entry
        sendMods(mods);
        return true;
      }
      // Half a page is taken off so that the clicked place lands in the middle of the view. With
      // 73 rows, a click halfway along gives row 36, and 36 - 18 = 18 is the top asked for.
      case Hit::ModScroll:
        // A click on the bar brings that part of the list into view.
        scrollMods(int((x - modBar().x) / modBar().w * float(modRowCount())) - kModListShown / 2, -1);
        return true;
      case Hit::Load:
        requestStateFile("bank");
        return true;
      case Hit::Save:
        saveBank(true);
        return true;
      case Hit::None:
        break;
    }
    return false;
  }

  bool onMotion(const MotionEvent& ev) override {
    if (dragging_ < 0) return false;
    const double y = ev.pos.getY() * kHeight / getHeight();
    const uint32_t param = uint32_t(dragging_);
    const bool named = paramInfo(param).values.count > 0;
    // Two pixels a step, eight with shift; named values take longer strides.
    const double perStep = (named ? 12.0 : 2.0) * ((ev.mod & kModifierShift) ? 4.0 : 1.0);
    // Moving up raises the value: from 64, 20 pixels up at 2 pixels a step gives 74. Because of
    // floor, one pixel down already gives 63, while one pixel up still gives 64. No gesture is
    // opened here, as the press has opened it.
    change(param, dragStartValue_ + int(std::floor((dragStartY_ - y) / perStep)), false);
    return true;
  }

  bool onScroll(const ScrollEvent& ev) override {
    const double x = ev.pos.getX() * kWidth / getWidth(), y = ev.pos.getY() * kHeight / getHeight();
    int index = -1;
    const Hit hit = hitTest(x, y, index);
    const int step = ev.delta.getY() > 0 ? 1 : ev.delta.getY() < 0 ? -1 : 0;
    if (step == 0) return false;
    if (hit == Hit::Control) {
      const uint32_t param = uint32_t(index);
      const bool fine = (ev.mod & kModifierShift) != 0;
      // Named values go one at a time, since a stride of four would skip names; numbers go by four
      // unless shift is held.
      const int stride = fine || paramInfo(param).values.count > 0 ? 1 : 4;
      change(param, values_[param] + step * stride, true);
      return true;
    }
    if (Rect{kListX, kTop, kListW, kListRows * kRowH}.contains(x, y)) {
      // The top stays between 0 and 128 - 33 = 95, so the last page ends at program 127 with no
      // empty rows.
      listTop_ = std::max(0, std::min(128 - kListRows, listTop_ - step * 3));
      repaint();
      return true;
    }
    if (hit == Hit::ModSource || hit == Hit::ModDestination || hit == Hit::ModAmount) {
      stepMod(hit, index, step, ev.mod);
      return true;
    }
    // Over the list's title or its bar the wheel scrolls the list a column at a time.
    if (hit == Hit::ModScroll || Rect{kPanelX, kModY, kModListColumns * kModColumnW - 8, 20}.contains(x, y)) {
      scrollMods(shownModTop() - step * kModListRows, -1);
      return true;
    }
    return false;
  }

  bool onKeyboard(const KeyboardEvent& ev) override {
    if (!ev.press) return false;
    // While a value is being typed every key press is taken here, so Page Up, Home or Ctrl+S do
    // nothing until typing ends.
    if (typing_ >= 0) {
      if (ev.key == '\r' || ev.key == '\n') finishTyping(true);
      else if (ev.key == kKeyEscape) finishTyping(false);
      else if (ev.key == kKeyBackspace && !typed_.empty()) typed_.pop_back();
      else if (ev.key >= 32 && ev.key < 127 && typed_.size() < 16) typed_ += char(ev.key);
      repaint();
      return true;
    }
    // Page Up and Page Down turn the modulation list's pages; Home and End go to its ends.
    if (ev.key == kKeyPageUp || ev.key == kKeyPageDown || ev.key == kKeyHome || ev.key == kKeyEnd) {
      const int top = shownModTop();
      // The tops may lie outside the list, below 0 or at kModEntriesMost, because scrollMods
      // brings them into range.
      scrollMods(ev.key == kKeyPageUp ? top - kModListShown : ev.key == kKeyPageDown ? top + kModListShown
                 : ev.key == kKeyHome ? 0 : kModEntriesMost, -1);
      return true;
    }
    if ((ev.mod & kModifierControl) && (ev.key == 's' || ev.key == 'S')) {
      saveBank(false);
      return true;
    }
    return false;
  }

  // The chooser that saveBank opens answers here, and the second saveBank call does the writing.
  // The path is kept, so later Ctrl+S presses write to the same file.
  void uiFileBrowserSelected(const char* filename) override {
    if (filename == nullptr) return;
    savePath_ = filename;
    saveBank(false);
  }

 private:
  // The panel pointer refers into the list that editorPanels() returns by reference, so that list
  // must not change or move while the window exists.
  struct PanelBox {
    const EditorPanel* panel;
    Rect box;
    bool master;
  };

  // ---- layout ----

  void layOut() {
    float x = kPanelX, y = kTop;
    const auto& panels = editorPanels();
    for (const EditorPanel& panel : panels) {
      // An envelope panel with five controls takes 20 + 5 * 24 + 56 + 6 = 202 units.
      const float h = kTitleH + float(panel.params.size()) * kCellH + (panel.kind == EditorPanel::Envelope ? kCurveH : 0) + 6;
      const bool master = panel.params.front() >= kParamFirstSetting;
      if (y + h > kPanelBottom || (master && !masterStarted_)) {
        // A column that is still empty is used as it is; moving on from it would leave a gap.
        if (y > kTop) x += kColumnW;
        y = kTop;
        masterStarted_ = masterStarted_ || master;
      }
      panelBoxes_.push_back({&panel, {x, y, kColumnW - 6, h}, master});
      float cy = y + kTitleH;
      for (uint32_t param : panel.params) {
        cells_.push_back({param, {x + 4, cy, kColumnW - 14, kCellH - 2}});
        cy += kCellH;
      }
      y += h + 4;
    }
  }

  // What index means depends on the result: a parameter for Control, a program number for Program,
  // an entry's position for the modulation fields and the add row. For the buttons, the bar and an
  // empty place it is left as the caller set it.
  Hit hitTest(double x, double y, int& index) const {
    for (const Cell& c : cells_)
      if (c.box.contains(x, y)) {
        index = int(c.param);
        return Hit::Control;
      }
    if (Rect{kListX, kTop, kListW, kListRows * kRowH}.contains(x, y)) {
      index = listTop_ + int((y - kTop) / kRowH);
      return index < 128 ? Hit::Program : Hit::None;
    }
    if (loadButton_.contains(x, y)) return Hit::Load;
    if (saveButton_.contains(x, y)) return Hit::Save;
    if (modBar().contains(x, y)) return Hit::ModScroll;
    const int count = int(editedMods().size()), top = shownModTop();
    for (int r = 0; r < kModListShown; ++r) {
      const int i = top + r;
      // The row just after the last entry is the one that adds an entry, so the loop runs one past
      // the count unless the list is full. drawMods stops by the same test, and the two must stay
      // alike.
      if (i > count || i >= kModEntriesMost) break;
      const Rect row = modRow(r);
      if (!row.contains(x, y)) continue;
      index = i;
      if (i == count) return Hit::ModAdd;
      const double dx = x - row.x;
      // The limits follow the text positions in drawMods: source from 6, destination from 60,
      // amount ending at 232, and the cross at the right edge. An offset of 210, for example, is
      // the amount.
      return dx < 56 ? Hit::ModSource : dx < 200 ? Hit::ModDestination : dx < 236 ? Hit::ModAmount : Hit::ModRemove;
    }
    return Hit::None;
  }

  // The place of the list's r-th shown row.
  static Rect modRow(int r) {
    return {kPanelX + float(r / kModListRows) * kModColumnW, kModY + 22 + float(r % kModListRows) * kModRowH,
            kModColumnW - 8, kModRowH - 2};
  }
  static Rect modBar() { return {kPanelX, kModBarY, kModListColumns * kModColumnW - 8, kModBarH}; }

  // The list's rows: the entries and, while there is room for one more, the row that adds one.
  int modRowCount() const {
    // Both 254 and 255 entries give 255 rows, as a full list has no add row.
    const int count = int(editedMods().size());
    return count + (count < kModEntriesMost ? 1 : 0);
  }

  // The first entry shown: where the musician scrolled the edited program's list, and the top
  // for another program's.
  int shownModTop() const {
    // The stored top is brought into range on every call, since the list may have become shorter
    // since it was scrolled.
    return values_[kParamEditProgram] == modProgram_ ? modListTop(modTop_, int(editedMods().size())) : 0;
  }

  // Scrolls the list to show `top` first (brought into range), for `entries` entries (-1: the
  // edited patch's).
  void scrollMods(int top, int entries) {
    // Only one scroll position is kept, together with its program. Another program's list shows
    // from the top, and coming back finds the old position unless that other list was scrolled
    // meanwhile.
    modProgram_ = values_[kParamEditProgram];
    modTop_ = modListTop(top, entries >= 0 ? entries : int(editedMods().size()));
    repaint();
  }

  // ---- changes: every one goes through the host's parameters or the plugin's state ----

  void change(uint32_t param, int value, bool gesture) {
    const ParamInfo info = paramInfo(param);
    value = std::max(info.low, std::min(info.high, value));
    // Tested after the value is brought into range, so dragging on past the end of a range sends
    // the host nothing more.
    if (value == values_[param]) return;
    values_[param] = value;
    // Set before the host is told, so that an echo coming back during setParameterValue is already
    // ignored.
    heldUntil_[param] = nowMs() + kHoldEchoMs;
    if (gesture) editParameter(param, true);
    setParameterValue(param, float(value));
    if (gesture) editParameter(param, false);
    repaint();
  }

  void finishTyping(bool apply) {
    if (apply && typing_ >= 0) {
      int v = 0;
      // Text that can't be read leaves the parameter as it was, and typing ends either way.
      if (parseValueText(uint32_t(typing_), typed_, v)) change(uint32_t(typing_), v, true);
    }
    typing_ = -1;
    typed_.clear();
    repaint();
  }

  // Returns a copy, which is empty when the bank couldn't be read, so callers may change it freely
  // and need no check of their own.
  std::vector<ModEntryText> editedMods() const {
    if (!bankOk_) return {};
    return view_.text.patches[size_t(view_.patchOfProgram[values_[kParamEditProgram]])].mods;
  }

  // A click steps a field of an entry (the source by one, the target by one, the amount by one,
  // or by eight without shift); the right button and the wheel step back.
  void stepMod(Hit field, int entry, int step, uint mod) {
    std::vector<ModEntryText> mods = editedMods();
    // Keeps out the add row and a click that arrives after the list has become shorter.
    if (entry >= int(mods.size())) return;
    ModEntryText& m = mods[size_t(entry)];
    // Adding the count before the step keeps the sum from going negative: from source 0, a step of
    // -1 gives the last source. Destinations wrap in the same way.
    if (field == Hit::ModSource) m.source = uint8_t((m.source + kModSourceNameCount + step) % kModSourceNameCount);
    if (field == Hit::ModDestination) m.destination = uint8_t((m.destination + kPatchParams + step) % kPatchParams);
    // Amounts stop at the ends instead of wrapping: 124 + 8 becomes 127, shown as +63, and 0 is
    // shown as -64.
    if (field == Hit::ModAmount)
      m.amount = uint8_t(std::max(0, std::min(127, int(m.amount) + step * ((mod & kModifierShift) ? 1 : 8))));
    sendMods(mods);
  }

  // The bank's text as the plugin holds it now (with every parameter edit), with the edited
  // patch's entries replaced, becomes the plugin's patches.
  void sendMods(const std::vector<ModEntryText>& mods) {
    // The bank is read afresh first, because the text sent back replaces all patches; building it
    // from an older view would undo parameter edits made since then.
    refreshBank();
    if (!bankOk_) return;
    // Entries belong to the patch, so every program that plays this patch gets the change.
    const int patch = view_.patchOfProgram[values_[kParamEditProgram]];
    const std::string text = bankTextWithMods(view_.text, patch, mods);
    // The local copy changes at once, so the next draw or click sees the new entries without
    // waiting for the plugin.
    view_.text.patches[size_t(patch)].mods = mods;
    setState("patches", text.c_str());
    repaint();
  }

  // Writes the bank as patch text to the chosen file; without one (or when asked) the file
  // chooser asks first.
  void saveBank(bool choose) {
    // This call ends once the chooser is open; the chosen name comes back later through
    // uiFileBrowserSelected.
    if (choose || savePath_.empty()) {
      FileBrowserOptions options;
      options.saving = true;
      options.defaultName = "bank.txt";
      options.title = "Save the bank as patch text";
      openFileBrowser(options);
      return;
    }
    if (plugin_ == nullptr) return;
    // The text comes straight from the plugin, not from view_, so it holds the current state even
    // if the window's copy is behind.
    const std::string text = editorBankText(plugin_);
    FILE* f = std::fopen(savePath_.c_str(), "wb");
    bool ok = f != nullptr && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose stands first so that the file is closed even after a failed write. Its result counts
    // too, since buffered data may reach the disk only then.
    if (f != nullptr) ok = std::fclose(f) == 0 && ok;
    status_ = ok ? "saved " + savePath_ : "could not write " + savePath_;
    std::fprintf(stderr, "brackwater: %s\n", status_.c_str());
    repaint();
  }

  // ---- reading the plugin ----

  // True when a value or the bank changed.
  bool readPlugin(bool bankToo) {
    if (plugin_ == nullptr) return false;
    void* plugin = plugin_;
    bool changed = false;
    for (uint32_t i = 0; i < kParamCount; ++i) {
      // The control being dragged and values set here a moment ago keep what the window shows; the
      // others follow the plugin.
      if (int(i) == dragging_ || nowMs() < heldUntil_[i]) continue;
      const int v = int(std::lrint(editorParameterValue(plugin, i)));
      changed = changed || v != values_[i];
      values_[i] = v;
    }
    // The number is read before the bank. If it moves on during the read, the next idle call sees
    // a different one and reads the bank again.
    const uint32_t generation = editorLinkOf(plugin).bankGeneration.load(std::memory_order_acquire);
    if (bankToo || generation != generation_) {
      generation_ = generation;
      refreshBank();
      changed = true;
    }
    return changed;
  }

  // The meters as drawn (bar heights in pixels, voices, the render's share in tenths of a
  // percent), against the last frame's.
  bool metersChanged() {
    if (plugin_ == nullptr) return false;
    const EditorMeters& m = editorLinkOf(plugin_).meters;
    int now[kMeterChannels + 3];
    for (int c = 0; c <= kMeterChannels; ++c) {
      const auto& pair = c < kMeterChannels ? m.channel[c] : m.master;
      now[c] = int(150 * meterFraction(std::max(pair[0].load(std::memory_order_relaxed), pair[1].load(std::memory_order_relaxed))));
    }
    now[kMeterChannels + 1] = m.voices[kMeterChannels].load(std::memory_order_relaxed);
    now[kMeterChannels + 2] = int(1000 * m.renderShare.load(std::memory_order_relaxed));
    bool changed = false;
    for (int i = 0; i < kMeterChannels + 3; ++i) {
      changed = changed || now[i] != meterShown_[i];
      meterShown_[i] = now[i];
    }
    return changed;
  }

  void refreshBank() {
    if (plugin_ == nullptr) return;
    void* plugin = plugin_;
    std::string error;
    BankView view;
    // The text is read into a local view, so a failure leaves the last good bank in view_. bankOk_
    // then keeps its names and entries from being shown or edited.
    bankOk_ = readBankView(editorBankText(plugin), view, error);
    if (bankOk_) view_ = std::move(view);
    const std::string path = editorBankPath(plugin);
    // With no separator in the path, find_last_of gives npos, and adding 1 wraps to 0, so the
    // whole path is the name.
    bankName_ = path.empty() ? "built-in bank" : path.substr(path.find_last_of("/\\") + 1);
  }

  // ---- pieces of the window ----

  void label(float x, float y, const char* s, int align = ALIGN_LEFT | ALIGN_MIDDLE) {
    textAlign(align);
    text(x, y, s, nullptr);
  }

  // Leaves the fill colour set to c, and text is drawn in the fill colour too, so callers set
  // their text colour after the box and not before.
  void box(const Rect& r, Color c) {
    beginPath();
    rect(r.x, r.y, r.w, r.h);
    fillColor(c);
    fill();
  }

  void drawTitle() {
    fontSize(18);
    fillColor(Color(230, 200, 120));
    label(12, 20, "Brackwater");
    fontSize(13);
    fillColor(Color(200, 205, 215));
    char line[256];
    if (view_.packedBytes > 0)
      std::snprintf(line, sizeof line, "%s  \xc2\xb7  patch bank and settings: %zu bytes in a song image, %zu packed",
                    bankName_.c_str(), view_.imageBytes, view_.packedBytes);
    else
      std::snprintf(line, sizeof line, "%s  \xc2\xb7  patch bank and settings: %zu bytes in a song image",
                    bankName_.c_str(), view_.imageBytes);
    label(140, 20, line);
    // hitTest uses these two rectangles; until the first draw they are empty and contain no point.
    loadButton_ = {kWidth - 250, 8, 110, 24};
    saveButton_ = {kWidth - 130, 8, 120, 24};
    box(loadButton_, Color(55, 62, 75));
    box(saveButton_, Color(55, 62, 75));
    fillColor(Color(230, 230, 235));
    label(loadButton_.x + loadButton_.w / 2, 20, "Load bank\xe2\x80\xa6", ALIGN_CENTER | ALIGN_MIDDLE);
    label(saveButton_.x + saveButton_.w / 2, 20, "Save as text\xe2\x80\xa6", ALIGN_CENTER | ALIGN_MIDDLE);
    if (!status_.empty()) {
      fontSize(11);
      fillColor(Color(150, 200, 150));
      label(kWidth - 260, 20, status_.c_str(), ALIGN_RIGHT | ALIGN_MIDDLE);
      fontSize(13);
    }
  }

  void drawPrograms() {
    box({kListX, kTop, kListW, kListRows * kRowH}, Color(33, 37, 45));
    fontSize(12);
    const int edited = values_[kParamEditProgram];
    for (int r = 0; r < kListRows; ++r) {
      const int p = listTop_ + r;
      if (p >= 128) break;
      const float y = kTop + float(r) * kRowH;
      if (p == edited) box({kListX, y, kListW, kRowH}, Color(70, 90, 130));
      char line[160];
      const char* name = bankOk_ ? view_.text.patches[size_t(view_.patchOfProgram[p])].name.c_str() : "";
      std::snprintf(line, sizeof line, "%3d  %s", p, name);
      fillColor(p == edited ? Color(255, 255, 255) : Color(190, 195, 205));
      label(kListX + 4, y + kRowH / 2, line);
    }
    fontSize(13);
  }

  // Levels as a bar on a decibel scale from -60 dB up.
  static float meterFraction(float level) {
    if (!(level > 1e-6f)) return 0.0f;
    const float db = 20.0f * std::log10(level);
    return std::max(0.0f, std::min(1.0f, (db + 60.0f) / 60.0f));
  }

  void drawMeters() {
    if (plugin_ == nullptr) return;
    const EditorMeters& m = editorLinkOf(plugin_).meters;
    const float top = kMeterY + 16, h = kHeight - top - 48, w = 10;
    fillColor(Color(200, 205, 215));
    fontSize(12);
    label(kListX, kMeterY + 4, "Levels");
    // The loop runs one past the channels; the extra turn draws the master level, marked M. Each
    // bar shows the louder of its two sides.
    for (int c = 0; c <= kMeterChannels; ++c) {
      const float x = kListX + float(c) * 12.5f;
      const float l = c < kMeterChannels ? std::max(m.channel[c][0].load(std::memory_order_relaxed),
                                                    m.channel[c][1].load(std::memory_order_relaxed))
                                         : std::max(m.master[0].load(std::memory_order_relaxed),
                                                    m.master[1].load(std::memory_order_relaxed));
      box({x, top, w, h}, Color(40, 44, 52));
      const float f = meterFraction(l);
      box({x, top + h * (1 - f), w, h * f}, c < kMeterChannels ? Color(90, 190, 120) : Color(220, 180, 90));
      fontSize(9);
      fillColor(Color(150, 155, 165));
      char n[4];
      std::snprintf(n, sizeof n, "%d", c + 1);
      label(x + w / 2, top + h + 7, c < kMeterChannels ? n : "M", ALIGN_CENTER | ALIGN_MIDDLE);
    }
    fontSize(12);
    char line[96];
    std::snprintf(line, sizeof line, "voices %d of 64  \xc2\xb7  render %.1f%% of real time",
                  m.voices[kMeterChannels].load(std::memory_order_relaxed),
                  100.0 * double(m.renderShare.load(std::memory_order_relaxed)));
    fillColor(Color(200, 205, 215));
    label(kListX, kHeight - 24, line);
    fontSize(13);
  }

  void drawPanel(const PanelBox& p) {
    box(p.box, p.master ? Color(42, 38, 34) : Color(34, 39, 48));
    fillColor(p.master ? Color(230, 190, 130) : Color(140, 180, 240));
    label(p.box.x + 6, p.box.y + kTitleH / 2, p.panel->title);
    if (p.panel->kind == EditorPanel::Envelope) drawEnvelope(p);
  }

  // The envelope's shape: attack up to the top, decay to the sustain level, the sustain's time
  // and the release, each stage's width its setting.
  void drawEnvelope(const PanelBox& p) {
    // Relies on the panel's first five parameters being consecutive and in this order: attack,
    // decay, sustain level, sustain time, release.
    const uint32_t first = p.panel->params.front();
    const float attack = float(values_[first]), decay = float(values_[first + 1]), level = float(values_[first + 2]) / 128;
    const float hold = float(values_[first + 3]), release = float(values_[first + 4]);
    // With all four times at zero the total would be zero, so at least 1 is used and the divisions
    // below stay defined.
    const float total = std::max(1.0f, attack + decay + hold + release);
    const float x0 = p.box.x + 8, w = p.box.w - 16, y1 = p.box.y + p.box.h - 8, h = kCurveH - 14;
    // Times of 10, 30, 20 and 40 add up to 100, so across the 108 units of width the corners fall
    // at 10.8, 43.2 and 64.8.
    const float xa = x0 + w * attack / total, xd = xa + w * decay / total, xs = xd + w * hold / total;
    beginPath();
    moveTo(x0, y1);
    lineTo(xa, y1 - h);
    lineTo(xd, y1 - h * level);
    lineTo(xs, y1 - h * level);
    lineTo(x0 + w, y1);
    strokeColor(Color(140, 180, 240));
    strokeWidth(1.5f);
    stroke();
  }

  void drawCell(const Cell& c) {
    const ParamInfo info = paramInfo(c.param);
    const int v = values_[c.param];
    const bool active = int(c.param) == dragging_ || int(c.param) == typing_;
    box(c.box, active ? Color(60, 70, 90) : Color(44, 50, 61));
    // Gives the share of the range for the thin bar at the cell's foot; a parameter with a single
    // possible value gets an empty bar instead of a division by zero.
    const float f = info.high > info.low ? float(v - info.low) / float(info.high - info.low) : 0;
    box({c.box.x, c.box.y + c.box.h - 3, c.box.w * f, 3}, Color(110, 160, 230));
    // The patch text's name without its panel's prefix, which the title gives.
    std::string name = info.name;
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && c.param != kParamVoices) name = name.substr(dot + 1);
    fontSize(11);
    fillColor(Color(170, 175, 185));
    label(c.box.x + 4, c.box.y + c.box.h / 2 - 1, name.c_str());
    fontSize(12);
    fillColor(Color(240, 240, 245));
    // While typing, the cell shows the text so far with an underscore as cursor, and values_ stays
    // untouched until the text is applied.
    const std::string shown = int(c.param) == typing_ ? typed_ + "_" : valueText(c.param, v);
    label(c.box.x + c.box.w - 4, c.box.y + c.box.h / 2 - 1, shown.c_str(), ALIGN_RIGHT | ALIGN_MIDDLE);
  }

  void drawMods() {
    fillColor(Color(140, 180, 240));
    fontSize(13);
    char title[200];
    const std::string name =
        bankOk_ ? view_.text.patches[size_t(view_.patchOfProgram[values_[kParamEditProgram]])].name : std::string();
    const std::vector<ModEntryText> mods = editedMods();
    const int top = shownModTop(), rows = modRowCount();
    // Counts entries only, so the title's range leaves out the add row even when that row is on
    // the page.
    const int last = std::min(int(mods.size()), top + kModListShown);
    std::snprintf(title, sizeof title, "Modulation of %s  (click or wheel a field to change it)", name.c_str());
    label(kPanelX, kModY + 8, title);
    if (rows > kModListShown) {
      std::snprintf(title, sizeof title, "entries %d\xe2\x80\x93%d of %zu  (wheel here, or Page Up and Down)", top + 1,
                    last, mods.size());
      label(kPanelX + kModListColumns * kModColumnW - 8, kModY + 8, title, ALIGN_RIGHT | ALIGN_MIDDLE);
      // The bar: the whole list, the shown page lit.
      const Rect bar = modBar();
      box(bar, Color(40, 44, 52));
      // The lit part is measured in rows, not entries: with 73 rows and top 36 it runs from 36/73
      // to 72/73 of the bar.
      const float from = float(top) / float(rows), to = float(std::min(rows, top + kModListShown)) / float(rows);
      box({bar.x + bar.w * from, bar.y, bar.w * (to - from), bar.h}, Color(110, 160, 230));
    }
    fontSize(12);
    for (int r = 0; r < kModListShown; ++r) {
      const size_t i = size_t(top + r);
      if (i > mods.size() || i >= size_t(kModEntriesMost)) break;
      const Rect row = modRow(r);
      box(row, Color(44, 50, 61));
      fillColor(Color(235, 235, 240));
      const float y = row.y + row.h / 2;
      if (i == mods.size()) {
        label(row.x + 6, y, "+ add an entry");
        break;
      }
      const ModEntryText& m = mods[i];
      label(row.x + 6, y, modSourceText(m.source).c_str());
      label(row.x + 60, y, modDestinationText(m.destination).c_str());
      label(row.x + 232, y, modAmountText(m.amount).c_str(), ALIGN_RIGHT | ALIGN_MIDDLE);
      fillColor(Color(220, 120, 110));
      label(row.x + row.w - 8, y, "\xc3\x97", ALIGN_RIGHT | ALIGN_MIDDLE);
    }
  }

  // The plugin in this process; a host that keeps the sound elsewhere gives none, and the
  // window then shows the parameters alone.
  void* const plugin_ = getPluginInstancePointer();
  // The window's copy of each parameter, which all drawing uses. It is filled by change,
  // parameterChanged and readPlugin.
  int values_[kParamCount];
  int meterShown_[kMeterChannels + 3] = {};
  // For each parameter, the nowMs time until which the plugin's value is ignored.
  double heldUntil_[kParamCount];
  std::vector<Cell> cells_;
  std::vector<PanelBox> panelBoxes_;
  bool masterStarted_ = false;
  BankView view_;
  bool bankOk_ = false;
  std::string bankName_;
  uint32_t generation_ = ~0u;
  int listTop_ = 0;
  int modTop_ = 0, modProgram_ = -1;  // the modulation list's first shown entry, and for which program
  // The parameter being dragged, or -1 for none; typing_ works the same way for text entry.
  int dragging_ = -1;
  double dragStartY_ = 0;
  int dragStartValue_ = 0;
  uint32_t lastClickParam_ = kParamCount;
  double lastClickMs_ = 0;
  int typing_ = -1;
  std::string typed_;
  std::string savePath_;
  std::string status_;
  Rect loadButton_{}, saveButton_{};

  DISTRHO_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(BrackwaterUI)
};

UI* createUI() { return new BrackwaterUI(); }

END_NAMESPACE_DISTRHO
