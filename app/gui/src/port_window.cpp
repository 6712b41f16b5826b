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
#include "vadra/protocol/target_session.h"

namespace vadra {

PortWindow* thePortWindow = nullptr;

namespace {

// Client area 225 by 273 as drawn; the target kind row, the monitor file row
// and the device row add 24 pixels each above OK.
constexpr int kClientWidth = 225;
constexpr int kKindRow = 24;
constexpr int kMonitorRow = 24;
constexpr int kDeviceRow = 24;
constexpr int kClientHeight = 273 + kKindRow + kMonitorRow + kDeviceRow;

struct RadioPlace {
  int left, top, width, height;
};
// RadioButton1..RadioButton20 inside GroupBox1, three columns.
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

  Button1 = new QPushButton(QStringLiteral("OK"), this);
  PlaceControl(Button1, "Button1", 80, 224 + kKindRow + kMonitorRow + kDeviceRow, 73, 33);
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });

  GroupBox1 = new QGroupBox(QStringLiteral("COM Port Select"), this);
  PlaceControl(GroupBox1, "GroupBox1", 8, 16, 209, 193);

  for (int n = 1; n <= 20; ++n) {
    // The first button's caption has no blank, as it always had.
    const QString caption = n == 1 ? QStringLiteral("COM1") : QStringLiteral("COM %1").arg(n);
    auto* radio = new QRadioButton(caption, GroupBox1);
    const RadioPlace& at = kRadioPlaces[n - 1];
    const QByteArray name = "RadioButton" + QByteArray::number(n);
    PlaceControl(radio, name.constData(), at.left, at.top, at.width, at.height);
    RadioButtons[static_cast<size_t>(n - 1)] = radio;
    connect(radio, &QRadioButton::clicked, this, [this, n] { RadioButtonClick(n); });
  }
  RadioButton(1)->setChecked(true);

  Label1 = new QLabel(QStringLiteral("Target kind"), this);
  PlaceCaption(Label1, "Label1", 16, 220, 65, 16);
  ComboBox1 = new QComboBox(this);
  PlaceControl(ComboBox1, "ComboBox1", 88, 216, 129, 22);
  for (int kind = 1; kind <= 10; ++kind) ComboBox1->addItem(QStringLiteral("Kind %1").arg(kind));
  Label1->setBuddy(ComboBox1);

  Label2 = new QLabel(QStringLiteral("Monitor file"), this);
  PlaceCaption(Label2, "Label2", 16, 244, 65, 16);
  Edit1 = new QLineEdit(this);
  PlaceControl(Edit1, "Edit1", 88, 240, 105, 22);
  Edit1->setPlaceholderText(QStringLiteral("the kind's own"));
  Edit1->setClearButtonEnabled(true);
  Label2->setBuddy(Edit1);
  Edit1->setText(QFile::decodeName(MonitorOverridePathFromEnv().c_str()));
  Edit1->setToolTip(Edit1->text());
  connect(Edit1, &QLineEdit::textChanged, Edit1, &QLineEdit::setToolTip);
  Button2 = new QPushButton(QStringLiteral("..."), this);
  PlaceControl(Button2, "Button2", 196, 240, 21, 22);
  Button2->setToolTip(QStringLiteral("Choose the board's own monitor file"));
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });

  Label3 = new QLabel(QStringLiteral("Device"), this);
  PlaceCaption(Label3, "Label3", 16, 268, 65, 16);
  ComboBox2 = new QComboBox(this);
  PlaceControl(ComboBox2, "ComboBox2", 88, 264, 129, 22);
  ComboBox2->setEditable(true);
  ComboBox2->setInsertPolicy(QComboBox::NoInsert);
  ComboBox2->lineEdit()->setPlaceholderText(QStringLiteral("or a path, rfc2217://"));
  ComboBox2->lineEdit()->setClearButtonEnabled(true);
  ComboBox2->setToolTip(QStringLiteral("A serial device by name, a device path or rfc2217://HOST:PORT"));
  Label3->setBuddy(ComboBox2);
  ListDevices();
  ComboBox2->setCurrentIndex(-1);
  ComboBox2->setEditText(QString());
  connect(ComboBox2, &QComboBox::editTextChanged, this, [this](const QString& text) {
    const QString name = text.trimmed();
    if (theLoaderWindow) theLoaderWindow->ShowPortName(QString::fromStdString(choice_.PortName(name.toStdString())));
  });

  setTabOrder(Button1, RadioButton(1));
  for (int n = 1; n < 20; ++n) setTabOrder(RadioButton(n), RadioButton(n + 1));
  setTabOrder(RadioButton(20), ComboBox1);
  setTabOrder(ComboBox1, Edit1);
  setTabOrder(Edit1, Button2);
  setTabOrder(Button2, ComboBox2);

  ComboBox1->setCurrentIndex(choice_.Kind() - 1);
  connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (index >= 0) RadioButtonKindClick(21 + index);
  });

  thePortWindow = this;
}

