#pragma once
// Reaching the window's widgets by name or text, and answering the boxes and
// dialogs it opens, for the Qt suites and the screenshot driver.

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <memory>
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

}  // namespace novu::testing
