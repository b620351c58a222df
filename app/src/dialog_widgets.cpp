/*
 * Builds live Qt dialogs from JSON templates and connects them to the dialog layer, which knows
 * controls only by item number. Creating a dialog parses its template, makes one widget for each
 * item and then fits the widgets to the current font. User actions travel out as commands carrying
 * the item number, and the layer reads and changes the controls through the backend's item
 * methods, which block signals where a change would otherwise come back as a command. Open dialogs
 * form a chain through gCurrent, with the newest in front. InstallQtDialogs registers the backend
 * with the layer.
 */
#include "kip/app/dialog_widgets.h"
#include "kip/app/win_table_view.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QItemSelectionModel>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSlider>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTimeZone>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>
#include <map>
#include <memory>
#include <set>

#include "kip/app/menu_receiver.h"
#include "kip/app/frame_handle.h"
#include "kip/app/frame_proc.h"
#include "kip/app/glyph_lookup.h"
#include "kip/app/menus.h"
#include "kip/app/resources.h"
#include "kip/app/shell.h"
#include "kip/app/text_convert.h"
#include "kip/runtime/failure.h"

namespace kip {

namespace {

constexpr int kComboItemRole = Qt::UserRole + 1;   // index into the entries

// The control names a template may use. Make needs a branch for each of them: a name listed here
// without one would pass the parser, and Build would then leave the item out.
const char* const kControls[] = {"button", "checkbox", "radio",  "edit",      "multiline", "label",
                                 "group",  "combo",    "combo-edit", "list",  "spin",      "slider",
                                 "scrollbar", "tabs",  "checklist", "date",   "header",    "table",
                                 "placeholder", "drawn", "vscrollbar"};

// While this is empty, TableCreate does nothing and the table's placeholder stays bare.
DialogTableFactory gTableFactory;
std::function<int64_t()> gClock;

// Milliseconds for the type-ahead of combo boxes. Without a set clock they count from the first
// call, so only differences between two results mean anything.
int64_t NowMs() {
  if (gClock) return gClock();
  static QElapsedTimer timer;
  if (!timer.isValid()) timer.start();
  return timer.elapsed();
}

QString Localized(const QString& key) {
  if (key.isEmpty()) return key;
  return QString::fromStdString(LocStringUtf8("Localizable", key.toStdString()));
}

std::string ToUtf8(const QString& s) { return s.toStdString(); }

// UTF-16 offset of a UTF-8 byte offset in text, and back.
int Utf16Offset(const std::string& text, int bytes) {
  // Offsets outside the text are pulled to its ends. In a text of one, two and three byte
  // characters, byte offset 3 is unit offset 2, and Utf8Offset turns 2 back into 3.
  bytes = std::clamp(bytes, 0, static_cast<int>(text.size()));
  return static_cast<int>(QString::fromUtf8(text.data(), bytes).size());
}
int Utf8Offset(const QString& text, int units) {
  units = std::clamp(units, 0, static_cast<int>(text.size()));
  return static_cast<int>(text.left(units).toUtf8().size());
}

// Kept in UTC so that adding and subtracting seconds never crosses a daylight saving change.
QDateTime Epoch1904() { return QDateTime(QDate(1904, 1, 1), QTime(0, 0), Qt::UTC); }

// The up-down arrows of a spin item.
class SpinArrows : public QWidget {
 public:
  SpinArrows(QWidget* parent, int item) : QWidget(parent), item_(item) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    up_ = new QToolButton(this);
    up_->setArrowType(Qt::UpArrow);
    down_ = new QToolButton(this);
    down_->setArrowType(Qt::DownArrow);
    layout->addWidget(up_);
    layout->addWidget(down_);
    QObject::connect(up_, &QToolButton::clicked, [this] { DlgSpinDelta(item_, 1); });
    QObject::connect(down_, &QToolButton::clicked, [this] { DlgSpinDelta(item_, -1); });
  }
  QToolButton* up_;
  QToolButton* down_;

 private:
  int item_;
};

// A combo box over ComboItem records.
class ItemCombo : public QComboBox {
 public:
  ItemCombo(QWidget* parent, int item, bool editable) : QComboBox(parent), item_(item) {
    // The box gets its own standard item model, which is what makes the static casts of model() in
    // the methods below valid.
    setModel(new QStandardItemModel(this));
    setEditable(editable);
    if (editable) {
      // Enter must not add the typed text as a new row, and Qt's completer is removed because the
      // ComboAutoComplete functions complete the text instead.
      setInsertPolicy(QComboBox::NoInsert);
      setCompleter(nullptr);
      lineEdit()->installEventFilter(this);
      QObject::connect(lineEdit(), &QLineEdit::textEdited,
                       [this] { if (!programmatic_) DlgCommand(item_, kNotifyComboEditUpdate); });
    }
    // Qt sends activated for a choice by the user only, so Select does not come back through here.
    // The key handler therefore sends its own command after calling Select.
    QObject::connect(this, QOverload<int>::of(&QComboBox::activated),
                     [this](int) { DlgCommand(item_, kNotifySelChange); });
  }