PortWindow::~PortWindow() {
  if (thePortWindow == this) thePortWindow = nullptr;
}

void PortWindow::FormActivate() {
  if (const int n = choice_.ButtonPressedAtActivation()) RadioButtonClick(n);
}

void PortWindow::ListDevices(const std::string& root) {
  const QString shown = ComboBox2->currentText();
  ComboBox2->clear();
  for (const SerialDevice& d : ListSerialDevices(root)) {
    const QString name = QString::fromStdString(d.stablePath);
    ComboBox2->addItem(name);
    QString about = QString::fromStdString(d.description);
    if (d.stablePath != d.path) about += QStringLiteral(" (%1)").arg(QString::fromStdString(d.path));
    if (!d.comName.empty()) about += QStringLiteral(", %1").arg(QString::fromStdString(d.comName));
    ComboBox2->setItemData(ComboBox2->count() - 1, about, Qt::ToolTipRole);
  }
  ComboBox2->setEditText(shown);
}

std::string PortWindow::PortName() const {
  return choice_.PortName(ComboBox2->currentText().trimmed().toStdString());
}

void PortWindow::RadioButtonClick(int n) {
  if (!choice_.ChooseComRow(n)) return;
  // A COM button is a choice of its own: a device name would override it.
  ComboBox2->setEditText(QString());
  if (theLoaderWindow) theLoaderWindow->ShowPortName(QString::fromLatin1(portNames[n - 1]));
  if (choice_.ButtonPressesOk(n)) Button1Click();
}

void PortWindow::RadioButtonKindClick(int n) { choice_.ChooseKindButton(n); }

void PortWindow::ShowRemembered(const RememberedChoice& remembered) {
  if (const int n = PortWindowChoice::ComButtonNamed(remembered.port.toStdString())) {
    RadioButton(n)->setChecked(true);
    choice_.ChooseComRow(n);
    if (theLoaderWindow) theLoaderWindow->ShowPortName(QString::fromLatin1(portNames[n - 1]));
  } else if (!remembered.port.isEmpty()) {
    ComboBox2->setEditText(remembered.port);
  }
  if (remembered.kind != 0) ShowKind(remembered.kind);
  if (MonitorOverridePathFromEnv().empty()) Edit1->setText(remembered.monitorFile);
}

void PortWindow::ShowKind(int kind) { ComboBox1->setCurrentIndex(kind - 1); }  // its signal chooses

void PortWindow::Button2Click() {
  // Not the platform's own dialog: it would run a loop of its own that the
  // window could not be driven past.
  auto* dialog = new QFileDialog(this, QStringLiteral("Monitor file"), QFileInfo(Edit1->text()).absolutePath());
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setObjectName("MonitorFileDialog");
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setNameFilters({QStringLiteral("S-record files (%1)").arg(QLatin1String(kMonitorFilePatterns)),
                          QStringLiteral("All files (*)")});
  connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& file) { Edit1->setText(file); });
  dialog->open();
}

void PortWindow::Button1Click() {
  // A board's own monitor must fit the chosen kind's RAM; a file that does
  // not is said here, before anything is sent.
  const QString monitorPath = Edit1->text().trimmed();
  std::string reason;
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
  if (settings_) {
    const QString absolute = monitorPath.isEmpty() ? QString() : QFileInfo(monitorPath).absoluteFilePath();
    RememberedChoice::SavePortChoice(*settings_, QString::fromStdString(PortName()), choice_.Kind(), absolute);
  }
  if (theLoaderWindow) {
    LoadController& controller = theLoaderWindow->Controller();
    controller.SetChoice(choice_.AppliedTo(controller.Choice(), PortName()));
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

bool PortWindow::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  if (event->type() == QEvent::WindowActivate) FormActivate();
  return handled;
}

void PortWindow::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  if (event->isAccepted()) Q_EMIT closed();
}

void PortWindow::showEvent(QShowEvent* event) {
  if (!event->spontaneous()) CentreOnScreen(this);
  QWidget::showEvent(event);
}

}  // namespace vadra
