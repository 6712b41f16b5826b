/*
 * Lets the operator pick a port, a target kind and a monitor file, and on OK passes the choice on
 * to the loader window. choice_ keeps the COM button and kind and makes the decisions, while the
 * device name and monitor path are read from their boxes when they are needed. OnOkClicked is the
 * gate: it tests the whole choice, then saves it, gives it to the loader's controller and shows
 * that window. Reopen brings this window back for another choice. The loader window is reached
 * through a global pointer that may be null, so its uses are guarded.
 */
#include "vadra/gui/port_window.h"

#include <string>

#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QEvent>
#include <QShowEvent>

#include "vadra/app/load_controller.h"
#include "vadra/app/load_texts.h"
#include "vadra/load/monitor_override.h"
#include "vadra/gui/icons.h"
#include "vadra/gui/loader_window.h"
#include "vadra/gui/form_look.h"
#include "vadra/gui/remembered_choice.h"
#include "vadra/link/port_names.h"
#include "vadra/link/serial_devices.h"
#include "vadra/app/load_choice.h"

namespace vadra {

PortWindow* thePortWindow = nullptr;

namespace {

// Client area 225 by 273 as drawn; the target kind row, the monitor file row
// and the device row add 24 pixels each above OK.
constexpr int kClientWidth = 225;
constexpr int kKindRow = 24;
constexpr int kMonitorRow = 24;
constexpr int kDeviceRow = 24;
// 273 + 3 * 24 gives 345. OK moves down by the same 72 pixels, from 224 to 296, so a further row
// has to be added in both places.
constexpr int kClientHeight = 273 + kKindRow + kMonitorRow + kDeviceRow;

struct RadioPlace {
  int left, top, width, height;
};
// The COM buttons inside portGroup, three columns.
constexpr RadioPlace kRadioPlaces[20] = {
    {8, 16, 73, 25},   {8, 40, 57, 25},   {8, 64, 57, 25},   {8, 88, 57, 25},
    {8, 112, 57, 25},  {8, 136, 57, 25},  {8, 160, 57, 17},  {72, 16, 57, 25},
    {72, 40, 57, 25},  {72, 64, 65, 25},  {72, 88, 65, 25},  {72, 112, 65, 25},
    {72, 136, 65, 25}, {72, 160, 57, 17}, {136, 16, 65, 25}, {136, 40, 65, 25},
    {136, 64, 65, 25}, {136, 88, 65, 25}, {136, 112, 65, 25}, {136, 136, 65, 25},
};

}  // namespace

PortWindow::PortWindow(QWidget* parent) : QWidget(parent, DialogFrameFlags()) {
  setObjectName("PortWindow");
  setWindowTitle(QStringLiteral("Torvi_Load 1.4"));
  setWindowIcon(PortWindowIcon());
  setFont(FormFont(11));
  setFixedSize(kClientWidth, kClientHeight);

  okButton = new QPushButton(QStringLiteral("OK"), this);
  PlaceControl(okButton, "okButton", 80, 224 + kKindRow + kMonitorRow + kDeviceRow, 73, 33);
  connect(okButton, &QPushButton::clicked, this, [this] { OnOkClicked(); });

  portGroup = new QGroupBox(QStringLiteral("COM Port Select"), this);
  PlaceControl(portGroup, "portGroup", 8, 16, 209, 193);

  for (int n = 1; n <= 20; ++n) {
    // The first button's caption has no blank, as it always had.
    const QString caption = n == 1 ? QStringLiteral("COM1") : QStringLiteral("COM %1").arg(n);
    auto* radio = new QRadioButton(caption, portGroup);
    // Places run down the columns: buttons 1 to 7 stand at left 8, 8 to 14 at left 72 and 15 to 20
    // at left 136.
    const RadioPlace& at = kRadioPlaces[n - 1];
    const QByteArray name = "portButton" + QByteArray::number(n);
    PlaceControl(radio, name.constData(), at.left, at.top, at.width, at.height);
    portButtons[static_cast<size_t>(n - 1)] = radio;
    connect(radio, &QRadioButton::clicked, this, [this, n] { OnPortClicked(n); });
  }
  // setChecked does not emit clicked, so this default does not pass through OnPortClicked and
  // cannot press OK.
  PortButton(1)->setChecked(true);

  kindLabel = new QLabel(QStringLiteral("Target kind"), this);
  PlaceCaption(kindLabel, "kindLabel", 16, 220, 65, 16);
  kindCombo = new QComboBox(this);
  PlaceControl(kindCombo, "kindCombo", 88, 216, 129, 22);
  for (int kind = 1; kind <= 10; ++kind) kindCombo->addItem(QStringLiteral("Kind %1").arg(kind));
  kindLabel->setBuddy(kindCombo);

  monitorFileLabel = new QLabel(QStringLiteral("Monitor file"), this);
  PlaceCaption(monitorFileLabel, "monitorFileLabel", 16, 244, 65, 16);
  monitorFileField = new QLineEdit(this);
  PlaceControl(monitorFileField, "monitorFileField", 88, 240, 105, 22);
  monitorFileField->setPlaceholderText(QStringLiteral("the kind's own"));
  monitorFileField->setClearButtonEnabled(true);
  monitorFileLabel->setBuddy(monitorFileField);
  // A path from the environment fills the field first and takes precedence: ShowRemembered puts
  // the remembered path here only when the environment names none.
  monitorFileField->setText(QFile::decodeName(MonitorOverridePathFromEnv().c_str()));
  monitorFileField->setToolTip(monitorFileField->text());
  connect(monitorFileField, &QLineEdit::textChanged, monitorFileField, &QLineEdit::setToolTip);
  chooseMonitorFileButton = new QPushButton(QStringLiteral("..."), this);
  PlaceControl(chooseMonitorFileButton, "chooseMonitorFileButton", 196, 240, 21, 22);
  chooseMonitorFileButton->setToolTip(QStringLiteral("Choose the board's own monitor file"));
  connect(chooseMonitorFileButton, &QPushButton::clicked, this, [this] { OnChooseMonitorFileClicked(); });

  deviceLabel = new QLabel(QStringLiteral("Device"), this);
  PlaceCaption(deviceLabel, "deviceLabel", 16, 268, 65, 16);
  deviceCombo = new QComboBox(this);
  PlaceControl(deviceCombo, "deviceCombo", 88, 264, 129, 22);
  deviceCombo->setEditable(true);
  // A path typed by hand is used but not added, so the list holds only the devices that
  // ListDevices found.
  deviceCombo->setInsertPolicy(QComboBox::NoInsert);
  deviceCombo->lineEdit()->setPlaceholderText(QStringLiteral("or a path, rfc2217://"));
  deviceCombo->lineEdit()->setClearButtonEnabled(true);
  deviceCombo->setToolTip(QStringLiteral("A serial device by name, a device path or rfc2217://HOST:PORT"));
  deviceLabel->setBuddy(deviceCombo);
  ListDevices();
  // Filling an empty combo box selects its first entry. That is undone here, because a device name
  // in the box would override the COM button. The signal is connected only afterwards, so this
  // setup does not change the port name in the loader window.
  deviceCombo->setCurrentIndex(-1);
  deviceCombo->setEditText(QString());
  connect(deviceCombo, &QComboBox::editTextChanged, this, [this](const QString& text) {
    const QString name = text.trimmed();
    if (theLoaderWindow) theLoaderWindow->ShowPortName(QString::fromStdString(choice_.PortName(name.toStdString())));
  });

  setTabOrder(okButton, PortButton(1));
  for (int n = 1; n < 20; ++n) setTabOrder(PortButton(n), PortButton(n + 1));
  setTabOrder(PortButton(20), kindCombo);
  setTabOrder(kindCombo, monitorFileField);
  setTabOrder(monitorFileField, chooseMonitorFileButton);
  setTabOrder(chooseMonitorFileButton, deviceCombo);

  kindCombo->setCurrentIndex(choice_.Kind() - 1);
  connect(kindCombo, &QComboBox::currentIndexChanged, this, [this](int index) {
    // Kind buttons are numbered after the 20 COM buttons: index 0 (kind 1) becomes 21 and index 9
    // (kind 10) becomes 30. An index of -1 means no selection and is passed over.
    if (index >= 0) OnKindChosen(21 + index);
  });

  thePortWindow = this;
}

PortWindow::~PortWindow() {
  if (thePortWindow == this) thePortWindow = nullptr;
}

void PortWindow::OnActivated() {
  // Zero means that no button is to be pressed. This runs at each activation of the window, so it
  // is up to choice_ whether a press happens again.
  if (const int n = choice_.ButtonPressedAtActivation()) OnPortClicked(n);
}

void PortWindow::ListDevices(const std::string& root) {
  // clear() also empties the edit line, so the text is kept here and put back at the end; the list
  // can be refreshed without losing what the operator typed.
  const QString shown = deviceCombo->currentText();
  deviceCombo->clear();
  for (const SerialDevice& d : ListSerialDevices(root)) {
    const QString name = QString::fromStdString(d.stablePath);
    deviceCombo->addItem(name);
    QString about = QString::fromStdString(d.description);
    if (d.stablePath != d.path) about += QStringLiteral(" (%1)").arg(QString::fromStdString(d.path));
    if (!d.comName.empty()) about += QStringLiteral(", %1").arg(QString::fromStdString(d.comName));
    deviceCombo->setItemData(deviceCombo->count() - 1, about, Qt::ToolTipRole);
  }
  deviceCombo->setEditText(shown);
}

std::string PortWindow::PortName() const {
  return choice_.PortName(deviceCombo->currentText().trimmed().toStdString());
}

void PortWindow::OnPortClicked(int n) {
  // A row that choice_ refuses changes nothing. Otherwise the order matters: the device box is
  // emptied before OK may be pressed, since OnOkClicked reads the port through PortName, where a
  // name left in the box would win over the button.
  if (!choice_.ChooseComRow(n)) return;
  // A COM button is a choice of its own: a device name would override it.
  deviceCombo->setEditText(QString());
  if (theLoaderWindow) theLoaderWindow->ShowPortName(QString::fromLatin1(portNames[n - 1]));
  if (choice_.ButtonPressesOk(n)) OnOkClicked();
}

void PortWindow::OnKindChosen(int n) { choice_.ChooseKindButton(n); }

void PortWindow::ShowRemembered(const RememberedChoice& remembered) {
  // A port that names a COM button checks that button, other text goes to the device box, and an
  // empty one keeps the default. choice_ is told directly rather than through OnPortClicked, which
  // could press OK before the kind and the monitor file are restored.
  if (const int n = PortWindowChoice::ComButtonNamed(remembered.port.toStdString())) {
    PortButton(n)->setChecked(true);
    choice_.ChooseComRow(n);
    if (theLoaderWindow) theLoaderWindow->ShowPortName(QString::fromLatin1(portNames[n - 1]));
  } else if (!remembered.port.isEmpty()) {
    deviceCombo->setEditText(remembered.port);
  }
  if (remembered.kind != 0) ShowKind(remembered.kind);
  if (MonitorOverridePathFromEnv().empty()) monitorFileField->setText(remembered.monitorFile);
}

void PortWindow::ShowKind(int kind) { kindCombo->setCurrentIndex(kind - 1); }  // its signal chooses

void PortWindow::OnChooseMonitorFileClicked() {
  // Not the platform's own dialog: it would run a loop of its own that the
  // window could not be driven past.
  auto* dialog = new QFileDialog(this, QStringLiteral("Monitor file"), QFileInfo(monitorFileField->text()).absolutePath());
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setObjectName("MonitorFileDialog");
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setNameFilters({QStringLiteral("S-record files (%1)").arg(QLatin1String(kMonitorFilePatterns)),
                          QStringLiteral("All files (*)")});
  connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& file) { monitorFileField->setText(file); });
  dialog->open();
}