  void SetEntries(const std::vector<ComboItem>& entries) {
    QSignalBlocker block(this);
    entries_ = entries;
    auto* m = static_cast<QStandardItemModel*>(model());
    m->clear();
    for (size_t i = 0; i < entries_.size(); ++i) m->appendRow(MakeRow(entries_[i]));
    // Filling an empty combo box makes Qt select a row by itself; this puts the box back to no
    // selection.
    setCurrentIndex(-1);
  }
  void Insert(int index, const ComboItem& entry) {
    // Only the box's own signals are blocked. The model still tells the box about the new row. The
    // index must lie between 0 and the number of entries.
    QSignalBlocker block(this);
    entries_.insert(entries_.begin() + index, entry);
    static_cast<QStandardItemModel*>(model())->insertRow(index, MakeRow(entry));
  }
  void Remove(int index) {
    QSignalBlocker block(this);
    if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return;
    entries_.erase(entries_.begin() + index);
    static_cast<QStandardItemModel*>(model())->removeRow(index);
  }
  void EnableEntry(int index, bool on) {
    if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return;
    entries_[static_cast<size_t>(index)].enabled = on;
    auto* row = static_cast<QStandardItemModel*>(model())->item(index);
    if (row) row->setFlags(FlagsOf(entries_[static_cast<size_t>(index)]));
  }
  void Select(int index) {
    QSignalBlocker block(this);
    programmatic_ = true;
    // Setting the index to -1 clears the line of an editable box, so what the user typed is saved
    // first and put back afterwards. This lets typed text that matches no entry stay.
    const QString text = isEditable() ? currentText() : QString();
    setCurrentIndex(index >= 0 && index < count() ? index : -1);
    if (isEditable() && index < 0) lineEdit()->setText(text);
    programmatic_ = false;
  }
  void SetEditText(const QString& text) {
    programmatic_ = true;
    if (isEditable()) lineEdit()->setText(text);
    programmatic_ = false;
  }
  const std::vector<ComboItem>& entries() const { return entries_; }

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    if (!isEditable()) {
      const int key = e->key();
      if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right) {
        const int dir = (key == Qt::Key_Up || key == Qt::Key_Left) ? -1 : 1;
        const int current = currentIndex();
        // The step function gets the entries as well as the index, so it can pass over those that
        // may not be chosen. If it returns the current index nothing is reported, but the key
        // still counts as handled.
        const int next = ComboStepAllowed(entries_, current, dir);
        if (next != current) {
          Select(next);
          DlgCommand(item_, kNotifySelChange);
        }
        return;
      }
      const QString text = e->text();
      // Printable keys, a space among them, go to the type-ahead and not to Qt's own handling.
      // Keys with Ctrl or Alt are left to Qt so that shortcuts keep working.
      if (!text.isEmpty() && text[0].isPrint() && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        const int found = typeAhead_.Key(entries_, currentIndex(), ToUtf8(text), NowMs());
        if (found >= 0 && found != currentIndex()) {
          Select(found);
          DlgCommand(item_, kNotifySelChange);
        }
        return;
      }
    }
    QComboBox::keyPressEvent(e);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != lineEdit()) return QComboBox::eventFilter(watched, event);
    // The case is corrected when the user leaves the field, not while typing. Returning false lets
    // the line edit handle the focus loss as well.
    if (event->type() == QEvent::FocusOut) {
      FixCase();
      return false;
    }
    if (event->type() != QEvent::KeyPress) return false;
    auto* e = static_cast<QKeyEvent*>(event);
    QLineEdit* edit = lineEdit();
    ComboEditState state = EditState();
    switch (e->key()) {
      case Qt::Key_Up:
      case Qt::Key_Down: {
        const int dir = e->key() == Qt::Key_Up ? -1 : 1;
        const int current = currentIndex();
        // With nothing selected, either arrow starts at entry 0, or steps down from -1 when entry
        // 0 may not be chosen. The test that follows is needed because a step may find no usable
        // entry and leave next at -1 or on one to skip.
        int next = current < 0 ? (ComboItemSkippable(entries_, 0) ? ComboStepAllowed(entries_, -1, 1) : 0)
                               : ComboStepAllowed(entries_, current, dir);
        if (next >= 0 && !ComboItemSkippable(entries_, next)) {
          Select(next);
          SetEditText(DialogText(entries_[static_cast<size_t>(next)].label));
          // With all the text selected, the next typed character replaces it.
          edit->selectAll();
        }
        return true;
      }
      case Qt::Key_Backspace:
        // The completion functions work on a copy of the line's state. Each key follows the same
        // path: read the state, let the function change it, write it back with Apply, then send
        // the update command so the layer reads the finished text.
        ComboAutoCompleteBackspace(entries_, state);
        Apply(state);
        DlgCommand(item_, kNotifyComboEditUpdate);
        return true;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        hidePopup();
        ComboAutoCompleteEnter(entries_, state);
        Apply(state);
        DlgCommand(item_, kNotifyComboEditUpdate);
        return false;  // the dialog still sees Enter
      default:
        break;
    }
    const QString text = e->text();
    if (text.isEmpty() || !text[0].isPrint() || (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
      return false;
    ComboAutoCompleteChar(entries_, state, ToUtf8(text));
    Apply(state);
    DlgCommand(item_, kNotifyComboEditUpdate);
    return true;
  }

 private:
  ComboEditState EditState() const {
    ComboEditState s;
    const QLineEdit* edit = lineEdit();
    const QString text = edit->text();
    s.text = ToUtf8(text);
    // Without a selection, both ends are set to the caret, so an empty range stands for the caret
    // position. Qt counts UTF-16 units while the completion functions use byte offsets, hence the
    // conversion below.
    int start = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
    int end = edit->hasSelectedText() ? edit->selectionEnd() : start;
    s.selectionStart = Utf8Offset(text, start);
    s.selectionEnd = Utf8Offset(text, end);
    s.selected = currentIndex();
    return s;
  }
  void Apply(const ComboEditState& s) {
    // The order matters: selecting an entry can replace the text, and setting the text moves the
    // caret. The caret or selection must therefore be set last.
    Select(s.selected);
    SetEditText(DialogText(s.text));
    const int start = Utf16Offset(s.text, s.selectionStart);
    const int end = Utf16Offset(s.text, s.selectionEnd);
    if (end > start)
      lineEdit()->setSelection(start, end - start);
    else
      lineEdit()->setCursorPosition(start);
  }
  void FixCase() {
    std::string text = ToUtf8(lineEdit()->text());
    // The second test avoids an update command when the corrected text is the same as what the
    // line already shows.
    if (ComboFixCase(entries_, text) && DialogText(text) != lineEdit()->text()) {
      SetEditText(DialogText(text));
      lineEdit()->selectAll();
      DlgCommand(item_, kNotifyComboEditUpdate);
    }
  }
  static Qt::ItemFlags FlagsOf(const ComboItem& e) {
    if (e.separator || !e.enabled) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  }
  QStandardItem* MakeRow(const ComboItem& e) {
    auto* row = new QStandardItem;
    if (e.separator) {
      // This description is the mark by which Qt's combo box delegate recognises a row to draw as
      // a separator line.
      row->setData(QStringLiteral("separator"), Qt::AccessibleDescriptionRole);
    } else {
      row->setText(DialogText(e.label));
      if (e.picture > 0) {
        ResHandle png = ResLoad("PNG", e.picture);
        QImage image;
        if (png && image.loadFromData(png->data(), static_cast<int>(png->size()), "PNG")) {
          QIcon icon(QPixmap::fromImage(image));
          // The picture for the highlighted row has its colours inverted and its transparency
          // kept: opaque black becomes opaque white. The conversion to ARGB gives the pixels a
          // format with separate colour and alpha channels.
          QImage inverted = image.convertToFormat(QImage::Format_ARGB32);
          inverted.invertPixels(QImage::InvertRgb);
          icon.addPixmap(QPixmap::fromImage(inverted), QIcon::Selected);
          row->setIcon(icon);
        }
      }
    }
    row->setFlags(FlagsOf(e));
    return row;
  }

  int item_;
  std::vector<ComboItem> entries_;
  ComboTypeAhead typeAhead_;
  bool programmatic_ = false;
};

class QtDialog;
// The newest open dialog, or null. Each dialog remembers the one before it, so closing a nested
// dialog makes the outer one current again.
QtDialog* gCurrent = nullptr;

// Watches every control of a dialog: Up and Down (without Ctrl, Alt or
// Meta) and the loss of the focus go to the dialog layer, which runs the
// item's action when the item asked for such reports; a key the layer
// took goes no further.
class ItemReports : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QVariant id = watched->property("kipItem");
    if (!id.isValid()) return false;
    if (event->type() == QEvent::KeyPress) {
      const auto* k = static_cast<QKeyEvent*>(event);
      if (k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
      // Keys other than the two arrows give 0, and the test below then passes them on without
      // asking the layer.
      const int code = k->key() == Qt::Key_Up ? kDlgKeyUp : k->key() == Qt::Key_Down ? kDlgKeyDown : 0;
      return code != 0 && DlgKey(id.toInt(), code);
    }
    if (event->type() == QEvent::FocusOut) DlgFocusLost(id.toInt());
    return false;
  }
};

// A drawn item: paints through the procedure the description gave it.  A
// failure raised while drawing leaves the rest of the area as it is.
class DrawnItem : public QWidget {
 public:
  DrawnItem(QWidget* parent, int item) : QWidget(parent), item_(item) {}
  void SetDraw(DItemDrawProc draw) {
    draw_ = std::move(draw);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!draw_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    try {
      FailFrame frame;
      // The rectangle is in the widget's own coordinates, starting at 0, 0. The painter lives only
      // for this call, so the procedure must not keep the pointer.
      draw_(item_, DlgRect{0, 0, width(), height()}, &painter);
    } catch (const Failure&) {
    }
  }

 private:
  int item_;
  DItemDrawProc draw_;
};


