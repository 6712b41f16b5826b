#include "vadra/gui/fatal_window.h"

#include <QResizeEvent>
#include <QShowEvent>
#include <QTextOption>

#include "vadra/gui/port_window.h"
#include "vadra/gui/form_look.h"

namespace vadra {

FatalWindow* theFatalWindow = nullptr;

namespace {
// The outer size is 307 by 178 on a sizeable frame of 4-pixel borders under a
// 19-pixel caption: a client area of 299 by 151, which the memo spans.
constexpr int kClientWidth = 299;
constexpr int kClientHeight = 151;
constexpr int kMemoHeight = 97;
}  // namespace

FatalWindow::FatalWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("FatalWindow");
  setWindowTitle(QString());
  setFont(FormFont(11));
  resize(kClientWidth, kClientHeight);
  // Nothing behind it may be pressed: the target wants its power cycled first.
  setWindowModality(Qt::ApplicationModal);

  messageText = new QTextEdit(this);
  PlaceControl(messageText, "messageText", 0, 0, kClientWidth, kMemoHeight);
  messageText->setAcceptRichText(false);
  // A message to read, not to edit.
  messageText->setReadOnly(true);
  messageText->document()->setDefaultTextOption(QTextOption(Qt::AlignHCenter));
  // The text widget keeps lines apart by LF alone; the CR of each line end
  // would show as a stray character.
  messageText->setPlainText(QString::fromLatin1(kFatalErrorText).remove(QLatin1Char('\r')));

  continueButton = new QPushButton(QStringLiteral("Continue"), this);
  PlaceControl(continueButton, "continueButton", 96, 112, 97, 33);
  connect(continueButton, &QPushButton::clicked, this, [this] { OnContinueClicked(); });

  setTabOrder(messageText, continueButton);
  theFatalWindow = this;
}

FatalWindow::~FatalWindow() {
  if (theFatalWindow == this) theFatalWindow = nullptr;
}

void FatalWindow::OnContinueClicked() {
  if (thePortWindow) thePortWindow->close();
}

void FatalWindow::resizeEvent(QResizeEvent* event) {
  // Aligned to the top edge: the memo follows the window's width.
  messageText->setGeometry(0, 0, event->size().width(), kMemoHeight);
}

void FatalWindow::showEvent(QShowEvent* event) {
  if (!event->spontaneous()) CentreOnScreen(this);
  QWidget::showEvent(event);
}

}  // namespace vadra
