// The Qt side of the described dialogs (kip/runtime/dialogs.h): dialog
// templates read from JSON, the widgets of each control, and the backend
// that the description layer drives.
//
// A template is the resource "DIALOG/<number>" (app/resources/dialogs/
// <number>.json), one JSON object:
//   {"width": 200, "height": 120,            size in dialog units
//    "title": "Localizable key",             optional
//    "items": [{"id": 1, "control": "button", "x": 140, "y": 100,
//               "width": 50, "height": 14, "style": "default",
//               "text": "OK"}, ...]}
// A dialog unit is the application font's average character width / 4
// across and its height / 8 down.  Controls: button, checkbox, radio, edit,
// multiline, label, group, combo (a drop-down list), combo-edit, list,
// spin, slider, scrollbar, tabs, checklist, date, header, table,
// placeholder.  "text" is a key of the "Localizable" table.  Ids are 1 to
// 32767 and unique; every item lies inside the dialog.  A template that is
// not such an object is refused, and the run fails with -108 before
// anything is shown.
//
// Widgets: number fields are QLineEdits rebuilt through the number filters
// on textEdited (the caret kept from the end, never inside the unit);
// combos are QComboBoxes whose entries carry ComboItem records (disabled
// entries and separators are skipped by the arrows and cannot be clicked,
// the highlighted picture is inverted, typing selects by prefix with a 500
// ms restart; editable combos complete what is typed); radio buttons are
// not automatic (the layer checks them); tabs are a QTabBar over page
// widgets; check lists a checkable QTreeWidget; dates a QDateTimeEdit in
// UTC (seconds since 1904).  The run is QDialog::exec(), application-modal;
// done(item) carries the whole item number.  UI thread only.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kip/runtime/dialogs.h"

class QWidget;
class QDialog;
class QByteArray;

namespace kip {

struct DialogTemplateItem {
  int id = 0;
  QString control;
  int x = 0, y = 0, width = 0, height = 0;
  QString style;
  QString text;  // a "Localizable" key
};

struct DialogTemplate {
  int width = 0, height = 0;
  QString title;
  std::vector<DialogTemplateItem> items;
};

// The known control names.
bool IsDialogControlName(const QString& control);
// Reads a template; false (with a reason) for anything but a well-formed
// one.
bool ParseDialogTemplate(const QByteArray& json, DialogTemplate* out, QString* error = nullptr);
// The template of a number from the program's resources.
bool LoadDialogTemplateNumber(int number, DialogTemplate* out);

// The pixel size of dialog units in the application font.
double DialogUnitX();
double DialogUnitY();

// A UTF-8 text for a widget; text that is not valid UTF-8 is taken in code
// page 1252.
QString DialogText(const std::string& utf8);

// The table view of kind 26 comes from the table framework: the factory
// makes a view (normally a QAbstractItemView whose rows are the table's
// rows) inside parent.  Without one, a table item has no view.
using DialogTableFactory = std::function<QWidget*(QWidget* parent, int item, int rows, int columns)>;
void SetDialogTableFactory(DialogTableFactory factory);

// The clock of combo type-ahead (milliseconds); tests replace it.
void SetComboTypeAheadClock(std::function<int64_t()> clock);

// Installs the Qt backend as the description layer's and routes its caught
// failures to the application's notification routine.
void InstallQtDialogs();

// The dialog being run (tests reach widgets through it), null when none.
QDialog* CurrentQtDialog();
// The widget of an item in the current dialog (dialog, shown page, pages).
QWidget* DialogItemWidget(int item);

}  // namespace kip