void PortWindow::OnOkClicked() {
  // A board's own monitor must fit the chosen kind's RAM; a file that does
  // not is said here, before anything is sent.
  const QString monitorPath = monitorFileField->text().trimmed();
  std::string reason;
  // Each failed test in this method warns and returns before anything is saved or handed on, so
  // the operator can correct the entry in the window, which is still open.
  if (!choice_.TakeMonitorFile(QFile::encodeName(monitorPath).toStdString(), reason)) {
    QMessageBox::warning(this, windowTitle(), QString::fromStdString(reason));
    return;
  }
  // So is a flash range set for the windows that is not LO:HI: nothing
  // loads until it is mended.
  if (!choice_.TakeFlashRange(reason)) {
    QMessageBox::warning(this, windowTitle(), QString::fromStdString(reason));
    return;
  }
  // Stays unfilled without a loader window: the test against its controller is skipped then, but
  // the settings are still saved.
  LoadChoice next;
  if (theLoaderWindow) {
    next = choice_.AppliedTo(theLoaderWindow->Controller().Choice(), PortName());
    // A choice Start would refuse is said here, while another can be made.
    if (!PortWindowChoice::Acceptable(theLoaderWindow->Controller(), next, reason)) {
      QMessageBox::warning(this, windowTitle(), QString::fromStdString(reason));
      return;
    }
  }
  if (settings_) {
    // Saved as an absolute path, so that it still leads to the file when the program is next
    // started from another directory. An empty field is saved as empty.
    const QString absolute = monitorPath.isEmpty() ? QString() : QFileInfo(monitorPath).absoluteFilePath();
    RememberedChoice::SavePortChoice(*settings_, QString::fromStdString(PortName()), choice_.Kind(), absolute);
  }
  if (theLoaderWindow) {
    LoadController& controller = theLoaderWindow->Controller();
    // The controller must have the new choice before ChoiceChanged, which checks the ROM file for
    // the kind it reads from there. AutomaticStart comes last, when the window is enabled and
    // shown.
    controller.SetChoice(std::move(next));
    theLoaderWindow->ChoiceChanged();
    theLoaderWindow->setEnabled(true);
    theLoaderWindow->show();
    theLoaderWindow->raise();
    theLoaderWindow->activateWindow();
    theLoaderWindow->setFocus();
    theLoaderWindow->AutomaticStart();
  }
  if (!choice_.ShrinksAtOk()) {
    hide();
  } else {
    // Height first, then width; the window stays shown.
    setFixedHeight(0);
    setFixedWidth(0);
  }
}

void PortWindow::Reopen() {
  // Undoes the shrinking to 0 by 0 that OK did; where OK only hid the window, its size is still
  // right.
  if (choice_.ShrinksAtOk()) setFixedSize(kClientWidth, kClientHeight);
  show();
  raise();
  activateWindow();
}

bool PortWindow::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  // The base class handles the event first, because the activation may press a button and run
  // through OK, which can hide this window.
  if (event->type() == QEvent::WindowActivate) OnActivated();
  return handled;
}

void PortWindow::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  // A close that was refused emits nothing, so listeners hear only of a window that really closes.
  if (event->isAccepted()) Q_EMIT closed();
}

void PortWindow::showEvent(QShowEvent* event) {
  if (!event->spontaneous()) CentreOnScreen(this);
  QWidget::showEvent(event);
}

}  // namespace vadra
