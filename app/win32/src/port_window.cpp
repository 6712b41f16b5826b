#include "vadra/win32/port_window.h"

#include <commctrl.h>

#include "vadra/app/load_controller.h"
#include "vadra/app/load_texts.h"
#include "vadra/app/utf8_path.h"
#include "vadra/load/monitor_override.h"
#include "vadra/link/port_names.h"
#include "vadra/link/serial_devices.h"
#include "vadra/link/win32_text.h"
#include "vadra/app/load_choice.h"
#include "vadra/win32/file_dialog.h"
#include "vadra/win32/icons.h"
#include "vadra/win32/panel.h"
#include "vadra/win32/loader_window.h"

namespace vadra::win32 {

PortWindow* thePortWindow = nullptr;

namespace {

// Client area 225 by 273 as drawn; the target kind row, the monitor file row
// and the device row add 24 pixels each above OK.
constexpr int kClientWidth = 225;
constexpr int kKindRow = 24;
constexpr int kMonitorRow = 24;
constexpr int kDeviceRow = 24;
constexpr int kClientHeight = 273 + kKindRow + kMonitorRow + kDeviceRow;
// A combo box's closed height is its selection field's item height and the
// field's frame.
constexpr int kComboHeight = 22;
constexpr int kComboFrame = 6;
// Posted to itself from WM_ACTIVATE: the handler may press OK, which moves
// the activation on, and that must not happen inside the activation itself.
constexpr UINT kActivated = WM_APP + 10;

// The COM buttons inside portGroup, three columns.
constexpr Place kRadioPlaces[20] = {
    {8, 16, 73, 25},   {8, 40, 57, 25},   {8, 64, 57, 25},   {8, 88, 57, 25},
    {8, 112, 57, 25},  {8, 136, 57, 25},  {8, 160, 57, 17},  {72, 16, 57, 25},
    {72, 40, 57, 25},  {72, 64, 65, 25},  {72, 88, 65, 25},  {72, 112, 65, 25},
    {72, 136, 65, 25}, {72, 160, 57, 17}, {136, 16, 65, 25}, {136, 40, 65, 25},
    {136, 64, 65, 25}, {136, 88, 65, 25}, {136, 112, 65, 25}, {136, 136, 65, 25},
};

HWND MakeCombo(HWND parent, DWORD style, Place at, HFONT font) {
  // The height given to a combo box includes its dropped list.
  HWND combo = MakeControl(parent, WC_COMBOBOXW, "", WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | style,
                           {at.left, at.top, at.width, 200}, font);
  ::SendMessageW(combo, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), kComboHeight - kComboFrame);
  return combo;
}

std::string ComboItem(HWND combo, int index) {
  const LRESULT n = ::SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
  if (n == CB_ERR) return {};
  std::wstring text(static_cast<size_t>(n) + 1, L'\0');
  ::SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  return Utf8FromWide(text.c_str());
}

std::string Trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

}  // namespace

PortWindow::PortWindow() {
  MakeWindow("PortWindow", "Torvi_Load 1.4", kDialogFrameStyle, kDialogFrameExStyle);
  SetClientSize(window_, kClientWidth, kClientHeight);
  SetWindowIcon(window_, win32::PortWindowIcon());
  HFONT font = FormFont(11);
  ::SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  tips_ = std::make_unique<ToolTips>(window_);

  // Created in the tab order: OK, the ports, the kind, the monitor file and
  // its chooser, the device.
  okButton = MakeControl(window_, WC_BUTTONW, "OK", WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
                        {80, 224 + kKindRow + kMonitorRow + kDeviceRow, 73, 33}, font);
  // Enter anywhere in the window presses it, as the dialog's default button.
  ::SetWindowLongPtrW(okButton, GWLP_ID, IDOK);

  portGroup = MakePanel(window_, "COM Port Select", 8, 16, 209, 193, font, {Bevel::None, Bevel::None, true});
  for (int n = 1; n <= 20; ++n) {
    // The first button's caption has no blank, as it always had.
    const std::string caption = n == 1 ? "COM1" : "COM " + std::to_string(n);
    const DWORD style = WS_VISIBLE | BS_AUTORADIOBUTTON | (n == 1 ? WS_GROUP | WS_TABSTOP : 0);
    portButtons[static_cast<size_t>(n - 1)] = MakeControl(portGroup, WC_BUTTONW, caption, style, kRadioPlaces[n - 1], font);
  }
  ::SendMessageW(PortButton(1), BM_SETCHECK, BST_CHECKED, 0);

  kindLabel = MakeCaption(window_, "Target kind", {16, 220, 65, 16}, font);
  kindCombo = MakeCombo(window_, CBS_DROPDOWNLIST | WS_GROUP, {88, 216, 129, kComboHeight}, font);
  for (int kind = 1; kind <= 10; ++kind) {
    ::SendMessageW(kindCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>((L"Kind " + std::to_wstring(kind)).c_str()));
  }
  ::SendMessageW(kindCombo, CB_SETCURSEL, static_cast<WPARAM>(choice_.Kind() - 1), 0);

  monitorFileLabel = MakeCaption(window_, "Monitor file", {16, 244, 65, 16}, font);
  monitorFileField = MakeControl(window_, WC_EDITW, MonitorOverridePathFromEnv(), WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL,
                      {88, 240, 105, 22}, font, WS_EX_CLIENTEDGE);
  ::SendMessageW(monitorFileField, EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(L"the kind's own"));
  tips_->Set(monitorFileField, Text(monitorFileField));
  chooseMonitorFileButton = MakeControl(window_, WC_BUTTONW, "...", WS_VISIBLE | WS_TABSTOP, {196, 240, 21, 22}, font);
  tips_->Set(chooseMonitorFileButton, "Choose the board's own monitor file");

  deviceLabel = MakeCaption(window_, "Device", {16, 268, 65, 16}, font);
  deviceCombo = MakeCombo(window_, CBS_DROPDOWN | CBS_AUTOHSCROLL, {88, 264, 129, kComboHeight}, font);
  ::SendMessageW(deviceCombo, CB_SETCUEBANNER, 0, reinterpret_cast<LPARAM>(L"or a name, rfc2217://"));
  tips_->Set(deviceCombo, "A serial port by name, a device name or rfc2217://HOST:PORT");
  ListDevices();
  SetText(deviceCombo, "");

  thePortWindow = this;
}