// Listens for each table notification name from any sender and picks out its own table by address
// in Notify. It holds plain pointers to the view, so it has to be destroyed before the view is.
class TableObserver : public Observer {
 public:
  TableObserver(int item, QWidget* view)
      : Observer(nullptr, 0), item_(item), view_(view), table_(dynamic_cast<kip::TableView*>(view)) {
    // Every notification a table view posts (with itself as the sender)
    // makes a command of its table item.
    for (const char* name : kip::kTableNotificationNames) NotificationCenter::Instance().AddObserver(this, name);
  }
  ~TableObserver() override { NotificationCenter::Instance().RemoveObserverEverywhere(this); }
  void Notify(const char*, void* sender, int32_t) override {
    // The sender arrives as an untyped pointer. A view's address as a QWidget can differ from its
    // address as a TableView when it derives from both, so both are compared.
    if (sender == view_ || (table_ && sender == table_)) DlgCommand(item_, kNotifyTableChange);
  }

 private:
  int item_;
  QWidget* view_;
  kip::TableView* table_;  // the framework's table of the view, when it is one
};

// The dialog window: Escape and the close box mean the Cancel item.
class DescribedDialog : public QDialog {
 public:
  using QDialog::QDialog;
  // This does not close the window. The Cancel item's command runs first, and the window closes
  // when End calls done, which does not come back through reject.
  void reject() override { DlgCommand(2); }
};

// One window of controls: the dialog or a page.
struct ControlWindow {
  QWidget* root = nullptr;
  // Sorted by item number for lookup, which loses the template's order; order keeps that for the
  // layout passes.
  std::map<int, QWidget*> controls;
  // Decides which page answers first when several pages use the same item number, so it must
  // change together with the visibility of root.
  bool shown = true;
  std::vector<QWidget*> order;  // the controls in the template's order
  int height = 0;               // the window's height, grown where texts need it
};

// windows_[0] is the dialog itself and the entries after it are pages. A page handle is its index
// in windows_, so 0 can mean failure, and handles stay valid because windows are never removed
// from the vector.
class QtDialog : public DialogBackend {
 public:
  explicit QtDialog(bool foreground) : foreground_(foreground) {}
  ~QtDialog() override {
    // The observers go first, since they point at views that die with the dialog. The position is
    // saved while the window still exists. Deleting the dialog also deletes its controls, pages,
    // shortcuts and event filter.
    tableObservers_.clear();
    if (gCurrent == this) gCurrent = previous_;
    if (dialog_) {
      DialogPositionSave(dialog_, templateNumber_);
      delete dialog_;
    }
  }

  bool Create(int templateNumber) override {
    DialogTemplate t;
    // Fails before anything is made, so a failed Create leaves gCurrent and the chain of dialogs
    // alone.
    if (!LoadDialogTemplateNumber(templateNumber, &t)) return false;
    templateNumber_ = templateNumber;
    QWidget* owner = foreground_ ? QApplication::activeWindow() : MainFrameWidget();
    dialog_ = new DescribedDialog(owner);
    reports_ = new ItemReports(dialog_);
    dialog_->setWindowModality(Qt::ApplicationModal);
    dialog_->setWindowTitle(t.title.isEmpty() ? QString::fromStdString(LocStringUtf8("Alerts", "AppName"))
                                              : Localized(t.title));
    dialog_->setFixedSize(Px(t.width, true), Px(t.height, false));
    windows_.push_back({dialog_, {}, true});
    Build(t, windows_[0]);
    previous_ = gCurrent;
    gCurrent = this;
    // The text fields of a dialog owned by the main frame take the menu's
    // editing commands.
    if (!foreground_) {
      if (MMenu* menu = ActiveMenu()) {
        MenuEnableItems(*menu, -1, {kDialogEditCommands[0], kDialogEditCommands[1],
                                    kDialogEditCommands[2], kDialogEditCommands[3]});
        menu->Update();
      }
    }
    return true;
  }

  int Run() override {
    DialogPositionRestore(dialog_, templateNumber_, dialog_->parentWidget());
    const int result = dialog_->exec();
    // The item passed to End is the answer; the result of exec counts only when End was never
    // called.
    return ended_ ? endedItem_ : result;
  }
  void End(int item) override {
    ended_ = true;
    endedItem_ = item;
    if (dialog_) dialog_->done(item);
  }
  void BringToTop() override {
    dialog_->raise();
    dialog_->activateWindow();
  }
  // The dialog is the context object of the timer, so the call is dropped if the dialog is deleted
  // before the time is up.
  void StartTimer(int ms) override { QTimer::singleShot(ms, dialog_, [] { DlgTimerFired(); }); }
  void Grow(int dw, int dh) override {
    dialog_->setFixedSize(dialog_->width() + dw, dialog_->height() + dh);
  }
  void SetAccelerators(const std::vector<std::pair<std::string, int>>& keys) override {
    // The new list replaces the old one as a whole. The deleted shortcuts take their connections
    // with them.
    for (QShortcut* s : shortcuts_) delete s;
    shortcuts_.clear();
    for (const auto& [sequence, item] : keys) {
      auto* s = new QShortcut(QKeySequence(QString::fromStdString(sequence)), dialog_);
      // A plain copy, because lambdas could not capture a structured binding before C++20.
      const int id = item;
      QObject::connect(s, &QShortcut::activated, [id] { DlgCommand(id); });
      shortcuts_.push_back(s);
    }
  }

  // Searches the dialog first, then the pages marked as shown, then the others. If pages 1 and 2
  // both have an item 5 and only page 2 is shown, page 2's control is returned. An item found only
  // on a hidden page can still be read and set.
  QWidget* Widget(int item) {
    if (auto it = windows_[0].controls.find(item); it != windows_[0].controls.end()) return it->second;
    for (size_t i = 1; i < windows_.size(); ++i)
      if (windows_[i].shown)
        if (auto it = windows_[i].controls.find(item); it != windows_[i].controls.end()) return it->second;
    for (size_t i = 1; i < windows_.size(); ++i)
      if (auto it = windows_[i].controls.find(item); it != windows_[i].controls.end()) return it->second;
    return nullptr;
  }
  QDialog* dialog() const { return dialog_; }

  bool HasControl(int item) override { return Widget(item) != nullptr; }

