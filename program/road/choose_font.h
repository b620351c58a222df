// Answers the Choose Font dialog that an open brings up, for the road
// tests: checks the members `check` accepts and presses Open.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

namespace kip::testing {

// Runs open; the first Choose Font dialog it shows is answered.  Answers
// the names the dialog listed (none when no dialog came).
inline std::vector<std::string> AnswerChooseFont(const std::function<void()>& open,
                                                 const std::function<bool(const QString&)>& check) {
  std::vector<std::string> listed;
  QTimer poll;
  poll.setInterval(5);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    QListWidget* list = dialog ? dialog->findChild<QListWidget*>() : nullptr;
    if (!list) return;
    poll.stop();
    for (int i = 0; i < list->count(); ++i) {
      QListWidgetItem* item = list->item(i);
      listed.push_back(item->text().toStdString());
      item->setCheckState(check(item->text()) ? Qt::Checked : Qt::Unchecked);
    }
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
      if (b->text() == "Open") b->click();
  });
  poll.start();
  open();
  poll.stop();
  return listed;
}

}  // namespace kip::testing