PortWindow::~PortWindow() {
  if (thePortWindow == this) thePortWindow = nullptr;
}

void PortWindow::Show() {
  CentreOnScreen(window_);
  ::ShowWindow(window_, SW_SHOW);
  ::SetForegroundWindow(window_);
  shown_ = true;
}

void PortWindow::Reopen() {
  if (choice_.ShrinksAtOk()) SetClientSize(window_, kClientWidth, kClientHeight);
  Show();
}

void PortWindow::Close() {
  ::ShowWindow(window_, SW_HIDE);
  if (closed) closed();
}

void PortWindow::OnActivated() {
  if (const int n = choice_.ButtonPressedAtActivation()) OnPortClicked(n);
}

void PortWindow::ListDevices() {
  const std::string shown = Text(deviceCombo);
  ::SendMessageW(deviceCombo, CB_RESETCONTENT, 0, 0);
  for (const SerialDevice& d : ListSerialDevices()) {
    ::SendMessageW(deviceCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(WideFromUtf8(d.stablePath).c_str()));
  }
  SetText(deviceCombo, shown);
}

std::string PortWindow::PortName() const { return choice_.PortName(Trimmed(Text(deviceCombo))); }

void PortWindow::DeviceTextChanged(const std::string& text) {
  if (theLoaderWindow) theLoaderWindow->ShowPortName(choice_.PortName(Trimmed(text)));
}

void PortWindow::OnPortClicked(int n) {
  if (!choice_.ChooseComRow(n)) return;
  // A COM button is a choice of its own: a device name would override it.
  SetText(deviceCombo, "");
  if (theLoaderWindow) theLoaderWindow->ShowPortName(portNames[n - 1]);
  if (choice_.ButtonPressesOk(n)) OnOkClicked();
}

void PortWindow::OnKindChosen(int n) { choice_.ChooseKindButton(n); }

void PortWindow::ShowRemembered(const RememberedFields& remembered) {
  if (const int n = PortWindowChoice::ComButtonNamed(remembered.port)) {
    for (int m = 1; m <= 20; ++m) ::SendMessageW(PortButton(m), BM_SETCHECK, m == n ? BST_CHECKED : BST_UNCHECKED, 0);
    choice_.ChooseComRow(n);
    if (theLoaderWindow) theLoaderWindow->ShowPortName(portNames[n - 1]);
  } else if (!remembered.port.empty()) {
    SetText(deviceCombo, remembered.port);
    DeviceTextChanged(remembered.port);
  }
  if (remembered.kind != 0) ShowKind(remembered.kind);
  if (MonitorOverridePathFromEnv().empty()) {
    SetText(monitorFileField, remembered.monitorFile);
    tips_->Set(monitorFileField, remembered.monitorFile);
  }
}

void PortWindow::ShowKind(int kind) {
  ::SendMessageW(kindCombo, CB_SETCURSEL, static_cast<WPARAM>(kind - 1), 0);
  OnKindChosen(20 + kind);  // a programmatic selection sends no CBN_SELCHANGE
}