  std::string GetText(int item) override {
    QWidget* w = Widget(item);
    if (auto* e = qobject_cast<QLineEdit*>(w)) return ToUtf8(e->text());
    if (auto* e = qobject_cast<QPlainTextEdit*>(w)) return ToUtf8(e->toPlainText());
    if (auto* c = qobject_cast<QComboBox*>(w)) return ToUtf8(c->currentText());
    if (auto* l = qobject_cast<QLabel*>(w))
      return ToUtf8(l->property("kipFullText").isValid() ? l->property("kipFullText").toString() : l->text());
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return ToUtf8(b->text());
    if (auto* g = qobject_cast<QGroupBox*>(w)) return ToUtf8(g->title());
    return {};
  }
  void SetText(int item, const std::string& text) override {
    QWidget* w = Widget(item);
    const QString t = DialogText(text);
    // Without the block, a multiline field would report this change as an edit by the user. A null
    // widget is harmless here, and the casts below then match nothing. ItemCombo needs
    // dynamic_cast because it has no Qt meta-object of its own.
    QSignalBlocker block(w);
    if (auto* e = qobject_cast<QLineEdit*>(w)) e->setText(t);
    else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) p->setPlainText(QString(t).replace("\r\n", "\n"));
    else if (auto* c = dynamic_cast<ItemCombo*>(w)) c->SetEditText(t);
    else if (auto* l = qobject_cast<QLabel*>(w)) SetLabelText(l, t);
    else if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(t);
    else if (auto* g = qobject_cast<QGroupBox*>(w)) g->setTitle(t);
  }
  // A text the program puts in a label wraps where the label has room for
  // more than one line; a text that still does not fit (a long path, most
  // often) shows elided in its middle, whole in the label's tooltip, and
  // reads back whole.
  static void SetLabelText(QLabel* l, const QString& t) {
    // The marks of an earlier elided text are removed first. Otherwise GetText would go on
    // returning the old full text when the new one fits.
    l->setProperty("kipFullText", QVariant());
    l->setToolTip(QString());
    l->setText(t);
    if (t.isEmpty() || l->width() <= 0) return;
    const QFontMetrics metrics(l->font());
    // With a font 16 pixels high, a label of 34 pixels has room for two lines and may wrap, while
    // one of 30 is treated as a single line.
    if (l->height() >= 2 * metrics.height()) {
      l->setWordWrap(true);
      l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      if (l->heightForWidth(l->width()) <= l->height()) return;
    } else if (l->sizeHint().width() <= l->width()) {
      return;
    }
    // Wrapping may have just been turned on in the attempt above, but an elided text is a single
    // line.
    l->setWordWrap(false);
    // A contents width of 200 with no margin and Qt's default indent of -1 leaves 198: a negative
    // indent counts as 0, and 2 pixels are kept free. The limit at 0 below covers very narrow
    // labels.
    const int room = l->contentsRect().width() - 2 * l->margin() - std::max(l->indent(), 0) - 2;
    l->setText(metrics.elidedText(QString(t).replace('\n', ' '), Qt::ElideMiddle, std::max(room, 0)));
    l->setProperty("kipFullText", t);
    l->setToolTip(t);
  }
  // Gives the line of a field or an editable combo box. Other controls give null, multiline fields
  // and fixed combo boxes included, and the caret methods then do nothing.
  QLineEdit* LineEdit(int item) {
    QWidget* w = Widget(item);
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e;
    if (auto* c = qobject_cast<QComboBox*>(w)) return c->lineEdit();
    return nullptr;
  }
  int GetCaret(int item) override {
    QLineEdit* e = LineEdit(item);
    return e ? e->cursorPosition() : 0;
  }
  void SetCaret(int item, int caret) override {
    if (QLineEdit* e = LineEdit(item)) e->setCursorPosition(caret);
  }
  void SetMaxLength(int item, int n) override {
    // Zero or less lifts the limit by restoring the default length of a Qt line edit.
    if (QLineEdit* e = LineEdit(item)) e->setMaxLength(n > 0 ? n : 32767);
  }
  bool IsMultiline(int item) override { return qobject_cast<QPlainTextEdit*>(Widget(item)) != nullptr; }
  int GetCheck(int item) override {
    auto* b = qobject_cast<QAbstractButton*>(Widget(item));
    return b && b->isChecked() ? 1 : 0;
  }
  void SetCheck(int item, int state) override {
    if (auto* b = qobject_cast<QAbstractButton*>(Widget(item))) {
      QSignalBlocker block(b);
      b->setChecked(state != 0);
    }
  }
  void Enable(int item, bool on) override {
    if (QWidget* w = Widget(item)) w->setEnabled(on);
  }
  void Show(int item, bool on) override {
    if (QWidget* w = Widget(item)) w->setVisible(on);
  }
  bool IsVisible(int item) override {
    QWidget* w = Widget(item);
    // Asks whether the control itself was hidden, not whether it can be seen now. A control on a
    // hidden page, or in a dialog that is not yet on screen, still counts as visible.
    return w && !w->isHidden();
  }
  void Focus(int item) override {
    if (QWidget* w = Widget(item)) w->setFocus(Qt::OtherFocusReason);
  }
  void SelectAllText(int item) override {
    if (QLineEdit* e = LineEdit(item)) {
      e->setFocus(Qt::OtherFocusReason);
      e->selectAll();
    }
  }
  int FocusItem() override {
    QWidget* f = QApplication::focusWidget();
    for (const ControlWindow& cw : windows_)
      for (const auto& [id, w] : cw.controls)
        if (w == f || (f && w->isAncestorOf(f))) return id;
    return 0;
  }

  void ListSet(int item, const std::vector<ComboItem>& entries) override {
    QWidget* w = Widget(item);
    if (auto* c = dynamic_cast<ItemCombo*>(w)) c->SetEntries(entries);
    if (auto* l = qobject_cast<QListWidget*>(w)) {
      QSignalBlocker block(l);
      l->clear();
      // A plain list takes only the labels; the separator, picture and enabled state of an entry
      // matter only in combo boxes.
      for (const ComboItem& e : entries) l->addItem(DialogText(e.label));
    }
  }
  void ListInsert(int item, int index, const ComboItem& entry) override {
    QWidget* w = Widget(item);
    if (auto* c = dynamic_cast<ItemCombo*>(w)) c->Insert(index, entry);
    if (auto* l = qobject_cast<QListWidget*>(w)) l->insertItem(index, DialogText(entry.label));
  }
  void ListRemove(int item, int index) override {
    QWidget* w = Widget(item);
    if (auto* c = dynamic_cast<ItemCombo*>(w)) c->Remove(index);
    // takeItem hands the row over to the caller, so it has to be deleted here. An index with no
    // row gives null, which is harmless to delete.
    if (auto* l = qobject_cast<QListWidget*>(w)) delete l->takeItem(index);
  }
  void ListEnable(int item, int index, bool on) override {
    if (auto* c = dynamic_cast<ItemCombo*>(Widget(item))) c->EnableEntry(index, on);
  }
  int ListSelection(int item) override {
    QWidget* w = Widget(item);
    if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentIndex();
    if (auto* l = qobject_cast<QListWidget*>(w)) return l->currentRow();
    return -1;
  }
  void ListSelect(int item, int index) override {
    QWidget* w = Widget(item);
    if (auto* c = dynamic_cast<ItemCombo*>(w)) c->Select(index);
    if (auto* l = qobject_cast<QListWidget*>(w)) {
      QSignalBlocker block(l);
      l->setCurrentRow(index);
    }
  }

  void SliderSetup(int item, int minimum, int maximum, int position, int page) override {
    if (auto* s = qobject_cast<QAbstractSlider*>(Widget(item))) {
      QSignalBlocker block(s);
      // The range is set before the value, because the slider limits a value to the range it has
      // at that moment. A maximum below the minimum gives a range of one value, as with 0 and -3,
      // which becomes 0 to 0.
      s->setRange(minimum, std::max(minimum, maximum));
      s->setPageStep(std::max(page, 1));
      s->setValue(position);
    }
  }
  int SliderPosition(int item) override {
    auto* s = qobject_cast<QAbstractSlider*>(Widget(item));
    return s ? s->value() : 0;
  }

  // A positive number picks the template by number, otherwise the name does. Returns the page's
  // handle, or 0 when the template cannot be loaded or parsed. The page stays hidden until it is
  // embedded or shown.
  int CreatePage(int templateNumber, const std::string& name) override {
    DialogTemplate t;
    bool ok = false;
    if (templateNumber > 0) {
      ok = LoadDialogTemplateNumber(templateNumber, &t);
    } else {
      ResHandle res;
      ok = LoadDialogTemplate(name, &res) &&
           ParseDialogTemplate(QByteArray(reinterpret_cast<const char*>(res->data()),
                                          static_cast<qsizetype>(res->size())),
                               &t);
    }
    if (!ok) return 0;
    auto* page = new QWidget(dialog_);
    page->setObjectName(QStringLiteral("kipPage%1").arg(templateNumber > 0 ? templateNumber : 0));
    page->resize(Px(t.width, true), Px(t.height, false));
    // The height before fitting, stored because Build may make the page taller. TabsBuild compares
    // the two.
    page->setProperty("kipTemplateHeight", Px(t.height, false));
    windows_.push_back({page, {}, false});
    Build(t, windows_.back());
    page->hide();
    return static_cast<int>(windows_.size() - 1);
  }
  void PageEmbed(int handle, int item, int placeholder) override {
    // Handle 0 would be the dialog itself, so only the handles of pages pass.
    if (handle <= 0 || static_cast<size_t>(handle) >= windows_.size()) return;
    ControlWindow& cw = windows_[static_cast<size_t>(handle)];
    if (QWidget* p = Widget(placeholder)) {
      // The page takes the place of the placeholder under the same parent. Changing the parent
      // hides a widget in Qt, so the page must be shown again afterwards.
      cw.root->setParent(p->parentWidget());
      cw.root->setGeometry(p->geometry());
      p->hide();
    }
    cw.root->setProperty("kipItem", item);
    cw.root->show();
    cw.shown = true;
  }
  void PageShow(int handle, bool show) override {
    if (handle <= 0 || static_cast<size_t>(handle) >= windows_.size()) return;
    windows_[static_cast<size_t>(handle)].root->setVisible(show);
    // Widget uses this flag in its search, so hiding a page also changes which control an item
    // number finds.
    windows_[static_cast<size_t>(handle)].shown = show;
  }
  void TabsBuild(int item, const std::vector<std::string>& titles, const std::vector<int>& handles) override {
    auto* bar = qobject_cast<QTabBar*>(Widget(item));
    if (!bar) return;
    // Qt makes the first added tab current and signals it, which would reach the layer as a tab
    // change while the bar is still being built.
    QSignalBlocker block(bar);
    for (size_t i = 0; i < handles.size(); ++i)
      bar->addTab(DialogText(i < titles.size() ? titles[i] : std::string()));
    // The bar takes its own height; the pages lie below it, and the
    // dialog grows by what the bar and the highest page need beyond the
    // template's room.
    const QRect before = bar->geometry();
    bar->resize(bar->width(), std::max(bar->height(), bar->sizeHint().height()));
    // If the template gives the bar 20 pixels and it needs 28, the growth starts at 8.
    int grow = bar->height() - before.height();
    int nominal = 0;
    for (int handle : handles) {
      if (handle <= 0 || static_cast<size_t>(handle) >= windows_.size()) continue;
      ControlWindow& page = windows_[static_cast<size_t>(handle)];
      page.root->move(bar->x(), bar->y() + bar->height());
      nominal = std::max(nominal, page.root->property("kipTemplateHeight").toInt());
    }
    int highest = nominal;
    for (int handle : handles)
      if (handle > 0 && static_cast<size_t>(handle) < windows_.size())
        highest = std::max(highest, windows_[static_cast<size_t>(handle)].height);
    // The highest pages are compared, not each page with its own template. Pages of 200 and 260
    // pixels that become 230 and 260 add nothing, since the room for 260 is already there.
    grow += highest - nominal;
    // The bar's old rectangle is passed because group boxes around it and controls below it are
    // recognised by where it was before it grew.
    if (grow > 0) Shift(windows_[0], bar, before, before.bottom(), grow);
    tabPages_[item] = handles;
  }
  void TabSelect(int item, int index) override {
    if (auto* bar = qobject_cast<QTabBar*>(Widget(item))) {
      QSignalBlocker block(bar);
      bar->setCurrentIndex(index);
    }
  }
  int TabSelection(int item) override {
    auto* bar = qobject_cast<QTabBar*>(Widget(item));
    return bar ? bar->currentIndex() : -1;
  }

  void HeaderFill(int item, const std::vector<std::string>& titles) override {
    auto* header = qobject_cast<QHeaderView*>(Widget(item));
    if (!header) return;
    auto* model = new QStandardItemModel(0, static_cast<int>(titles.size()), header);
    const QFontMetrics metrics(header->font());
    for (size_t i = 0; i < titles.size(); ++i)
      model->setHorizontalHeaderItem(static_cast<int>(i), new QStandardItem(DialogText(titles[i])));
    header->setModel(model);
    // Sections exist only once the header has its model, so the widths are set in a second pass:
    // the title's text width plus 12 pixels.
    for (size_t i = 0; i < titles.size(); ++i)
      header->resizeSection(static_cast<int>(i), metrics.horizontalAdvance(DialogText(titles[i])) + 12);
  }
  // Widths come in pixels of a 1.5-pixel dialog unit; this dialog's unit
  // may be wider or narrower, so the columns stay over their controls.
  void HeaderSetWidth(int item, int column, int pixels) override {
    auto* header = qobject_cast<QHeaderView*>(Widget(item));
    if (!header || column >= header->count()) return;
    // With a dialog unit of 1.75 pixels, a width of 150 becomes 175. With a unit of exactly 1.5 it
    // stays as given.
    header->resizeSection(column, static_cast<int>(std::lround(pixels * DialogUnitX() / 1.5)));
  }
  void CheckListFill(int item, const std::vector<CheckListEntry>& entries, bool multiple) override {
    auto* tree = qobject_cast<QTreeWidget*>(Widget(item));
    if (!tree) return;
    // Setting the check marks would otherwise signal each row as changed, and the layer would take
    // that for clicks.
    QSignalBlocker block(tree);
    tree->clear();
    tree->setProperty("kipMultiple", multiple);
    for (const CheckListEntry& e : entries) {
      auto* row = new QTreeWidgetItem(tree, QStringList{DialogText(e.key)});
      row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
      row->setCheckState(0, e.checked ? Qt::Checked : Qt::Unchecked);
    }
  }
  std::vector<bool> CheckListStates(int item) override {
    std::vector<bool> out;
    if (auto* tree = qobject_cast<QTreeWidget*>(Widget(item)))
      for (int i = 0; i < tree->topLevelItemCount(); ++i)
        out.push_back(tree->topLevelItem(i)->checkState(0) == Qt::Checked);
    return out;
  }
  void CheckListSetChecked(int item, int index, bool on) override {
    auto* tree = qobject_cast<QTreeWidget*>(Widget(item));
    if (!tree || index < 0 || index >= tree->topLevelItemCount()) return;
    QSignalBlocker block(tree);
    tree->topLevelItem(index)->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
  }
  void DateSet(int item, int64_t seconds) override {
    if (auto* d = qobject_cast<QDateTimeEdit*>(Widget(item))) {
      QSignalBlocker block(d);
      // Times are seconds since the start of 1904 in UTC, so 86400 shows as 1904-01-02 00:00:00.
      // DateGet does the reverse.
      d->setDateTime(Epoch1904().addSecs(seconds));
    }
  }
  bool DateGet(int item, int64_t* seconds) override {
    auto* d = qobject_cast<QDateTimeEdit*>(Widget(item));
    if (!d) return false;
    *seconds = Epoch1904().secsTo(d->dateTime());
    return true;
  }
  void TableCreate(int item, int rows, int columns) override {
    QWidget* placeholder = Widget(item);
    if (!placeholder || !gTableFactory) return;
    QWidget* view = gTableFactory(placeholder, item, rows, columns);
    if (!view) return;
    auto* layout = new QVBoxLayout(placeholder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    tables_[item] = view;
    tableObservers_.push_back(std::make_unique<TableObserver>(item, view));
    // Views of Qt's own kind report a new current row through their selection model, next to the
    // notifications the observer handles. The selection model exists only if the factory has
    // already given the view a model.
    if (auto* v = qobject_cast<QAbstractItemView*>(view); v && v->selectionModel()) {
      const int id = item;
      QObject::connect(v->selectionModel(), &QItemSelectionModel::currentRowChanged,
                       [id] { DlgCommand(id, kNotifyTableChange); });
    }
  }
  void TableSelectRow(int item, int row) override {
    auto it = tables_.find(item);
    if (it == tables_.end()) return;
    if (auto* v = qobject_cast<QAbstractItemView*>(it->second); v && v->model()) {
      QSignalBlocker block(v->selectionModel());
      if (row < 0) {
        v->clearSelection();
        // The current index is cleared along with the selection, because TableSelection reads the
        // current index and must return -1 afterwards.
        v->setCurrentIndex(QModelIndex());
      } else {
        v->setCurrentIndex(v->model()->index(row, 0));
        v->selectionModel()->select(v->model()->index(row, 0),
                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
      }
    }
  }
  int TableSelection(int item) override {
    auto it = tables_.find(item);
    if (it == tables_.end()) return -1;
    auto* v = qobject_cast<QAbstractItemView*>(it->second);
    return v && v->currentIndex().isValid() ? v->currentIndex().row() : -1;
  }

  void TableReload(int item) override {
    auto it = tables_.find(item);
    if (it == tables_.end()) return;
    // A view of the table framework reloads itself; any other view is reset
    // over its model.
    if (it->second->metaObject()->indexOfMethod("reload()") >= 0)
      QMetaObject::invokeMethod(it->second, "reload");
    else if (auto* v = qobject_cast<QAbstractItemView*>(it->second))
      v->reset();
  }
  // The result is untyped, so a caller must cast it back to exactly the type that was put in: a
  // TableView when the view is one, otherwise a QWidget. Null means that no table was created for
  // the item.
  void* TableView(int item) override {
    auto it = tables_.find(item);
    if (it == tables_.end()) return nullptr;
    // The framework's table when the view is one (its TableView part).
    if (auto* table = dynamic_cast<kip::TableView*>(it->second)) return table;
    return it->second;
  }

  void DrawnCreate(int item, DItemDrawProc draw) override {
    if (auto* d = dynamic_cast<DrawnItem*>(Widget(item))) d->SetDraw(std::move(draw));
  }
  void Redraw(int item) override {
    if (auto* d = dynamic_cast<DrawnItem*>(Widget(item))) d->update();
  }

  bool GetRect(int item, DlgRect* out) override {
    QWidget* w = Widget(item);
    if (!w) return false;
    // Positions are given relative to the dialog even for a control on a page. MoveItem takes the
    // same coordinates and converts them to those of the control's parent.
    const QPoint at = w->mapTo(dialog_, QPoint(0, 0));
    *out = {at.x(), at.y(), w->width(), w->height()};
    return true;
  }
  void MoveItem(int item, int x, int y) override {
    QWidget* w = Widget(item);
    if (!w || !w->parentWidget()) return;
    w->move(w->parentWidget()->mapFrom(dialog_, QPoint(x, y)));
  }
  bool ClientSize(int* width, int* height) override {
    *width = dialog_->width();
    *height = dialog_->height();
    return true;
  }
  void SetClientSize(int width, int height) override { dialog_->setFixedSize(width, height); }
  void SetDefaultButton(int item, bool on) override {
    if (auto* b = qobject_cast<QPushButton*>(Widget(item))) b->setDefault(on);
  }
  bool SetIcon(int item, const std::string& name) override {
    auto* b = qobject_cast<QAbstractButton*>(Widget(item));
    if (!b) return false;
    ResHandle res = ResLoadNamed("ICON", name);
    QPixmap pixmap;
    if (!res || !pixmap.loadFromData(reinterpret_cast<const uchar*>(res->data()), static_cast<uint>(res->size())))
      return false;
    b->setIcon(QIcon(pixmap));
    // The icon is shown at the picture's own size and not at the size the style prefers.
    b->setIconSize(pixmap.size());
    return true;
  }
  void ListShowSelection(int item) override {
    QWidget* w = Widget(item);
    if (auto* c = qobject_cast<QComboBox*>(w); c && c->currentIndex() >= 0)
      c->view()->scrollTo(c->model()->index(c->currentIndex(), 0));
    if (auto* l = qobject_cast<QListWidget*>(w); l && l->currentItem()) l->scrollToItem(l->currentItem());
  }

  std::vector<std::string> ListResource(const std::string& name) override {
    std::vector<std::string> out;
    // Each line of the list serves as a key for the localized text. A list that cannot be loaded
    // gives an empty result.
    if (auto lines = LoadListLines(name))
      for (const std::string& line : *lines) out.push_back(LocStringUtf8("Localizable", line));
    return out;
  }
  std::string IndString(int number, int n) override {
    return ResIndString(static_cast<int16_t>(number), static_cast<int16_t>(n));
  }

 private:
  int Px(int units, bool across) const {
    return static_cast<int>(std::lround(units * (across ? DialogUnitX() : DialogUnitY())));
  }

  void Build(const DialogTemplate& t, ControlWindow& cw) {
    for (const DialogTemplateItem& it : t.items) {
      QWidget* w = Make(it, cw.root);
      if (!w) continue;
      // Edges convert from dialog units one by one, so that controls that
      // meet in the template meet on the screen, never overlap by a pixel.
      const int left = Px(it.x, true), top = Px(it.y, false);
      // With a unit of 1.75 pixels, an item at 10 with width 10 runs from 18 to 35, and its
      // neighbour at 20 starts at 35. Rounding the width by itself would give 18 and end at 36,
      // one pixel into the neighbour.
      w->setGeometry(left, top, Px(it.x + it.width, true) - left, Px(it.y + it.height, false) - top);
      w->setProperty("kipItem", it.id);
      w->installEventFilter(reports_);
      cw.controls[it.id] = w;
      cw.order.push_back(w);
    }
    cw.height = cw.root == dialog_ ? dialog_->height() : Px(t.height, false);
    // Comes after the loop because fitting one control can move or resize others, which must all
    // be in place by then.
    Fit(cw);
  }

  // Fits the controls of a window to the font in use.  The template's
  // rectangles are in dialog units of the dialog font; a control whose
  // own size does not match them takes its own:
  //  - a combo box takes its own height (the template's height, as in
  //    the templates' origin, is that of the dropped list, which sets the
  //    rows the list shows), centred on the row of a one-line field;
  //  - a field, button, check box or radio button is at least as high as
  //    its style needs, centred on its template row;
  //  - a label whose text does not fit on one line wraps, and grows when
  //    the wrapped text needs more lines than the template gave it: what
  //    lies below moves down, a group box around it and the window grow.
  void Fit(ControlWindow& cw) {
    const int fieldRow = Px(12, false);
    std::vector<std::pair<QWidget*, std::pair<int, int>>> growths;  // a control, its template bottom and growth
    for (QWidget* w : cw.order) {
      QRect r = w->geometry();
      if (auto* combo = qobject_cast<QComboBox*>(w)) {
        const int h = combo->sizeHint().height();
        const int rowHeight = std::max(1, combo->fontMetrics().height() + 2);
        // The rest of the template's height is the room for the list. A height of 200 with a box
        // of 24 and rows of 18 shows (200 - 24) / 18 = 9 rows, and never fewer than 5.
        combo->setMaxVisibleItems(std::max(5, (r.height() - h) / rowHeight));
        const int row = std::min(r.height(), fieldRow);
        // When a box of 30 pixels meets a row of 24, it moves up by 3 so that its middle stays on
        // the row.
        w->setGeometry(r.x(), r.y() + (row - h) / 2, r.width(), h);
      } else if (qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractButton*>(w) ||
                 qobject_cast<QDateTimeEdit*>(w)) {
        const int h = std::max(r.height(), w->minimumSizeHint().height());
        w->setGeometry(r.x(), r.y() + (r.height() - h) / 2, r.width(), h);
      } else if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty()) {
        const QSize line = label->sizeHint();
        if (line.width() <= r.width() && line.height() <= r.height()) continue;
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        const int h = label->heightForWidth(r.width());
        // Growth is only recorded here and applied after all controls have their own size. A label
        // 14 pixels high that needs 42 once wrapped is noted with a growth of 28.
        if (h > r.height()) growths.push_back({w, {r.bottom(), h - r.height()}});
      }
    }
    // A check box or radio button whose text is wider than its rectangle
    // widens into the free room on its right.
    for (QWidget* w : cw.order) {
      auto* b = qobject_cast<QAbstractButton*>(w);
      // Push buttons are left out and keep their template width.
      if (!b || qobject_cast<QPushButton*>(w) || b->sizeHint().width() <= b->width()) continue;
      const QRect r = b->geometry();
      int right = cw.root->width();
      for (QWidget* o : cw.order) {
        const QRect g = o->geometry();
        // Only controls that share some height with the button and start at or beyond its right
        // edge limit the room.
        if (o == w || g.bottom() < r.top() || g.top() > r.bottom() || g.left() < r.right()) continue;
        if (qobject_cast<QGroupBox*>(o) && g.contains(r)) continue;
        right = std::min(right, g.left());
      }
      // Inside a group box the text must also stop 2 pixels short of the box's right edge.
      for (QWidget* o : cw.order)
        if (auto* box = qobject_cast<QGroupBox*>(o); box && box->geometry().contains(r))
          right = std::min(right, box->geometry().right() - 2);
      // A button 100 wide at left 10 that wants 140 with a limit at 130 becomes 120 wide. The
      // upper bound is never below the present width, so the button cannot shrink and the clamp's
      // bounds stay in order.
      b->resize(std::clamp(b->sizeHint().width(), r.width(), std::max(r.width(), right - r.left())), r.height());
    }
    // Growths from the top down: each moves what starts below the grown
    // control's template bottom (its own later growths included).
    std::stable_sort(growths.begin(), growths.end(),
                     [](const auto& a, const auto& b) { return a.second.first < b.second.first; });
    for (size_t i = 0; i < growths.size(); ++i) {
      QWidget* grown = growths[i].first;
      const int bottom = growths[i].second.first;
      const int delta = growths[i].second.second;
      // Read at this point and not earlier, because growths above may have moved this control
      // already.
      const QRect before = grown->geometry();
      grown->resize(before.width(), before.height() + delta);
      Shift(cw, grown, before, bottom, delta);
      // Controls below have just moved, so their noted bottoms must move too. With bottoms at 20
      // and 60 and a first growth of 14, the second becomes 74.
      for (size_t k = i + 1; k < growths.size(); ++k)
        if (growths[k].second.first > bottom) growths[k].second.first += delta;
    }
  }

  // Moves every control of cw starting below bottom down by delta, grows
  // the group boxes holding the control (rectangle before) that grew, and
  // the window.
  void Shift(ControlWindow& cw, QWidget* grown, const QRect& before, int bottom, int delta) {
    for (QWidget* w : cw.order) {
      if (w == grown) continue;
      const QRect g = w->geometry();
      // The margin also catches controls that begin slightly above the bottom edge: with bottom at
      // 33, those whose top is at 32 or lower on the screen move.
      if (g.top() > bottom - 2) {
        w->move(g.x(), g.y() + delta);
      } else if (qobject_cast<QGroupBox*>(w) && g.contains(before)) {
        w->resize(g.width(), g.height() + delta);
      }
    }
    // The window's height is updated with the moves, so that the lowest controls keep their
    // distance to the edge. TabsBuild later reads this height for pages.
    cw.height += delta;
    if (cw.root == dialog_)
      dialog_->setFixedSize(dialog_->width(), cw.height);
    else
      cw.root->resize(cw.root->width(), cw.height);
  }

  // Makes the widget for one template item and connects its signals, or returns null for a name it
  // does not know. The handlers report by item number, so the layer needs no knowledge of the
  // widget's type.
  QWidget* Make(const DialogTemplateItem& it, QWidget* parent) {
    const int id = it.id;
    const QString text = Localized(it.text);
    const QString& c = it.control;
    if (c == "button") {
      auto* b = new QPushButton(text, parent);
      // A focused button would otherwise take over Enter from the button marked as default.
      b->setAutoDefault(false);
      if (it.style == "default") b->setDefault(true);
      QObject::connect(b, &QPushButton::clicked, [id] { DlgCommand(id); });
      return b;
    }
    if (c == "checkbox") {
      auto* b = new QCheckBox(text, parent);
      QObject::connect(b, &QCheckBox::clicked, [id] { DlgCommand(id); });
      return b;
    }
    if (c == "radio") {
      auto* b = new QRadioButton(text, parent);
      // The radio buttons of a window share one parent, so Qt would treat them all as a single
      // group and uncheck the others by itself.
      b->setAutoExclusive(false);
      QObject::connect(b, &QRadioButton::clicked, [b, id] {
        // Not automatic: the layer decides which button shows checked.
        QSignalBlocker block(b);
        b->setChecked(!b->isChecked());
        DlgCommand(id);
      });
      return b;
    }
    if (c == "edit") {
      auto* e = new QLineEdit(text, parent);
      if (it.style == "password") e->setEchoMode(QLineEdit::Password);
      QObject::connect(e, &QLineEdit::textEdited, [id] { DlgCommand(id, kNotifyEditUpdate); });
      return e;
    }
    if (c == "multiline") {
      auto* e = new QPlainTextEdit(text, parent);
      // Unlike textEdited of a line edit, this signal also comes from changes by the program, so
      // code that sets the text has to block it.
      QObject::connect(e, &QPlainTextEdit::textChanged, [id] { DlgCommand(id, kNotifyEditUpdate); });
      return e;
    }
    if (c == "label" || c == "placeholder") {
      // A placeholder is an ordinary label until PageEmbed puts a page over its rectangle and
      // hides it.
      auto* l = new QLabel(text, parent);
      return l;
    }
    if (c == "group") return new QGroupBox(text, parent);
    if (c == "combo" || c == "combo-edit") return new ItemCombo(parent, id, c == "combo-edit");
    if (c == "list") {
      auto* l = new QListWidget(parent);
      QObject::connect(l, &QListWidget::itemClicked, [id] { DlgCommand(id, kNotifySelChange); });
      return l;
    }
    if (c == "spin") return new SpinArrows(parent, id);
    if (c == "slider" || c == "scrollbar" || c == "vscrollbar") {
      QAbstractSlider* s = c == "slider" ? static_cast<QAbstractSlider*>(new QSlider(Qt::Horizontal, parent))
                                         : new QScrollBar(c == "vscrollbar" ? Qt::Vertical : Qt::Horizontal, parent);
      // Sent for changes by the program as well, which is why SliderSetup blocks signals.
      QObject::connect(s, &QAbstractSlider::valueChanged, [id] { DlgCommand(id); });
      return s;
    }
    if (c == "tabs") {
      auto* bar = new QTabBar(parent);
      QObject::connect(bar, &QTabBar::currentChanged, [id] { DlgCommand(id, kNotifyTabChange); });
      return bar;
    }
    if (c == "checklist") {
      auto* tree = new QTreeWidget(parent);
      tree->setHeaderHidden(true);
      tree->setRootIsDecorated(false);
      // The signal names the row object, while the layer works with positions, so the row is
      // turned into its index.
      QObject::connect(tree, &QTreeWidget::itemChanged, [tree, id](QTreeWidgetItem* row, int) {
        DlgCheckListClicked(id, tree->indexOfTopLevelItem(row));
      });
      return tree;
    }
    if (c == "date") {
      auto* d = new QDateTimeEdit(parent);
      // Shown in UTC to agree with the epoch used by DateSet and DateGet.
      d->setTimeSpec(Qt::UTC);
      d->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
      d->setMinimumDateTime(Epoch1904());
      QObject::connect(d, &QDateTimeEdit::dateTimeChanged, [id] { DlgCommand(id, kNotifyDateChange); });
      return d;
    }
    if (c == "header") return new QHeaderView(Qt::Horizontal, parent);
    // An empty widget that holds the place until TableCreate puts the real view inside it.
    if (c == "table") return new QWidget(parent);
    if (c == "drawn") return new DrawnItem(parent, id);
    return nullptr;
  }

  bool foreground_;
  int templateNumber_ = 0;
  DescribedDialog* dialog_ = nullptr;
  ItemReports* reports_ = nullptr;  // owned by the dialog
  std::vector<ControlWindow> windows_;
  std::map<int, std::vector<int>> tabPages_;
  // The views by item number. They are not owned here: each belongs to its placeholder and goes
  // with the dialog.
  std::map<int, QWidget*> tables_;
  std::vector<std::unique_ptr<TableObserver>> tableObservers_;
  std::vector<QShortcut*> shortcuts_;
  bool ended_ = false;
  int endedItem_ = 0;
  QtDialog* previous_ = nullptr;
};

}  // namespace

