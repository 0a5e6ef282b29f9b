#pragma once
// Reaching the window's widgets by name or text, and answering the boxes and
// dialogs it opens, for the Qt suites and the screenshot driver.

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace novu::testing {

// The child of `parent` named `name`. A missing one ends the run there and
// then: every later step would only dereference it.
template <class T>
T* Find(const QObject* parent, const char* name) {
  T* child = parent->findChild<T*>(name);
  if (!child) qFatal("no %s named %s", T::staticMetaObject.className(), name);
  return child;
}

// The first child of `parent` of type T whose text() is `text`: buttons and
// actions have no object names, only what the user reads on them.
template <class T>
T* WithText(const QObject* parent, const QString& text) {
  for (T* child : parent->findChildren<T*>()) {
    if (child->text() == text) return child;
  }
  qFatal("no %s with the text %s", T::staticMetaObject.className(), qPrintable(text));
}

inline QPushButton* Button(const QObject* parent, const QString& text) {
  return WithText<QPushButton>(parent, text);
}

// Runs an event loop like the application's until `done` holds or
// `timeoutMs` has passed; true when `done` held. Unlike qWaitFor, which naps
// between its rounds, the loop keeps serving queued calls from other threads
// (a run's display operations) as they come.
inline bool RunEventsUntil(const std::function<bool()>& done, int timeoutMs) {
  if (done()) return true;
  QEventLoop loop;
  QTimer check, limit;
  QObject::connect(&check, &QTimer::timeout, [&] {
    if (done()) loop.quit();
  });
  QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
  check.start(5);
  limit.setSingleShot(true);
  limit.start(timeoutMs);
  loop.exec();
  return done();
}

// Runs `handle` on the next modal widget to appear (a message box or a
// dialog opened by the code under test), from inside its own event loop.
// The watch lasts as long as the returned object: a box that never came
// cannot leave a watcher behind that would answer a later test's box.
class ModalWatch {
 public:
  explicit ModalWatch(QTimer* timer, std::shared_ptr<bool> handled)
      : timer_(timer), handled_(std::move(handled)) {}
  ModalWatch(ModalWatch&&) = default;
  ModalWatch(const ModalWatch&) = delete;
  ModalWatch& operator=(const ModalWatch&) = delete;
  ~ModalWatch() = default;
  // True once a modal widget was handed to the handler.
  bool Handled() const { return *handled_; }

 private:
  std::unique_ptr<QTimer> timer_;
  std::shared_ptr<bool> handled_;
};

template <class Handler>
[[nodiscard]] ModalWatch WhenModal(Handler handle) {
  auto* timer = new QTimer;
  auto handled = std::make_shared<bool>(false);
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, handle, handled] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || *handled) return;
    timer->stop();
    *handled = true;
    handle(modal);
  });
  timer->start();
  return ModalWatch(timer, handled);
}

// What a message box showed, copied while it was open: the box is gone once
// the code that opened it has its answer.
struct BoxSeen {
  QString title;
  QString text;    // as the code set it
  QString detail;  // behind the details button; empty without one
  QString shown;   // what its label holds, which is what appears on screen
  Qt::TextFormat format = Qt::AutoText;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Reads `modal` as a message box and presses its button in `role`, as a user
// would. Empty, with the widget dismissed, when it is no message box or has
// no such button.
inline std::optional<BoxSeen> AnswerBox(QWidget* modal,
                                        QMessageBox::ButtonRole role = QMessageBox::AcceptRole) {
  auto* box = qobject_cast<QMessageBox*>(modal);
  QAbstractButton* press = nullptr;
  if (box) {
    for (QAbstractButton* b : box->buttons()) {
      if (box->buttonRole(b) == role) {
        press = b;
        break;
      }
    }
  }
  if (!press) {
    // Left open, it would hold the test in its event loop until the suite's
    // time limit; the caller's check on the empty answer reports it.
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
      dialog->reject();
    } else {
      modal->close();
    }
    return std::nullopt;
  }
  BoxSeen seen;
  seen.title = box->windowTitle();
  seen.text = box->text();
  seen.detail = box->detailedText();
  seen.format = box->textFormat();
  seen.icon = box->icon();
  if (auto* label = box->findChild<QLabel*>("qt_msgbox_label")) seen.shown = label->text();
  press->click();
  return seen;
}

}  // namespace novu::testing