void PortWindow::OnChooseMonitorFileClicked() {
  const std::string current = Trimmed(Text(monitorFileField));
  const std::string folder = current.empty() ? std::string() : Utf8FromPath(PathFromUtf8(AbsolutePathOf(current)).parent_path());
  const std::string file = ChooseExistingFile(
      window_, "Monitor file",
      {{"S-record files (" + std::string(kMonitorFilePatterns) + ")", kMonitorFilePatterns}, {"All files (*)", "*"}},
      folder);
  if (!file.empty()) SetText(monitorFileField, file);
}

void PortWindow::OnOkClicked() {
  // A board's own monitor must fit the chosen kind's RAM; a file that does
  // not is said here, before anything is sent.
  const std::string monitorPath = Trimmed(Text(monitorFileField));
  std::string reason;
  if (!choice_.TakeMonitorFile(monitorPath, reason)) {
    ::MessageBoxW(window_, WideFromUtf8(reason).c_str(), WideFromUtf8(Caption()).c_str(), MB_OK | MB_ICONWARNING);
    return;
  }
  // So is a flash range set for the windows that is not LO:HI: nothing
  // loads until it is mended.
  if (!choice_.TakeFlashRange(reason)) {
    ::MessageBoxW(window_, WideFromUtf8(reason).c_str(), WideFromUtf8(Caption()).c_str(), MB_OK | MB_ICONWARNING);
    return;
  }
  LoadChoice next;
  if (theLoaderWindow) {
    next = choice_.AppliedTo(theLoaderWindow->Controller().Choice(), PortName());
    // A choice Start would refuse is said here, while another can be made.
    if (!PortWindowChoice::Acceptable(theLoaderWindow->Controller(), next, reason)) {
      ::MessageBoxW(window_, WideFromUtf8(reason).c_str(), WideFromUtf8(Caption()).c_str(), MB_OK | MB_ICONWARNING);
      return;
    }
  }
  if (store_) {
    RememberedFields::SavePortChoice(*store_, PortName(), choice_.Kind(),
                                     monitorPath.empty() ? std::string() : AbsolutePathOf(monitorPath));
  }
  if (theLoaderWindow) {
    LoadController& controller = theLoaderWindow->Controller();
    controller.SetChoice(std::move(next));
    theLoaderWindow->ChoiceChanged();
    ::EnableWindow(theLoaderWindow->Window(), TRUE);
    theLoaderWindow->Show();
    theLoaderWindow->AutomaticStart();
  }
  if (!choice_.ShrinksAtOk()) {
    ::ShowWindow(window_, SW_HIDE);
  } else {
    // Height first, then width; the window stays shown.
    RECT r{};
    ::GetWindowRect(window_, &r);
    ::SetWindowPos(window_, nullptr, 0, 0, r.right - r.left, 0, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::SetWindowPos(window_, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void PortWindow::Command(HWND control, WORD code) {
  if (control == okButton && code == BN_CLICKED) return OnOkClicked();
  if (control == chooseMonitorFileButton && code == BN_CLICKED) return OnChooseMonitorFileClicked();
  for (int n = 1; n <= 20; ++n) {
    if (control == PortButton(n) && code == BN_CLICKED) return OnPortClicked(n);
  }
  if (control == kindCombo && code == CBN_SELCHANGE) {
    const auto index = static_cast<int>(::SendMessageW(kindCombo, CB_GETCURSEL, 0, 0));
    if (index >= 0) OnKindChosen(21 + index);
    return;
  }
  if (control == deviceCombo && code == CBN_EDITCHANGE) return DeviceTextChanged(Text(deviceCombo));
  if (control == deviceCombo && code == CBN_SELCHANGE) {
    // The edit still holds the old text while the selection is told.
    const auto index = static_cast<int>(::SendMessageW(deviceCombo, CB_GETCURSEL, 0, 0));
    if (index >= 0) DeviceTextChanged(ComboItem(deviceCombo, index));
    return;
  }
  if (control == monitorFileField && code == EN_CHANGE) tips_->Set(monitorFileField, Text(monitorFileField));
}

LRESULT PortWindow::Handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_COMMAND:
      if (LOWORD(wp) == IDOK && (lp == 0 || reinterpret_cast<HWND>(lp) == okButton)) {
        OnOkClicked();
      } else if (lp != 0) {
        Command(reinterpret_cast<HWND>(lp), HIWORD(wp));
      }
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wp) != WA_INACTIVE) ::PostMessageW(window_, kActivated, 0, 0);
      break;
    case kActivated:
      OnActivated();
      return 0;
    case WM_GETMINMAXINFO:
      // Shrunk to nothing at OK with arguments; the system's least size
      // would keep a title bar.
      reinterpret_cast<MINMAXINFO*>(lp)->ptMinTrackSize = {0, 0};
      return 0;
    case WM_CLOSE:
      Close();
      return 0;
    default:
      break;
  }
  return Form::Handle(msg, wp, lp);
}

}  // namespace vadra::win32