bool IsDialogControlName(const QString& control) {
  for (const char* name : kControls)
    if (control == QLatin1String(name)) return true;
  return false;
}

// Reads and checks a whole template. The result goes to out only when all of it is valid, so a
// failure leaves out as it was. Both out and error may be null.
bool ParseDialogTemplate(const QByteArray& json, DialogTemplate* out, QString* error) {
  auto fail = [&](const QString& why) {
    if (error) *error = why;
    return false;
  };
  QJsonParseError parseError;
  const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
  if (parseError.error != QJsonParseError::NoError || !doc.isObject()) return fail("not a JSON object");
  const QJsonObject root = doc.object();
  // Accepts whole numbers within the limits: 12.0 passes, while 12.5, a string or a missing value
  // fails. The range is tested before the cast, so the conversion to int cannot overflow.
  auto readInt = [](const QJsonValue& v, int lo, int hi, int* outValue) {
    if (!v.isDouble()) return false;
    const double d = v.toDouble();
    if (d != std::floor(d) || d < lo || d > hi) return false;
    *outValue = static_cast<int>(d);
    return true;
  };
  DialogTemplate t;
  if (!readInt(root.value("width"), 1, 32767, &t.width) || !readInt(root.value("height"), 1, 32767, &t.height))
    return fail("bad size");
  if (root.contains("title")) {
    if (!root.value("title").isString()) return fail("bad title");
    t.title = root.value("title").toString();
  }
  if (!root.value("items").isArray()) return fail("no items");
  std::set<int> ids;
  for (const QJsonValue& v : root.value("items").toArray()) {
    if (!v.isObject()) return fail("an item is not an object");
    const QJsonObject o = v.toObject();
    DialogTemplateItem item;
    if (!readInt(o.value("id"), 1, 32767, &item.id)) return fail("bad id");
    // Controls are looked up by this number, so a second item with the same one would hide the
    // first.
    if (!ids.insert(item.id).second) return fail(QStringLiteral("duplicate id %1").arg(item.id));
    // A missing or non-text control becomes an empty string here, which the next test rejects as
    // unknown.
    item.control = o.value("control").toString();
    if (!IsDialogControlName(item.control)) return fail("unknown control " + item.control);
    if (!readInt(o.value("x"), 0, 32767, &item.x) || !readInt(o.value("y"), 0, 32767, &item.y) ||
        !readInt(o.value("width"), 0, 32767, &item.width) || !readInt(o.value("height"), 0, 32767, &item.height))
      return fail("bad rectangle");
    // An item may touch the edge: x 100 with width 100 fits a dialog 200 wide. Each value is at
    // most 32767, so the sums cannot overflow.
    if (item.x + item.width > t.width || item.y + item.height > t.height)
      return fail(QStringLiteral("item %1 lies outside the dialog").arg(item.id));
    if (o.contains("style") && !o.value("style").isString()) return fail("bad style");
    if (o.contains("text") && !o.value("text").isString()) return fail("bad text");
    item.style = o.value("style").toString();
    item.text = o.value("text").toString();
    t.items.push_back(std::move(item));
  }
  if (out) *out = std::move(t);
  return true;
}

// The number in decimal digits serves as the template's name. Returns false for zero or less, for
// a template that cannot be loaded and for one that does not parse.
bool LoadDialogTemplateNumber(int number, DialogTemplate* out) {
  if (number <= 0) return false;
  ResHandle res;
  if (!LoadDialogTemplate(std::to_string(number), &res)) return false;
  return ParseDialogTemplate(
      QByteArray(reinterpret_cast<const char*>(res->data()), static_cast<qsizetype>(res->size())), out);
}

// The units follow the application font. An average character width of 7 gives 1.75 pixels across,
// and a height of 16 gives 2 pixels down, so 12 units down are 24 pixels.
double DialogUnitX() { return QFontMetricsF(QApplication::font()).averageCharWidth() / 4.0; }
double DialogUnitY() { return QFontMetricsF(QApplication::font()).height() / 8.0; }

QString DialogText(const std::string& utf8) {
  // Valid text without a NUL takes the direct way. Anything else is cut at the first NUL and goes
  // through the buffer conversion, so "ab", a NUL and "cd" shows as "ab".
  if (IsValidUtf8(utf8.c_str()) && utf8.find('\0') == std::string::npos) return QString::fromUtf8(utf8);
  // One unit for each byte is enough, since UTF-8 never needs fewer bytes than UTF-16 needs units;
  // the extra one is for the end mark.
  std::u16string wide(utf8.size() + 1, u'\0');
  const std::string z(utf8.c_str());  // up to the first NUL
  Utf8ToWideBuf(z.c_str(), wide.data(), wide.size());
  return QString::fromUtf16(wide.c_str());
}

void SetDialogTableFactory(DialogTableFactory factory) { gTableFactory = std::move(factory); }
// An empty function brings back the built-in timer.
void SetComboTypeAheadClock(std::function<int64_t()> clock) { gClock = std::move(clock); }

void InstallQtDialogs() {
  SetDialogBackendFactory([](bool foreground) { return std::make_unique<QtDialog>(foreground); });
  SetDialogFailureNotifier(&MAppNotify);
  InstallDialogTables();
}

// Null when no dialog is open. A dialog becomes current only after Create has built its window, so
// the pointer taken from it is set.
QDialog* CurrentQtDialog() { return gCurrent ? gCurrent->dialog() : nullptr; }
QWidget* DialogItemWidget(int item) { return gCurrent ? gCurrent->Widget(item) : nullptr; }

}  // namespace kip
